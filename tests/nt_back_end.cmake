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
# Services: the field, the description and the report line of a service's
# process, and the commands that start, stop and restart one, on test
# services that the tests make and delete.
ravlet_test_program(service_host programs/service_host.cpp)
target_link_libraries(service_host PRIVATE advapi32)
ravlet_test(services_test SOURCES services_test.cpp LIBRARIES advapi32)
# The service commands' refusal of a service in the process that hosts the
# module, over a fed service manager.
ravlet_test(service_refusals_fakes_test SOURCES service_refusals_fakes_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_plugin)
