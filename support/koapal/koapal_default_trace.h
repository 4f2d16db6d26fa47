// The process-wide trace object and its default console destination,
// built when the library loads.
#ifndef MARLET_KOAPAL_DEFAULT_TRACE_H
#define MARLET_KOAPAL_DEFAULT_TRACE_H

#include "support/koapal/koapal_console_destination.h"
#include "support/koapal/koapal_trace.h"

extern tConsoleTraceDestination koapal_defaultTraceDestination;
extern tTrace koapal_defaultTrace;

#endif
