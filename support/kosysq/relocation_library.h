// Builds the standard-directory table: the defaults, then whatever the
// optional relocation library answers for them.
#ifndef MARLET_KOSYSQ_RELOCATION_LIBRARY_H
#define MARLET_KOSYSQ_RELOCATION_LIBRARY_H

#include "marlet/koerr_status.h"
#include "support/kosysq/directory_table.h"

namespace kosysq {

extern const char relocationLibraryName[];
extern const char relocationFunctionName[];

// Failures of the build itself land in construction; a missing library or
// symbol is not one of them.
void buildDirectoryTable(DirectoryTable& table, koerr_Status* construction);

}  // namespace kosysq

#endif
