# The ToolHelp back-end. The WIN98 programs see the non-NT platform, so the
# module loaded in them lists, reports and terminates through ToolHelp.
# A 64-bit Windows is always of the NT family: only the 32-bit suite has them.
if(NOT RAVLET_64)
  ravlet_test(toolhelp_listing_test SOURCES toolhelp_listing_test.cpp WIN98)
  ravlet_test(toolhelp_report_test SOURCES toolhelp_report_test.cpp WIN98)
  ravlet_test(toolhelp_typed_commands_test SOURCES typed_commands_test.cpp WIN98)
  ravlet_test(toolhelp_concurrent_calls_test SOURCES concurrent_calls_test.cpp WIN98)
  ravlet_test(toolhelp_process_commands_test SOURCES process_commands_test.cpp LIBRARIES shell32 TIMEOUT 300 WIN98)
  set_tests_properties(toolhelp_process_commands_test PROPERTIES RUN_SERIAL TRUE)
endif()
# What Wine cannot produce, through a fake ToolHelp table.
ravlet_test(toolhelp_fakes_test SOURCES toolhelp_fakes_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_plugin)
