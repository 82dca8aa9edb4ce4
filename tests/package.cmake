# The install zip, one for both builds: the 32-bit tree writes it (as the test's
# fixture) and checks its entries, its pluginst.inf and both modules' versions.
if(NOT RAVLET_64)
  add_test(NAME package_zip COMMAND ${RAVLET_PACKAGE_COMMAND})
  set_tests_properties(package_zip PROPERTIES FIXTURES_SETUP package TIMEOUT 60)
  add_test(NAME package_test
    COMMAND ${PYTHON3_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/package_test.py ${RAVLET_PACKAGE_FILE} ${PROJECT_VERSION})
  set_tests_properties(package_test PROPERTIES FIXTURES_REQUIRED package TIMEOUT 60)
endif()
# The stripped module, as the zip holds it, still loads and lists the processes
# through the command-line host (the other tests use the unstripped one).
add_test(NAME stripped_module_lists COMMAND wfxhost stripped/${RAVLET_MODULE_FILE} ls
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(stripped_module_lists PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED wineprefix
  ENVIRONMENT "${RAVLET_TEST_ENVIRONMENT}"
  PASS_REGULAR_EXPRESSION "Directory of [^\n]+Task manager \\([0-9]+ entries\\)\r?\n.*${RAVLET_HOST_NAME}\\.exe\\.[0-9A-F]+ ")

# No source includes a room above its own (docs/architecture.md names the rooms).
if(NOT RAVLET_64)
  add_test(NAME layer_order_test COMMAND ${PYTHON3_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/layer_order_test.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(layer_order_test PROPERTIES TIMEOUT 60)
endif()
