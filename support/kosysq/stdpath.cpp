// The process-wide standard-directory table and its getters.
#include "support/kosysq/stdpath.h"

#include "support/kosysq/process_directories.h"
#include "support/kosysq/relocation_library.h"
#include "support/kosysq/status_string.h"
#include "support/load_order.h"
#include "support/status/koerr_exception.h"

namespace kosysq {
namespace {

// The table with the status of its construction; a failure met while
// building stays there and is handed to every later lookup.
class BuiltDirectoryTable {
public:
    BuiltDirectoryTable() { buildDirectoryTable(table, &construction); }
    ~BuiltDirectoryTable() {
        if (construction.json != nullptr) construction.reallocate(&construction, 0);
    }
    BuiltDirectoryTable(const BuiltDirectoryTable&) = delete;
    BuiltDirectoryTable& operator=(const BuiltDirectoryTable&) = delete;

    DirectoryTable table;
    koerr_Status construction = KOERR_STATUS_INIT;
};

// A function-local static: concurrent first calls build the table once, and
// it is destroyed at exit after everything built during its construction.
const BuiltDirectoryTable& builtTable() {
    static const BuiltDirectoryTable built;
    return built;
}

// Builds the table while the library loads even when no product path
// needed it first, so that no later thread pays for the build.
class DirectoryTableAtLoad {
public:
    DirectoryTableAtLoad() {
        koerr_Status discarded = KOERR_STATUS_INIT;
        koerr_merge(&discarded, &builtTable().construction, nullptr);
        if (discarded.json != nullptr) discarded.reallocate(&discarded, 0);
    }
};

DirectoryTableAtLoad directoryTableAtLoad MARLET_LOAD_ORDER(MARLET_INIT_DIRECTORY_TABLE);

}  // namespace

const DirectoryTable& processDirectoryTable() { return builtTable().table; }

const koerr_Status& processDirectoryTableStatus() { return builtTable().construction; }

std::string directoryNamed(const char* name) {
    std::string result;
    {
        koerr::ScopedStatus status;
        const BuiltDirectoryTable& built = builtTable();
        koerr_merge(status, &built.construction, nullptr);
        if (status.get()->code >= 0) {
            String key;
            String value;
            key.assign(name, status);
            built.table.lookup(key, value, status);
            result.assign(value.c_str(), value.length());
        }
    }
    return result;
}

std::string get_multiarchlibdir() { return directoryNamed("multiarchlibdir"); }
std::string get_bindir() { return directoryNamed("bindir"); }
std::string get_runstatedir() { return directoryNamed("runstatedir"); }
std::string get_sysconfdir() { return directoryNamed("sysconfdir"); }
std::string get_sharedstatedir() { return directoryNamed("sharedstatedir"); }
std::string get_localstatedir() { return directoryNamed("localstatedir"); }

}  // namespace kosysq
