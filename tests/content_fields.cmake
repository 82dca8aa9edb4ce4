# The content fields of both modules: their values for children the tests
# start, through the exports.
ravlet_test_program(spinner programs/spinner.cpp)
ravlet_test(content_fields_test SOURCES content_fields_test.cpp LIBRARIES advapi32 TIMEOUT 180)
# The figures table and the command-line reader against fakes.
ravlet_test(content_figures_fakes_test SOURCES content_figures_fakes_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_plugin)
