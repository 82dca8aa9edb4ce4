# The content fields of both modules: their values for children the tests
# start, through the exports.
ravlet_test_program(spinner programs/spinner.cpp)
ravlet_test_program(parent programs/parent.cpp)
ravlet_test(content_fields_test SOURCES content_fields_test.cpp LIBRARIES advapi32 TIMEOUT 180)
# The figures table and the command-line reader against fakes.
ravlet_test(content_figures_fakes_test SOURCES content_figures_fakes_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_plugin)
# The process tree's order and branches, a pure function, in both builds.
ravlet_test(process_tree_test SOURCES process_tree_test.cpp LIBRARIES ravlet_process_figures)
# The walk over the top-level windows, against real children, in both builds.
ravlet_test_program(unresponsive_window programs/unresponsive_window.cpp)
target_link_libraries(unresponsive_window PRIVATE shell32)
ravlet_test(window_figures_test SOURCES window_figures_test.cpp LIBRARIES ravlet_process_figures)
# The details read from the processes, in both builds.
ravlet_test(process_details_test SOURCES process_details_test.cpp LIBRARIES ravlet_process_figures)
# The listing's details over fake kernel lists, in both builds.
ravlet_test(listing_details_fakes_test SOURCES listing_details_fakes_test.cpp LIBRARIES ravlet_process_figures)
