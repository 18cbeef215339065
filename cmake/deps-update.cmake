# Updater: minisign signatures (Ed25519) and unpacking the install archive.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(lumenfold_core PUBLIC PkgConfig::SODIUM PkgConfig::LIBARCHIVE)
