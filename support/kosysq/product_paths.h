// The product's installation paths, settled once when the library loads.
#ifndef MARLET_KOSYSQ_PRODUCT_PATHS_H
#define MARLET_KOSYSQ_PRODUCT_PATHS_H

#include <string>

// The product is installed either under the standard directories (names in
// lower case) or entirely under the shared directory's "Brellin" folder
// (names in mixed case); the file system decides which.
class ProductPaths {
public:
    // trustStandardLayout skips the probes for the library directory and
    // the daemon executable; sharedDirFile names the shared directory.
    static ProductPaths build(bool trustStandardLayout, const char* sharedDirFile);
    static ProductPaths build(bool trustStandardLayout);

    bool standardLayout = true;
    std::string libDir;
    std::string libParentDir;
    std::string configGenDir;
    std::string cliPath;
    std::string timeReferencesDir;
    std::string timeKeepersDir;
    std::string servosDir;
    std::string runStateDir;
    std::string runtimeJsonPath;
    std::string sysconfDir;
    std::string sharedStateDir;
    std::string managerJsonPath;
    std::string syncConfigPath;
    std::string pidFilePath;
    std::string daemonPath;
    std::string logFilePath;
    std::string positionJsonPath;
};

// The paths built while the library loaded.
const ProductPaths& productPaths();

// The folder that holds ptpd_wrapper and its configuration file.
const std::string& timeReferencesDir();

#endif
