# Debian packages: libthrift-dev, thrift-compiler, libcjson-dev, libboost-*-dev,
# libsystemd-dev, and for the tests libgtest-dev (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
# sd_notify for the reference host under systemd.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_program(THRIFT_COMPILER thrift REQUIRED)
find_package(cJSON REQUIRED)
if(NOT TARGET cjson)
  message(FATAL_ERROR "cJSON found without its cjson target")
endif()
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread)
find_package(Threads REQUIRED)
if(MARLET_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
