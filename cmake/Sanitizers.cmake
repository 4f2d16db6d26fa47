# MARLET_SANITIZE selects a sanitizer build: "address,undefined" or "thread".
# Errors are fatal, so a finding fails the test that caused it.
set(MARLET_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(MARLET_SANITIZE)
  set(_san_flags -fsanitize=${MARLET_SANITIZE} -fno-omit-frame-pointer)
  if(MARLET_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(-fsanitize=${MARLET_SANITIZE})
endif()
