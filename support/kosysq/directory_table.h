// The table of named installation directories: fixed defaults, each of
// which a relocation function may replace.
#ifndef MARLET_KOSYSQ_DIRECTORY_TABLE_H
#define MARLET_KOSYSQ_DIRECTORY_TABLE_H

#include <cstddef>

#include "marlet/koerr_status.h"
#include "support/kosysq/status_array.h"
#include "support/kosysq/status_string.h"

namespace kosysq {

struct DirectoryEntry {
    String name;
    String defaultValue;
    String effectiveValue;
};

// get_relocated_dir: above 0 the buffer holds the new directory, 0 keeps
// the default, below 0 is a failure.
using RelocateFunction = int (*)(const char* name, char* buffer, int size);

class DirectoryTable {
public:
    static constexpr int relocationBufferSize = 255;

    // The built-in directories, in the order they are appended.
    struct Default {
        const char* name;
        const char* value;
    };
    static const Default defaults[];
    static const size_t defaultCount;

    bool appendDefaults(koerr_Status* status);
    bool append(const char* name, const char* value, koerr_Status* status);

    void setRelocateFunction(RelocateFunction function) noexcept { relocate_ = function; }
    RelocateFunction relocateFunction() const noexcept { return relocate_; }

    // Relocates the default names in order until the status turns negative.
    void relocateDefaults(koerr_Status* status);
    // Asks the relocation function about one name (status in, status out).
    void relocate(const char* name, koerr_Status* status);

    // Copies the effective value of the first entry named name into out;
    // -52008 without details when there is none.
    void lookup(const String& name, String& out, koerr_Status* status) const;

    size_t size() const noexcept { return entries_.size(); }
    const DirectoryEntry& operator[](size_t index) const noexcept { return entries_[index]; }

private:
    DirectoryEntry* find(const char* name) noexcept;
    void setEffective(const char* name, const char* value, koerr_Status* status);
    void callRelocateFunction(const char* name, char* buffer, koerr_Status* status);

    RelocateFunction relocate_ = nullptr;
    Array<DirectoryEntry> entries_;
};

}  // namespace kosysq

#endif
