# Start-up, listing and the exports' boundary.
ravlet_test(exports_test SOURCES exports_test.cpp)
ravlet_test(listing_test SOURCES listing_test.cpp LIBRARIES psapi)
ravlet_test(snapshot_test SOURCES snapshot_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
# The Unicode interface exists in the 64-bit module only.
if(RAVLET_64)
  ravlet_test_program(unicode_window programs/unicode_window.cpp programs/unicode_window.rc)
  ravlet_test(unicode_test SOURCES unicode_test.cpp TIMEOUT 300)
endif()
# The text conversions, in both builds.
ravlet_test(text_encoding_test SOURCES text_encoding_test.cpp LIBRARIES ravlet_platform)
