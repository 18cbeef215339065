# The program the updater's restart test installs and restarts.
add_executable(update_restart_probe ${CMAKE_CURRENT_LIST_DIR}/update/restart_probe.cpp)
target_link_libraries(update_restart_probe PRIVATE lumenfold_core)
if(TARGET update_tests)
  add_dependencies(update_tests update_restart_probe)
  target_compile_definitions(update_tests PRIVATE LF_RESTART_PROBE="$<TARGET_FILE:update_restart_probe>")
endif()
