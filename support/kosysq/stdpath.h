// Standard installation directories, with optional relocation.  Each
// getter throws koerr::Exception when the directory table failed to build.
#ifndef MARLET_KOSYSQ_STDPATH_H
#define MARLET_KOSYSQ_STDPATH_H

#include <string>

namespace kosysq {

std::string get_multiarchlibdir();
std::string get_bindir();
std::string get_runstatedir();
std::string get_sysconfdir();
std::string get_sharedstatedir();
std::string get_localstatedir();
std::string getKOSharedDir();

}  // namespace kosysq

#endif
