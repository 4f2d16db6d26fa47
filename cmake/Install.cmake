# Install rules.  With the prefix /usr (the package) the plug-in finds the
# installed daemon through its built-in directories alone.  Any other
# prefix gets what the staging tree has: the project's relocation library,
# its file pointing the standard directories into the prefix, and a script
# that runs the reference host with both.

install(TARGETS marlet LIBRARY DESTINATION ${MARLET_INSTALL_TIMEREFERENCESDIR})
install(TARGETS ptpd_wrapper RUNTIME DESTINATION ${MARLET_INSTALL_TIMEREFERENCESDIR})
install(TARGETS marlet-reference-host marlet-status RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot/marlet-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
# test_hooks.h stays out: its entry points are for this project's own tests,
# which build against the source tree; the library keeps exporting them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/marlet ${MARLET_GENERATED_DIR}/include/marlet
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
        PATTERN test_hooks.h EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/marlet-tmpfiles.conf
        DESTINATION lib/tmpfiles.d RENAME marlet.conf)

# Configuration files under etc/marlet: the daemon's and the reference
# host's.  The package marks them as conffiles.
set(MARLET_CONFIGURATION_FILES ${PROJECT_SOURCE_DIR}/tools/ptpd_wrapper/ptp.conf
    ${PROJECT_SOURCE_DIR}/tools/reference_host/marlet-reference-host.json)
set(MARLET_CONFFILES)
foreach(_file IN LISTS MARLET_CONFIGURATION_FILES)
  get_filename_component(_name ${_file} NAME)
  string(APPEND MARLET_CONFFILES "/etc/marlet/${_name}\n")
endforeach()

# The reference host's systemd unit.
install(FILES ${PROJECT_SOURCE_DIR}/tools/reference_host/marlet-reference-host.service
        DESTINATION lib/systemd/system)

# The pkg-config file names the prefix it was installed into, which only
# the install step knows.
set(MARLET_PC_PREFIX @MARLET_PC_PREFIX@)
configure_file(${PROJECT_SOURCE_DIR}/packaging/marlet.pc.in ${PROJECT_BINARY_DIR}/marlet.pc.in
               @ONLY)

# The rest depends on the prefix given at install time, so it is written
# then.  The daemon's configuration file is one of the system's (/etc)
# under /usr, and the prefix's own etc/ under any other prefix; the
# plug-in's default configFile, ptp.conf beside ptpd_wrapper, links to it.
install(CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(_destdir \"\$ENV{DESTDIR}\")
  set(MARLET_PC_PREFIX \"\${_prefix}\")
  configure_file(\"${PROJECT_BINARY_DIR}/marlet.pc.in\" \"${PROJECT_BINARY_DIR}/marlet.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/marlet.pc\"
       DESTINATION \"\${_prefix}/${MARLET_INSTALL_PKGCONFIGDIR}\")
  if(_prefix STREQUAL \"/usr\")
    set(_confdir /etc/marlet)
  else()
    set(_confdir \"\${_prefix}/${CMAKE_INSTALL_SYSCONFDIR}/marlet\")
  endif()
  file(INSTALL ${MARLET_CONFIGURATION_FILES} DESTINATION \"\${_confdir}\")
  set(_conf \"\${_confdir}/ptp.conf\")
  set(_link \"\${_destdir}\${_prefix}/${MARLET_INSTALL_TIMEREFERENCESDIR}/ptp.conf\")
  message(STATUS \"Installing: \${_link} -> \${_conf}\")
  file(CREATE_LINK \"\${_conf}\" \"\${_link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
")

set(MARLET_RELOCATED_INSTALL ${PROJECT_SOURCE_DIR}/cmake/RelocatedInstall.cmake)
install(CODE "
  set(MARLET_KORELOCATIONS \"$<TARGET_FILE:korelocations>\")
  set(MARLET_MULTIARCHLIBDIR \"${MARLET_INSTALL_MULTIARCHLIBDIR}\")
  set(MARLET_TIMEREFERENCESDIR \"${MARLET_INSTALL_TIMEREFERENCESDIR}\")
  set(MARLET_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(MARLET_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  include(\"${MARLET_RELOCATED_INSTALL}\")
")

# Manual pages, compressed as Debian keeps them (-n: no name or time stamp,
# so a rebuild gives the same bytes).
set(_man_gz)
foreach(page ptpd_wrapper.8 marlet-reference-host.8 ptpd_wrapper.conf.5 marlet-status.1
             marlet-plot.1)
  set(_source ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set(_gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${_source} ${_gz}
    DEPENDS ${_source} VERBATIM)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" _section ${page})
  install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
  list(APPEND _man_gz ${_gz})
endforeach()
add_custom_target(marlet-man-pages ALL DEPENDS ${_man_gz})

# Documentation and examples.  The README is the unit's Documentation= and
# links into docs/, installed beside it so that its links hold; the chrony
# snippet is what docs/chrony.md has an administrator copy into
# /etc/chrony/conf.d; the daemon configurations for the ptp4l profiles name
# their ptp4l files where they are installed, in share/marlet/ptp4l.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/tools/reference_host/chrony.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME marlet-chrony.conf)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/ptpd_wrapper/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples FILES_MATCHING PATTERN "ptp-*.conf")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/ptpd_wrapper/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/marlet/ptp4l FILES_MATCHING PATTERN "*.cfg")
