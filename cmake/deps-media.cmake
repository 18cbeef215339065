# Shoot media: EXIF through Exiv2.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
# Opened by the first EXIF read: the start-up of every other command skips its relocations.
find_library(LF_EXIV2_LIBRARY exiv2 HINTS ${EXIV2_LIBRARY_DIRS} REQUIRED)
lf_lazy_library(lf_exiv2 ${LF_EXIV2_LIBRARY})
target_link_libraries(lumenfold_core PUBLIC lf_exiv2)

# Benchmark, built by hand: cmake --build build --target media_scan_bench
add_executable(media_scan_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/media/scan_bench.cpp)
# The test support gives the fixtures folder.
target_link_libraries(media_scan_bench PRIVATE lumenfold_core lf_test_support)
