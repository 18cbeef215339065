# The end-to-end run of the real window under Xvfb, through WebKitGTK's WebDriver.
if(TARGET lumenfold)
  find_program(LF_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME e2e.window
    COMMAND ${LF_SYSTEM_PYTHON} -m unittest -v test_window
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e.window PROPERTIES
    ENVIRONMENT "LUMENFOLD_BINARY=$<TARGET_FILE:lumenfold>"
    TIMEOUT 400)
  add_test(NAME e2e.frame
    COMMAND ${LF_SYSTEM_PYTHON} -m unittest -v test_frame
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e.frame PROPERTIES
    ENVIRONMENT "LUMENFOLD_BINARY=$<TARGET_FILE:lumenfold>"
    TIMEOUT 200)
endif()
