# Include paths, one set per target.
#
# Code includes headers by their path from the source root
# ("rpc/server_session.h").  A target does not get the source root itself:
# it gets a tree of its own in the build folder that links only the folders
# named for it, so a header of a module the target does not link is not
# found and the include fails to compile.  A library passes its tree on to
# whatever links it (PUBLIC), an executable keeps it (PRIVATE).
#
# The exported C interface, include/marlet/, comes with marlet_headers.

set(MARLET_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# The version, from project(), as a header of the exported interface.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${MARLET_GENERATED_DIR}/include/marlet/version.h @ONLY)

add_library(marlet_headers INTERFACE)
target_include_directories(marlet_headers INTERFACE
  ${PROJECT_SOURCE_DIR}/include ${MARLET_GENERATED_DIR}/include)

# marlet_source_folders(TARGET PUBLIC|PRIVATE FOLDER...)
function(marlet_source_folders target scope)
  set(tree ${PROJECT_BINARY_DIR}/source-folders/${target})
  foreach(folder IN LISTS ARGN)
    set(link ${tree}/${folder})
    if(NOT IS_SYMLINK ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${tree})
  target_link_libraries(${target} ${scope} marlet_headers)
endfunction()
