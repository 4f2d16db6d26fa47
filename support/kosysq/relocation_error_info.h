// Carries a status's code and origin into a platform tErrorInfo and back,
// so that a platform failure met while relocating obeys the same
// first-error-wins rule as the status it is reported into.
#ifndef MARLET_KOSYSQ_RELOCATION_ERROR_INFO_H
#define MARLET_KOSYSQ_RELOCATION_ERROR_INFO_H

#include "marlet/koerr_status.h"
#include "support/koapal/koapal_errorinfo.h"

namespace kosysq {

// Records the status's code with the "component", "file" and "line" of its
// details (empty and 0 when it has none).
void recordStatusInErrorInfo(const koerr_Status& status, tErrorInfo* info);

// Applies the record's code to the status; when that replaced the code,
// writes the record's file, line and component into the details as far as
// the room allows, without growing the buffer beyond one reservation.
void applyErrorInfo(const tErrorInfo& info, koerr_Status* status);

}  // namespace kosysq

#endif
