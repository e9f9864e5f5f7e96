find_package(PkgConfig REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Concurrent Network Test)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# Public suffixes of e-mail domains; the list itself comes from Debian's publicsuffix package at run time.
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)
# Phone numbering plans; Debian's package ships no pkg-config file.
# Text of the PDF contact sheets that sites link.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
find_library(PHONENUMBER_LIBRARY phonenumber REQUIRED)
find_path(PHONENUMBER_INCLUDE_DIR phonenumbers/phonenumberutil.h REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# The shared team store.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# The desktop's keyring for the passwords the program keeps; libcrypto (through SQLCipher) seals them otherwise.
find_package(Qt6Keychain REQUIRED)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

if(TREVASKO_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Widgets WebEngineCore WebEngineWidgets WebChannel)
endif()
if(TREVASKO_BUILD_TESTS OR TREVASKO_BUILD_BENCH)
  find_package(Qt6 6.4 REQUIRED COMPONENTS HttpServer)
endif()
if(TREVASKO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
