# Platform layer: the Secret Service (credential store) and GIO's D-Bus client.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(lumenfold_core PUBLIC PkgConfig::LIBSECRET PkgConfig::GIO)
