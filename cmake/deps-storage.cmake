# The storage core needs only the C library; its hand-run benchmarks live in bench/storage.
include(${CMAKE_SOURCE_DIR}/bench/storage/bench.cmake)
