# Calendar: America/Chicago from the system's time-zone database (date/tz built with USE_OS_TZDB).
find_package(date REQUIRED)
target_link_libraries(lumenfold_core PUBLIC date::date-tz)
# The event listing's pages are read with simdjson.
find_package(simdjson REQUIRED)
target_link_libraries(lumenfold_core PUBLIC simdjson::simdjson)

# Benchmark, built by hand: cmake --build build --target calendar_bench, then build/calendar_bench
add_executable(calendar_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/calendar/listing_bench.cpp)
target_include_directories(calendar_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(calendar_bench PRIVATE lumenfold_core lf_test_support)
