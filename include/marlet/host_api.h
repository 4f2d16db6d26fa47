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

/* A time reference's quality, as the plug-in converts the PTP daemon's
 * IEEE 1588-2008 codes (rpc/quality_conversion.cpp).  Besides seconds and a
 * deviation, a field can hold one of these "no value" encodings, and this
 * is the one place that defines them:
 *
 *   -2.0  not given: the plug-in has no value.  slaveClockAccuracy while
 *         the port is not SLAVE; every field of the watchdog's failure
 *         report when the daemon has ended.
 *   -1.0  the daemon's code carries none: deviation for an
 *         offsetScaledLogVariance of 0xFFFF, an accuracy for the code 0x00.
 *    0.0  an accuracy whose code is outside the standard's table of
 *         accuracies (0x20 to 0x31): the reserved codes, the alternate
 *         profiles' 0x80 to 0xFD, 0xFF, and above all 0xFE, "unknown",
 *         which stock ptp4l announces.  It does not mean a perfect clock.
 *
 * Otherwise an accuracy is in seconds (0x20 is 25 ns, 0x31 "worse than
 * 10 s" is 100 s) and the deviation is 1e6 * 2^((v - 0x8000) / 512) for the
 * grandmaster's offsetScaledLogVariance v, so 1e6 stands for 0x8000. */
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
