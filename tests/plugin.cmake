# Start-up, listing and the exports' boundary.
ravlet_test(exports_test SOURCES exports_test.cpp)
# The delete's name check through the exports, and its comparison where the
# system lacks the ordinal one.
ravlet_test(delete_name_test SOURCES delete_name_test.cpp)
ravlet_test(name_comparison_test SOURCES name_comparison_test.cpp LIBRARIES ravlet_back_end_choice)
# A name whose PID differs from a running process's only in its low bits
# reaches nothing of that process, through every action.
ravlet_test(alias_name_test SOURCES alias_name_test.cpp)
# A name reaches only what the newest listing showed under it. Alone: it
# starts processes until the system gives a PID again, which would hand the
# PIDs that the tests beside it hold as "ended" to new processes.
ravlet_test(listed_identity_test SOURCES listed_identity_test.cpp TIMEOUT 300)
set_tests_properties(listed_identity_test PROPERTIES RUN_SERIAL TRUE)
ravlet_test(listing_test SOURCES listing_test.cpp LIBRARIES psapi)
# The entries the host asks about before it deletes them.
ravlet_test_program(listing_host programs/listing_host.cpp)
ravlet_test(guarded_entries_test SOURCES guarded_entries_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
# "properties" on the directory itself, before FsInit and after.
ravlet_test(properties_box_test SOURCES properties_box_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
target_compile_definitions(properties_box_test PRIVATE "RAVLET_TEST_VERSION=\"${PROJECT_VERSION}\"")
# Listings, columns and copies on several threads at once.
ravlet_test(concurrent_calls_test SOURCES concurrent_calls_test.cpp)
ravlet_test(snapshot_test SOURCES snapshot_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
# Children of both architectures; needs the other build's test programs, which `make` builds.
ravlet_test(cross_architecture_test SOURCES cross_architecture_test.cpp LIBRARIES psapi)
# The Unicode interface, in both modules.
ravlet_test_program(unicode_window programs/unicode_window.cpp programs/unicode_window.rc)
ravlet_test(unicode_test SOURCES unicode_test.cpp LIBRARIES psapi TIMEOUT 300)
# The text conversions, in both builds.
ravlet_test(text_encoding_test SOURCES text_encoding_test.cpp LIBRARIES ravlet_platform)
# The command-line host copies its own process file out through FsGetFileW.
add_test(NAME wfxhost_unicode COMMAND wfxhost ${RAVLET_MODULE_FILE} demo WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(wfxhost_unicode PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wineprefix
  ENVIRONMENT "${RAVLET_TEST_ENVIRONMENT}"
  PASS_REGULAR_EXPRESSION "FsGetFileW [^\n]+: 0\r?\n----- report -----\r?\n.*Module -+\\| ${RAVLET_HOST_NAME}\\.exe\r?\n")
# A copy that cannot be completed, through a faked write and, where the
# machine lets the tests mount one, on a real file system of 64 KiB.
add_test(NAME small_file_system_mount
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/small-file-system.sh mount ${CMAKE_CURRENT_BINARY_DIR}/small_fs)
set_tests_properties(small_file_system_mount PROPERTIES FIXTURES_SETUP small_fs TIMEOUT 30)
add_test(NAME small_file_system_unmount
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/small-file-system.sh unmount ${CMAKE_CURRENT_BINARY_DIR}/small_fs)
set_tests_properties(small_file_system_unmount PROPERTIES FIXTURES_CLEANUP small_fs TIMEOUT 30)
ravlet_test(copy_target_test SOURCES copy_target_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
set_tests_properties(copy_target_test PROPERTIES FIXTURES_REQUIRED "wineprefix;small_fs")
# The commands typed into the host's command line: the parser by a table of
# lines, and the commands through the exports on real children.
ravlet_test(quote_command_test SOURCES quote_command_test.cpp LIBRARIES ravlet_quote_command)
ravlet_test_program(process_chain programs/process_chain.cpp)
ravlet_test_program(quote_host programs/quote_host.cpp)
ravlet_test(typed_commands_test SOURCES typed_commands_test.cpp)
# The host's log of every change to a process, from each way of making one.
ravlet_test(process_log_test SOURCES process_log_test.cpp)
# A long command's progress window, over a faked slow dump writer.
ravlet_test(command_progress_test SOURCES command_progress_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
# The same window after the built module was unloaded and loaded again, over
# a stand-in for the system's dump library, in a folder of its own so that
# nothing else loads it by name.
add_library(slow_dump_library SHARED programs/slow_dump_library.cpp)
set_target_properties(slow_dump_library PROPERTIES PREFIX "" OUTPUT_NAME dbghelp
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs/slow_dump)
target_link_options(slow_dump_library PRIVATE -Wl,--kill-at)
add_dependencies(test_programs slow_dump_library)
ravlet_test(progress_window_reload_test SOURCES progress_window_reload_test.cpp)
# The commands that answer who holds a file, save the listing, dump, set the
# affinity and restart, on real children that hold files and libraries.
ravlet_test_program(holder programs/holder.cpp)
target_link_libraries(holder PRIVATE shell32)
add_library(plain_library SHARED programs/plain_library.cpp)
set_target_properties(plain_library PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs)
add_dependencies(test_programs plain_library)
# What one answer to "holds" or "kill -t" may end: at most ten processes,
# none that runs a service (a test service of the test's own) or that the
# system marks critical. Alone, as the other tests of the handle search.
ravlet_test(one_answer_test SOURCES one_answer_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin shell32 advapi32 TIMEOUT 300)
set_tests_properties(one_answer_test PROPERTIES RUN_SERIAL TRUE)
ravlet_test(process_commands_test SOURCES process_commands_test.cpp LIBRARIES shell32 TIMEOUT 300)
# holds looks at every handle of every process in the prefix: alone, so that
# the tests beside it neither slow it nor change what it sees.
# It writes dumps to the small file system too, which copy_target_test
# shares: running alone, it never fills that file system under another test.
set_tests_properties(process_commands_test PROPERTIES RUN_SERIAL TRUE FIXTURES_REQUIRED "wineprefix;small_fs")
# Files dropped on the directory: copy-ins spread over threads, and a drop of
# thousands of files with its progress window, through a faked long-name call.
# Each end searches every handle of the prefix: alone, as the other tests of
# that search.
ravlet_test(dropped_files_test SOURCES dropped_files_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
set_tests_properties(dropped_files_test PROPERTIES RUN_SERIAL TRUE)
# What processes have open: the report's open files, find and release, on
# holder children. Alone, as the other tests of the handle search: it asks
# every handle of every process in the prefix.
ravlet_test(handle_commands_test SOURCES handle_commands_test.cpp TIMEOUT 300)
set_tests_properties(handle_commands_test PROPERTIES RUN_SERIAL TRUE)
# How the handle search reads the handles: each process's slots where a read of
# the whole table may crash the system, else the table. Alone: the second case
# reads the whole table, which Wine's server survives only while no program starts.
ravlet_test(handle_candidates_test SOURCES handle_candidates_test.cpp LIBRARIES ravlet_process_commands)
set_tests_properties(handle_candidates_test PROPERTIES RUN_SERIAL TRUE)
# The report's open files within their own time bound, on a clock the test sets.
ravlet_test(open_files_bound_test SOURCES open_files_bound_test.cpp ${RAVLET_RESOURCES} LIBRARIES ravlet_plugin)
