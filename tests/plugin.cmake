# Start-up, listing and the exports' boundary.
ravlet_test(exports_test SOURCES exports_test.cpp)
ravlet_test(listing_test SOURCES listing_test.cpp LIBRARIES psapi)
ravlet_test(snapshot_test SOURCES snapshot_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
# Children of both architectures; needs the other build's test programs, which `make` builds.
ravlet_test(cross_architecture_test SOURCES cross_architecture_test.cpp)
