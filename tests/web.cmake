# The UI's own unit tests (Vitest), and its lint, whose import rule keeps the features apart.
if(NPM_EXECUTABLE AND EXISTS ${CMAKE_SOURCE_DIR}/web/package.json)
  add_test(NAME web.unit COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-node npm test --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  set_tests_properties(web.unit PROPERTIES TIMEOUT 1200)
  add_test(NAME web.lint COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-node npm run lint --silent WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  set_tests_properties(web.lint PROPERTIES TIMEOUT 300)
endif()
