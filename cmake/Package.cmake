# The Debian package, built by CPack's DEB generator (scripts/package.sh):
# runtime dependencies computed from the binaries, linuxptp recommended, the
# daemon's configuration file a conffile.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The chrony snippet the README has a Debian user copy into /etc/chrony/conf.d.
install(FILES ${PROJECT_SOURCE_DIR}/tools/reference_host/chrony.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME marlet-chrony.conf)
set(_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(marlet-changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "marlet developers <marlet-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IEEE 1588 time-reference plug-in for the kozeld host")
# CPack puts the summary first and indents these lines itself.
set(CPACK_PACKAGE_DESCRIPTION
"libmarlet.so lets the time-synchronization host take time from the
Precision Time Protocol: it starts one PTP daemon, ptpd_wrapper, per
time-reference instance and relays the daemon's calls into the host.

The package also holds the reference host marlet-reference-host, the C
headers and the pkg-config file for hosts and daemons.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS linuxptp)
file(WRITE ${PROJECT_BINARY_DIR}/conffiles "${MARLET_CONFFILES}")
# The maintainer scripts: systemd reloads the unit, a removal stops it, a
# purge removes the host's status files.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
