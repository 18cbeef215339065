# The web-service stand-ins of tests/support behave as the tests rely on.
find_program(LF_STANDIN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME support.notify_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_notify_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
set_tests_properties(support.notify_standin PROPERTIES TIMEOUT 60)
add_test(NAME support.google_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_google_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
set_tests_properties(support.google_standin PROPERTIES TIMEOUT 120)
add_test(NAME support.lookups_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_lookups_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
set_tests_properties(support.lookups_standin PROPERTIES TIMEOUT 60)
