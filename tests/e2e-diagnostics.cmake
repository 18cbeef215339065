# The developer console, the crash screen and the console history in the real window under Xvfb.
if(TARGET lumenfold)
  find_program(LF_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME e2e.diagnostics
    COMMAND ${LF_SYSTEM_PYTHON} -m unittest -v test_diagnostics
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e.diagnostics PROPERTIES
    ENVIRONMENT "LUMENFOLD_BINARY=$<TARGET_FILE:lumenfold>"
    TIMEOUT 300)
endif()
