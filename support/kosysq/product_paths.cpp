// Building the product paths from the standard directories, with a
// fallback for every directory that cannot be had.
#include "support/kosysq/product_paths.h"

#include <boost/filesystem.hpp>
#include <syslog.h>

#include "support/kosysq/shared_dir.h"
#include "support/kosysq/stdpath.h"
#include "support/load_order.h"

namespace {

// A "/" goes between the two unless the component brings one (or the base
// ends with one).  An empty base thus gives an absolute path: a shared
// directory of "/" trims to "", and its "Brellin" must still be "/Brellin",
// never a path relative to the host's working directory.
std::string join(const std::string& base, const char* component) {
    const bool separated = component[0] == '/' || (!base.empty() && base.back() == '/');
    return separated ? base + component : base + "/" + component;
}

std::string join(const std::string& base, const char* first, const char* second) {
    return join(join(base, first), second);
}

std::string parentOf(const std::string& path) {
    return boost::filesystem::path(path).parent_path().string();
}

// A path that cannot be examined (for example behind a directory without
// search permission) counts as absent.
bool present(const std::string& path) {
    boost::system::error_code error;
    return boost::filesystem::exists(path, error);
}

// Each call asks the directory getter anew; a getter that throws is
// replaced by its fallback, with a warning since no caller sees the loss.
class DirectorySource {
public:
    explicit DirectorySource(const char* sharedDirFile) : sharedDirFile_(sharedDirFile) {}

    std::string multiarchlibdir() const {
        return guarded(kosysq::get_multiarchlibdir, "/usr/lib/x86_64-linux-gnu",
                       "kosysq::get_multiarchlibdir() failed");
    }
    std::string shared() const {
        try {
            return kosysq::getKOSharedDirFrom(sharedDirFile_);
        } catch (...) {
            return warned("kosysq::getKOSharedDir() failed", "/usr/local/pelvane/shared");
        }
    }
    std::string bindir() const {
        return guarded(kosysq::get_bindir, "/usr/bin", "kosysq::get_bindir() failed");
    }
    std::string runstatedir() const {
        return guarded(kosysq::get_runstatedir, "/var/run", "kosysq::get_runstatedir() failed");
    }
    std::string sysconfdir() const {
        return guarded(kosysq::get_sysconfdir, "/etc", "kosysq::get_sysconfdir() failed");
    }
    std::string sharedstatedir() const {
        return guarded(kosysq::get_sharedstatedir, "/var/lib",
                       "kosysq::get_sharedstatedir() failed");
    }
    std::string localstatedir() const {
        return guarded(kosysq::get_localstatedir, "/var", "kosysq::get_localstatedir() failed");
    }

private:
    static std::string guarded(std::string (*getter)(), const char* fallback, const char* message) {
        try {
            return getter();
        } catch (...) {
            return warned(message, fallback);
        }
    }
    static std::string warned(const char* message, const char* fallback) {
        syslog(LOG_WARNING, "%s", message);
        return fallback;
    }

    const char* sharedDirFile_;
};

void buildLibraryDirs(ProductPaths& paths, const DirectorySource& source, bool trusted) {
    paths.standardLayout = true;
    paths.libDir = join(source.multiarchlibdir(), "ko-brellin");
    if (!trusted && !present(paths.libDir)) {
        paths.standardLayout = false;
        paths.libDir = join(source.shared(), "Brellin");
    }
    bool standard = paths.standardLayout;
    paths.libParentDir = standard ? parentOf(paths.libDir) : paths.libDir;
    paths.configGenDir =
        standard ? join(paths.libDir, "configgen") : join(paths.libDir, "Config", "configGen");
    paths.cliPath = join(source.bindir(), "kobrellincli");
    if (!standard && !present(paths.cliPath)) {
        paths.cliPath = join(source.shared(), "Brellin", "kobrellincli");
    }
    paths.timeReferencesDir = join(paths.libDir, standard ? "timereferences" : "TimeReferences");
    paths.timeKeepersDir = join(paths.libDir, standard ? "timekeepers" : "TimeKeepers");
    paths.servosDir = join(paths.libDir, standard ? "servos" : "Servos");
}

void buildStateDirs(ProductPaths& paths, const DirectorySource& source, bool trusted) {
    bool standard = paths.standardLayout;
    paths.runStateDir = standard ? join(source.runstatedir(), "ko-brellin")
                                 : join(source.runstatedir(), "pelvane", "Brellin");
    paths.runtimeJsonPath = join(paths.runStateDir, "runtime_zel.json");
    paths.sysconfDir = standard ? source.sysconfdir()
                                : join(join(source.sysconfdir(), "pelvane"), "share", "Brellin");
    paths.sharedStateDir = standard ? join(source.sharedstatedir(), "ko-brellin") : paths.libDir;
    paths.managerJsonPath = join(paths.sharedStateDir, "zel.json");
    paths.syncConfigPath = join(source.sharedstatedir(), "vellor", "syncConfig.txt");
    paths.pidFilePath = join(source.runstatedir(), "kozeld.pid");
    paths.daemonPath = join(source.bindir(), "kozeld");
    if (!trusted && !present(paths.daemonPath)) {
        paths.daemonPath = join(source.shared(), "Brellin", "kozeld");
    }
    paths.logFilePath = join(source.localstatedir(), "log", "kozeld.log");
    paths.positionJsonPath = join(source.sharedstatedir(), "ko-brellin", "position.json");
}

}  // namespace

ProductPaths ProductPaths::build(bool trustStandardLayout, const char* sharedDirFile) {
    DirectorySource source(sharedDirFile);
    ProductPaths paths;
    buildLibraryDirs(paths, source, trustStandardLayout);
    buildStateDirs(paths, source, trustStandardLayout);
    return paths;
}

ProductPaths ProductPaths::build(bool trustStandardLayout) {
    return build(trustStandardLayout, kosysq::sharedDirFile);
}

namespace {

// Built first among the load-time objects; its first getter builds the
// standard-directory table.
const ProductPaths loadedPaths MARLET_LOAD_ORDER(MARLET_INIT_PRODUCT_PATHS) =
    ProductPaths::build(false);

}  // namespace

const ProductPaths& productPaths() { return loadedPaths; }

const std::string& timeReferencesDir() { return loadedPaths.timeReferencesDir; }
