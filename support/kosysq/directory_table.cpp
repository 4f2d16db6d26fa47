// Defaults, relocation and lookup of the standard-directory table.
#include "support/kosysq/directory_table.h"

#include <cstring>
#include <utility>

#include "support/koapal/koapal_errorinfo.h"
#include "support/kosysq/relocation_error_info.h"

namespace kosysq {

const DirectoryTable::Default DirectoryTable::defaults[] = {
    {"prefixdir", "/usr"},
    {"execprefixdir", "/usr"},
    {"bindir", "/usr/bin"},
    {"sbindir", "/usr/sbin"},
    {"libdir", "/usr/lib"},
    {"lib32dir", "/usr/lib"},
    {"lib64dir", "/usr/lib64"},
    {"nativelibdir", "/usr/lib64"},
    {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
    {"libexecdir", "/usr/libexec"},
    {"sharedstatedir", "/var/lib"},
    {"datarootdir", "/usr/share"},
    {"datadir", "/usr/share"},
    {"sysconfdir", "/etc"},
    {"localstatedir", "/var"},
    {"runstatedir", "/var/run"},
    {"includedir", "/usr/include"},
    {"docdir", "/usr/share/doc"},
    {"initddir", "/etc/init.d"},
};
const size_t DirectoryTable::defaultCount = sizeof defaults / sizeof defaults[0];

bool DirectoryTable::appendDefaults(koerr_Status* status) {
    for (const Default& entry : defaults) {
        if (!append(entry.name, entry.value, status)) return false;
    }
    return true;
}

bool DirectoryTable::append(const char* name, const char* value, koerr_Status* status) {
    DirectoryEntry entry;
    if (!entry.name.assign(name, status) || !entry.defaultValue.assign(value, status) ||
        !entry.effectiveValue.assign(value, status)) {
        return false;
    }
    return entries_.append(std::move(entry), status);
}

void DirectoryTable::relocateDefaults(koerr_Status* status) {
    for (const Default& entry : defaults) {
        if (status->code < 0) return;
        relocate(entry.name, status);
    }
}

void DirectoryTable::relocate(const char* name, koerr_Status* status) {
    // The platform allocation reports through a tErrorInfo; seeding it with
    // the status keeps the first-error-wins rule across both records.
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    if (status->code != 0) recordStatusInErrorInfo(*status, &info);
    char* buffer = static_cast<char*>(koapal_allocate(relocationBufferSize, &info));
    applyErrorInfo(info, status);
    if (status->code >= 0 && buffer != nullptr) callRelocateFunction(name, buffer, status);
    delete[] buffer;
}

void DirectoryTable::callRelocateFunction(const char* name, char* buffer, koerr_Status* status) {
    if (relocate_ == nullptr) return;
    int result = relocate_(name, buffer, relocationBufferSize);
    if (result > 0) {
        // The answer comes from an outside library: never read past the
        // buffer even when it forgot the terminating NUL.
        size_t length = strnlen(buffer, relocationBufferSize - 1);
        buffer[length] = '\0';
        setEffective(name, buffer, status);
    } else if (result < 0) {
        koerr_setCode(status, koapalerr_resourceNotFound);
    }
}

DirectoryEntry* DirectoryTable::find(const char* name) noexcept {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name.equals(name)) return &entries_[i];
    }
    return nullptr;
}

void DirectoryTable::setEffective(const char* name, const char* value, koerr_Status* status) {
    if (DirectoryEntry* entry = find(name)) {
        entry->effectiveValue.assign(value, status);
    } else {
        append(name, value, status);
    }
}

void DirectoryTable::lookup(const String& name, String& out, koerr_Status* status) const {
    if (status->code < 0) return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name.equals(name)) {
            out.assign(entries_[i].effectiveValue, status);
            return;
        }
    }
    koerr_setCode(status, koapalerr_osFault);
}

}  // namespace kosysq
