# Copies SOURCE to DESTINATION only when DESTINATION does not exist yet:
# the staged daemon configuration is the user's to edit (engine = linuxptp,
# above all), and a rebuild must not put the template back over an edit.
#   cmake -DSOURCE=template -DDESTINATION=staged -P stage_if_absent.cmake
if(NOT DEFINED SOURCE OR NOT DEFINED DESTINATION)
  message(FATAL_ERROR "stage_if_absent.cmake needs -DSOURCE=... and -DDESTINATION=...")
endif()
if(NOT EXISTS "${DESTINATION}")
  file(COPY_FILE "${SOURCE}" "${DESTINATION}")
endif()
