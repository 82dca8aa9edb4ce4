# The template formatter, the value formats and the version strings.
ravlet_test(format_test SOURCES format_test.cpp LIBRARIES ravlet_report)
ravlet_test(transfer_rate_test SOURCES transfer_rate_test.cpp LIBRARIES ravlet_report)
# A zone east of UTC with a half-hour offset, so that local conversions show.
set_property(TEST format_test APPEND PROPERTY ENVIRONMENT "TZ=Asia/Kolkata")

# Small programs whose version resources cover the cases of the version strings.
foreach(program version_plain version_neutral version_two_translations version_no_copyright
        version_empty_value version_no_translation)
  ravlet_test_program(${program} programs/version_program.cpp programs/${program}.rc)
endforeach()
ravlet_test_program(version_none programs/version_program.cpp)
ravlet_test(version_strings_test SOURCES version_strings_test.cpp LIBRARIES ravlet_report)

# The memory lines in windows shaped like the host's. Serial: a listing in any
# other test would write into these windows too.
ravlet_test(host_panel_test SOURCES host_panel_test.cpp LIBRARIES ravlet_hostpanel)
set_tests_properties(host_panel_test PROPERTIES RUN_SERIAL TRUE)

# A host window that stops answering; serial for the same reason.
ravlet_test_program(hung_host programs/hung_host.cpp)
ravlet_test(hung_host_test SOURCES hung_host_test.cpp TIMEOUT 180)
set_tests_properties(hung_host_test PROPERTIES RUN_SERIAL TRUE)
