# Tests of this subsystem: ravlet_test(...) and ravlet_test_program(...) lines.
# The NT back-end's privilege, control and report, and the file operations.
ravlet_test_program(noicon programs/noicon.cpp)
ravlet_test_program(module_loader programs/module_loader.cpp)
target_link_libraries(module_loader PRIVATE psapi)
ravlet_test(privilege_test SOURCES privilege_test.cpp LIBRARIES ravlet_backend_nt)
ravlet_test(nt_report_test SOURCES nt_report_test.cpp LIBRARIES ravlet_backend_nt psapi)
ravlet_test(file_operations_test SOURCES file_operations_test.cpp LIBRARIES psapi)
# The one time bound of the search for who holds a file. Alone, as the other
# tests of that search: it asks every handle of every process in the prefix.
ravlet_test(file_holders_bound_test SOURCES file_holders_bound_test.cpp LIBRARIES ravlet_process_commands)
set_tests_properties(file_holders_bound_test PROPERTIES RUN_SERIAL TRUE)
