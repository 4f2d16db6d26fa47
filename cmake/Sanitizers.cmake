# MARLET_SANITIZE selects a sanitizer build: "address,undefined" or "thread".
# Errors are fatal, so a finding fails the test that caused it.
set(MARLET_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(MARLET_SANITIZE)
  set(_san_flags -fsanitize=${MARLET_SANITIZE} -fno-omit-frame-pointer)
  if(MARLET_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  # -O1, the level the sanitizers' documentation suggests, and line tables
  # only (-g1), which is all a sanitizer's stack trace reads (file:line):
  # with GCC's UndefinedBehaviorSanitizer checks, one GoogleTest file takes
  # 26 s at -O2 -g, 13 s at -O1 -g and 9 s at -O1 -g1, and the checks are
  # the same.  Given after the build type's -O2 -g, they win.
  add_compile_options(${_san_flags} -O1 -g1)
  add_link_options(-fsanitize=${MARLET_SANITIZE})
endif()
