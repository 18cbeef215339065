# The set-up scripts' Node version gate (a Node it installs is kept in the build folder).
add_test(NAME setup.node_gate
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/setup/node_gate_test.sh ${CMAKE_BINARY_DIR}/test-node)
lf_test_limit(400 setup.node_gate)
