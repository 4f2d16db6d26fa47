// The process's one standard-directory table, built on first use, and the
// status its construction left.
#ifndef MARLET_KOSYSQ_PROCESS_DIRECTORIES_H
#define MARLET_KOSYSQ_PROCESS_DIRECTORIES_H

#include <string>

#include "marlet/koerr_status.h"
#include "support/kosysq/directory_table.h"

namespace kosysq {

const DirectoryTable& processDirectoryTable();
const koerr_Status& processDirectoryTableStatus();

// Effective value of a named directory; throws koerr::Exception when the
// table failed to build or does not hold the name.
std::string directoryNamed(const char* name);

}  // namespace kosysq

#endif
