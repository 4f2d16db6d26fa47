// The product's installation paths, settled once when the library loads.
#ifndef MARLET_KOSYSQ_PRODUCT_PATHS_H
#define MARLET_KOSYSQ_PRODUCT_PATHS_H

#include <string>

// The folder that holds ptpd_wrapper and its configuration file.
const std::string& timeReferencesDir();

#endif
