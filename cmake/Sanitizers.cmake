# MARLET_SANITIZE selects a sanitizer build: "address,undefined" or "thread".
# Errors are fatal, so a finding fails the test that caused it.
set(MARLET_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(MARLET_SANITIZE)
  set(_san_flags -fsanitize=${MARLET_SANITIZE} -fno-omit-frame-pointer)
  if(MARLET_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  # -O1, the level the sanitizers' documentation suggests: with GCC's
  # UndefinedBehaviorSanitizer checks, -O2 takes about twice as long to
  # compile (26 s against 14 s for one GoogleTest file), and the checks are
  # the same at either level.  Given after the build type's -O2, it wins.
  add_compile_options(${_san_flags} -O1)
  add_link_options(-fsanitize=${MARLET_SANITIZE})
endif()
