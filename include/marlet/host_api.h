/* The host's plug-in API as this plug-in calls it.  The host process
 * provides the five kozel_* functions; the plug-in looks them up in the
 * process it is loaded into, so a process without them (the PTP daemon)
 * still loads the library. */
#ifndef MARLET_HOST_API_H
#define MARLET_HOST_API_H

#include <stdint.h>

#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* -2.0: no value available; -1.0: the daemon's code carries none. */
typedef struct TRQuality {
    double instanceAccuracy;   /* seconds */
    double slaveClockAccuracy; /* seconds */
    double deviation;
} TRQuality;

/* Defined by the host; the plug-in reads only the first byte. */
typedef struct TRSelectionData {
    uint8_t selected;
} TRSelectionData;

/* Storage the plug-in supplies for the host's selection record. */
#define TR_SELECTION_DATA_STORAGE 16

typedef void* (*kozel_ReallocFunction)(void* buffer, size_t size);

typedef void (*kozel_adjustTime_t)(void* trInstanceId, int64_t trNanos, int64_t tkNanos,
                                   koerr_Status* status);
typedef void (*kozel_setTRQuality_t)(void* trInstanceId, const TRQuality* quality,
                                     const char* reason, koerr_Status* status);
typedef void (*kozel_updateMetaData_t)(void* trInstanceId, const char* jsonMetaData,
                                       koerr_Status* status);
typedef void (*kozel_getSelectedTRMetaData_t)(void* trInstanceId, kozel_ReallocFunction allocator,
                                              char** result, koerr_Status* status);
typedef void (*kozel_getTRSelectionData_t)(void* trInstanceId, TRSelectionData* selection,
                                           koerr_Status* status);

#ifdef __cplusplus
}
#endif

#endif
