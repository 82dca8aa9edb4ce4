# The window inspector, opened through the module's "open" and used from a
# second thread as a user would.
ravlet_test_program(url_recorder programs/url_recorder.cpp)
ravlet_test(inspector_test SOURCES inspector_test.cpp TIMEOUT 300)
# What Wine cannot produce: a system without layered windows.
ravlet_test(inspector_library_test SOURCES inspector_library_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_inspector ravlet_back_end_choice TIMEOUT 120)
# The screenshot tool still produces its image. Serial: it photographs the screen.
add_test(NAME inspector_screenshot
  COMMAND inspector_screenshot ${RAVLET_MODULE_FILE} tests/inspector_screenshot.png
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(inspector_screenshot PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE
  FIXTURES_REQUIRED wineprefix ENVIRONMENT "${RAVLET_TEST_ENVIRONMENT}")
