/* Construction order of the process-wide objects built when the library
 * loads: closed standard descriptors are opened onto /dev/null before
 * anything can open a descriptor, then the product paths (their first
 * lookup builds the directory table), the RPC server map, the client
 * mutex, and the trace objects.  Lower numbers are constructed first and
 * destroyed last. */
#ifndef MARLET_SUPPORT_LOAD_ORDER_H
#define MARLET_SUPPORT_LOAD_ORDER_H

#define MARLET_INIT_STANDARD_STREAMS 1000
#define MARLET_INIT_PRODUCT_PATHS 1001
#define MARLET_INIT_DIRECTORY_TABLE 1002
#define MARLET_INIT_SERVER_MAP 1003
#define MARLET_INIT_CLIENT_MUTEX 1004
#define MARLET_INIT_TRACE 1005

#define MARLET_LOAD_ORDER(n) __attribute__((init_priority(n)))

#endif
