# The program as installed and as released: `cmake --install` into a temporary prefix, the one
# version, the window's identity on the desktop, and a release archive that an installed copy
# updates itself to.
find_program(LF_INSTALL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME install.version
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DWEB=${CMAKE_SOURCE_DIR}/web
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_version.cmake)
if(TARGET lumenfold)
  add_test(NAME install.prefix
    COMMAND ${LF_INSTALL_PYTHON} test_install.py ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} -v
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/install)
  set_tests_properties(install.prefix PROPERTIES TIMEOUT 600)
endif()
if(COMMAND lf_add_e2e)
  # WM_CLASS, the icon and one window per configuration folder.
  lf_add_e2e(desktop test_desktop 300)
  # scripts/release twice (this version and the next), then the first archive installed and
  # updated to the second over loopback https. Its build is a tree beside this one of this one's
  # type: through the compiler cache (scripts/test) it compiles only what the update settings
  # and the version change, and the bump only what includes the version. It embeds this build's
  # UI instead of making it again.
  lf_add_e2e(release test_release 5400)
  set_property(TEST e2e.release APPEND PROPERTY ENVIRONMENT
    "LF_RELEASE_BUILD_DIR=${CMAKE_BINARY_DIR}-release-test;LF_RELEASE_BUILD_TYPE=${CMAKE_BUILD_TYPE};LF_SOURCE_DIR=${CMAKE_SOURCE_DIR};LF_RELEASE_WEB=${LF_WEB_DIST}")
endif()
