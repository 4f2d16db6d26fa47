# Warnings are on everywhere and kept at zero.
add_compile_options(-Wall -Wextra)
option(MARLET_WERROR "Treat warnings as errors" ON)
if(MARLET_WERROR)
  add_compile_options(-Werror)
endif()
