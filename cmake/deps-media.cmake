# Shoot media: EXIF through Exiv2.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
target_link_libraries(lumenfold_core PUBLIC PkgConfig::EXIV2)

# Benchmark, built by hand: cmake --build build --target media_scan_bench
add_executable(media_scan_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/media/scan_bench.cpp)
# The test support gives the fixtures folder.
target_link_libraries(media_scan_bench PRIVATE lumenfold_core lf_test_support)
