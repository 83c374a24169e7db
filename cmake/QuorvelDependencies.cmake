# Every third-party dependency comes from a Debian package that scripts/setup
# installs. Each is found once here and exposed as an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)     # protoc and libprotoc: build time only
find_package(ICU REQUIRED COMPONENTS uc)
find_package(CURL REQUIRED)
# The TLS library behind curl (libcurl4-openssl), asked whether its start was
# whole (platform/http/TransferLibraryStart.h), which curl does not tell.
find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
find_package(PNG REQUIRED)         # creative images
find_package(JPEG REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)   # XML property lists
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)

find_library(PROTOC_LIBRARY NAMES protoc REQUIRED)
