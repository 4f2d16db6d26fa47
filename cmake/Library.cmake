# libmarlet.so: every module, whole, behind an explicit export list.
add_library(marlet SHARED plugin/library.cpp)
set(_marlet_modules)
foreach(dir IN LISTS MARLET_MODULE_DIRS)
  get_filename_component(_name ${dir} NAME)
  list(APPEND _marlet_modules marlet_${_name})
endforeach()
# The modules also link each other the ordinary way, which CMake's
# WHOLE_ARCHIVE feature refuses to mix with; so the archives are named whole
# by hand, and the targets follow for their usage requirements.
set(_marlet_whole)
foreach(_module IN LISTS _marlet_modules)
  list(APPEND _marlet_whole "$<TARGET_FILE:${_module}>")
endforeach()
target_link_libraries(marlet PRIVATE
  -Wl,--whole-archive ${_marlet_whole} -Wl,--no-whole-archive ${_marlet_modules})
# Programs that link the library see its exported interface only.
target_link_libraries(marlet PUBLIC marlet_headers)
target_link_options(marlet PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map
  -Wl,--no-undefined)
set_target_properties(marlet PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
