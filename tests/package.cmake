# The install zip, one for both builds: the 32-bit tree writes it (as the test's
# fixture) and checks its entries, its pluginst.inf and both modules' versions.
if(NOT RAVLET_64)
  add_test(NAME package_zip COMMAND ${RAVLET_PACKAGE_COMMAND})
  set_tests_properties(package_zip PROPERTIES FIXTURES_SETUP package TIMEOUT 60)
  add_test(NAME package_test
    COMMAND ${PYTHON3_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/package_test.py ${RAVLET_PACKAGE_FILE} ${PROJECT_VERSION})
  set_tests_properties(package_test PROPERTIES FIXTURES_REQUIRED package TIMEOUT 60)
endif()
