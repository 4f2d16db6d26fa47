// The process-wide trace object and its default destination.  The trace is
// defined first so that, at unload, the destination goes before it; neither
// destructor touches the other.
#include "support/koapal/koapal_default_trace.h"

#include "support/load_order.h"

tTrace koapal_defaultTrace MARLET_LOAD_ORDER(MARLET_INIT_TRACE)(&koapal_defaultTraceDestination);
tConsoleTraceDestination koapal_defaultTraceDestination MARLET_LOAD_ORDER(MARLET_INIT_TRACE);
