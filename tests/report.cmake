# The template formatter, the value formats and the version strings.
ravlet_test(format_test SOURCES format_test.cpp LIBRARIES ravlet_report)
# A zone east of UTC with a half-hour offset, so that local conversions show.
set_property(TEST format_test APPEND PROPERTY ENVIRONMENT "TZ=Asia/Kolkata")
