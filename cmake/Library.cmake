# libmarlet.so: every module, whole, behind an explicit export list.
add_library(marlet SHARED plugin/library.cpp)
set(_marlet_modules)
foreach(dir IN LISTS MARLET_MODULE_DIRS)
  get_filename_component(_name ${dir} NAME)
  if(TARGET marlet_${_name})
    list(APPEND _marlet_modules marlet_${_name})
  endif()
endforeach()
list(JOIN _marlet_modules "," _marlet_modules_csv)
target_link_libraries(marlet PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_marlet_modules_csv}>")
target_link_options(marlet PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map
  -Wl,--no-undefined)
set_target_properties(marlet PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
