# The ToolHelp back-end. The WIN98 programs see the non-NT platform, so the
# module loaded in them lists, reports and terminates through ToolHelp.
ravlet_test(toolhelp_listing_test SOURCES toolhelp_listing_test.cpp WIN98)
ravlet_test(toolhelp_report_test SOURCES toolhelp_report_test.cpp WIN98)
# What Wine cannot produce, through a fake ToolHelp table.
ravlet_test(toolhelp_fakes_test SOURCES toolhelp_fakes_test.cpp ${RAVLET_RESOURCES}
  LIBRARIES ravlet_plugin)
