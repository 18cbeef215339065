# The attachment download benchmark's core side, built only on request (bench/sync/run.sh).
add_executable(bridge_sink EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/sync/bridge_sink.cpp)
target_link_libraries(bridge_sink PRIVATE lumenfold_core)
