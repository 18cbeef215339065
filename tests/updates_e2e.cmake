# The update check in the real window (the e2e helper is defined by e2e.cmake, included first).
if(COMMAND lf_add_e2e)
  lf_add_e2e(updates test_updates 200)
endif()
