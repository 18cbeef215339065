# The UI's own unit tests (Vitest), and its lint, whose import rule keeps the features apart.
if(NPM_EXECUTABLE AND EXISTS ${CMAKE_SOURCE_DIR}/web/package.json)
  add_test(NAME web.unit COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-node npm test --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  lf_test_limit(1200 web.unit)
  add_test(NAME web.lint COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-node npm run lint --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  lf_test_limit(300 web.lint)
endif()
