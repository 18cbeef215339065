# The web-service stand-ins of tests/support behave as the tests rely on.
find_program(LF_STANDIN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME support.notify_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_notify_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
lf_test_limit(120 support.notify_standin)
add_test(NAME support.google_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_google_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
lf_test_limit(120 support.google_standin)
add_test(NAME support.lookups_standin
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_lookups_standin
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
lf_test_limit(60 support.lookups_standin)
# The one time factor reads the same in the Python tests and in ctest's limits of this build.
add_test(NAME support.time_scale
  COMMAND ${LF_STANDIN_PYTHON} -m unittest -v test_time_scale
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/support)
set_tests_properties(support.time_scale PROPERTIES ENVIRONMENT "LF_BUILD_DIR=${CMAKE_BINARY_DIR}")
lf_test_limit(120 support.time_scale)
