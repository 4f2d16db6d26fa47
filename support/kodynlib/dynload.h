// Dynamic loading with failures reported through a status record.
#ifndef MARLET_KODYNLIB_DYNLOAD_H
#define MARLET_KODYNLIB_DYNLOAD_H

#include "marlet/koerr_status.h"

void* kodynlib_load(const char* path, int flags, koerr_Status* status);
void* kodynlib_symbol(void* handle, const char* name, koerr_Status* status);
void kodynlib_close(void* handle);

#endif
