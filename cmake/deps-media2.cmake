# Previews: LibRaw (thread-safe build), libjpeg-turbo (plain JPEGs decoded at 1/2, 1/4 or 1/8
# scale, and every preview's encode) and libvips for the other formats and odd JPEGs.
pkg_check_modules(LIBRAW_R IMPORTED_TARGET libraw_r)
if(NOT LIBRAW_R_FOUND)
  pkg_check_modules(LIBRAW_R REQUIRED IMPORTED_TARGET libraw)
endif()
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
# libvips itself is opened on the first preview (cmake/LazyLoad.cmake); GLib links as usual.
find_library(LF_VIPS_LIBRARY vips HINTS ${VIPS_LIBRARY_DIRS} REQUIRED)
pkg_check_modules(VIPS_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
lf_lazy_library(lf_vips ${LF_VIPS_LIBRARY})
# LibRaw (with OpenMP and lcms2 behind it) likewise, on the first raw file.
list(GET LIBRAW_R_LIBRARIES 0 LF_RAW_NAME)
find_library(LF_RAW_LIBRARY ${LF_RAW_NAME} HINTS ${LIBRAW_R_LIBRARY_DIRS} REQUIRED)
lf_lazy_library(lf_raw ${LF_RAW_LIBRARY})
target_include_directories(lf_raw SYSTEM INTERFACE ${LIBRAW_R_INCLUDE_DIRS})
# Plain JPEG previews go straight through libjpeg-turbo.
find_package(JPEG REQUIRED)
# The row filters are plain loops the vectoriser turns into SIMD code.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/media/jpeg_preview.cpp ${CMAKE_SOURCE_DIR}/src/media/picture_encode.cpp
                            PROPERTIES COMPILE_OPTIONS -O3)
target_include_directories(lumenfold_core PUBLIC ${VIPS_INCLUDE_DIRS})
target_compile_options(lumenfold_core PUBLIC ${VIPS_CFLAGS_OTHER})
target_include_directories(lumenfold_core PUBLIC ${JPEG_INCLUDE_DIRS})
target_link_libraries(lumenfold_core PUBLIC lf_raw lf_vips JPEG::JPEG PkgConfig::VIPS_GOBJECT)

# Benchmarks, built on request only: cmake --build build --target media2_bench
add_executable(media2_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/media2/media2_bench.cpp)
target_include_directories(media2_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The test support gives the fixture paths and the DNG writer.
target_link_libraries(media2_bench PRIVATE lumenfold_core lf_test_support)
add_dependencies(media2_bench lumenfold-invoke)
