# Previews: LibRaw (thread-safe build), libvips, libjpeg-turbo.
pkg_check_modules(LIBRAW_R IMPORTED_TARGET libraw_r)
if(NOT LIBRAW_R_FOUND)
  pkg_check_modules(LIBRAW_R REQUIRED IMPORTED_TARGET libraw)
endif()
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(lumenfold_core PUBLIC PkgConfig::LIBRAW_R PkgConfig::VIPS PkgConfig::LIBJPEG)
