# Run by the install step: an install into a prefix other than /usr gets the
# relocation library, the relocation file for the prefix and a script that
# runs the reference host with them; the install says where they are.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  return()
endif()
set(_prefix "${CMAKE_INSTALL_PREFIX}")
set(_root "$ENV{DESTDIR}${_prefix}")
set(_relocations "${_prefix}/share/marlet/korelocations.txt")
set(_script "${_prefix}/${MARLET_BINDIR}/marlet-run-reference-host")

# file(INSTALL) adds DESTDIR itself; the files written directly name it.
file(INSTALL "${MARLET_KORELOCATIONS}" DESTINATION "${_prefix}/${MARLET_MULTIARCHLIBDIR}"
     RENAME libkorelocations.so.0)
file(WRITE "${_root}/share/marlet/korelocations.txt"
"# The standard directories of the installation in ${_prefix}.
prefixdir ${_prefix}
execprefixdir ${_prefix}
bindir ${_prefix}/${MARLET_BINDIR}
sbindir ${_prefix}/sbin
libdir ${_prefix}/${MARLET_LIBDIR}
multiarchlibdir ${_prefix}/${MARLET_MULTIARCHLIBDIR}
sharedstatedir ${_prefix}/var/lib
localstatedir ${_prefix}/var
runstatedir ${_prefix}/run
sysconfdir ${_prefix}/etc
")
file(WRITE "${_root}/${MARLET_BINDIR}/marlet-run-reference-host"
"#!/bin/sh
# Runs the reference host on the installation in ${_prefix}; arguments go to
# the host.  Status files go to ${_prefix}/var/lib/marlet/status unless
# --status-dir says otherwise.
export KORELOCATIONS_FILE='${_relocations}'
export LD_LIBRARY_PATH='${_prefix}/${MARLET_MULTIARCHLIBDIR}'\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}
mkdir -p '${_prefix}/var/lib/marlet/status'
exec '${_prefix}/${MARLET_BINDIR}/marlet-reference-host' \\
  --library '${_prefix}/${MARLET_TIMEREFERENCESDIR}/libmarlet.so' \\
  --status-dir '${_prefix}/var/lib/marlet/status' \"\$@\"
")
file(CHMOD "${_root}/${MARLET_BINDIR}/marlet-run-reference-host"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_root}/share/marlet/korelocations.txt"
     "${_root}/${MARLET_BINDIR}/marlet-run-reference-host")
message(STATUS "Installed into ${_prefix}, a prefix the plug-in does not look in by itself: "
        "${_script} runs the reference host with the relocation library "
        "(${_prefix}/${MARLET_MULTIARCHLIBDIR}/libkorelocations.so.0) and its file "
        "${_relocations}, which point the standard directories into the prefix.")
