# Benchmarks of the storage core, built only on request:
#   cmake --build build --target storage_bench && build/storage_bench [work-folder]
add_executable(storage_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/storage/storage_bench.cpp)
target_link_libraries(storage_bench PRIVATE lumenfold_core)
