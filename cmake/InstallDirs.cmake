# Installation directories.  The plug-in finds ptpd_wrapper and its
# configuration file in its time-references directory, which it computes
# from the multiarch library directory (<libdir>/ko-brellin/timereferences),
# so libmarlet.so and ptpd_wrapper are installed there.  With the prefix
# /usr that is exactly where the plug-in looks by default; elsewhere the
# relocation library points it there (cmake/Install.cmake).
include(GNUInstallDirs)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(MARLET_INSTALL_MULTIARCHLIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(MARLET_INSTALL_MULTIARCHLIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(MARLET_INSTALL_TIMEREFERENCESDIR ${MARLET_INSTALL_MULTIARCHLIBDIR}/ko-brellin/timereferences)
set(MARLET_INSTALL_PKGCONFIGDIR ${MARLET_INSTALL_MULTIARCHLIBDIR}/pkgconfig)

# The reference host finds the installed plug-in from its own directory.
file(RELATIVE_PATH MARLET_INSTALLED_LIBRARY_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${MARLET_INSTALL_TIMEREFERENCESDIR}/libmarlet.so)
