# The shell's tests also link the embedded UI and its serving code.
if(TARGET shell_tests)
  target_link_libraries(shell_tests PRIVATE lumenfold_shell_assets)
endif()
