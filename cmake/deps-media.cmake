# Shoot media: EXIF through Exiv2.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
target_link_libraries(lumenfold_core PUBLIC PkgConfig::EXIV2)
