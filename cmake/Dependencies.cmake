# Every external library, found once; targets link the imported names below.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
# Header-only option parser of every program (Debian: libcli11-dev).
find_package(CLI11 CONFIG REQUIRED)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
# Self-update: release signatures (Ed25519) and ZIP releases.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The gateway's fast deflate for large answers (Debian: libisal-dev).
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
# Debian ships cpp-httplib as a compiled library; its pkg-config file brings the library and
# the definitions it was built with (OpenSSL and zlib support).
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(tarko_httplib INTERFACE)
target_link_libraries(tarko_httplib INTERFACE PkgConfig::CPP_HTTPLIB PkgConfig::OPENSSL ZLIB::ZLIB
                                              Threads::Threads)
if(TARKO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TARKO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
