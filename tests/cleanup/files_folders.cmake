# Files, folders, shortcuts and processes, on folders, registry keys and processes that the
# tests make in the prefix under names of their own. process_waiter is copied under unique
# names and started, for the process tests. The tests add profiles to the machine's profile list.
uninst_add_test(NAME files_folders_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_folders_test.cpp
  LIBS uninst_cleanup
  CHANGES profiles)
add_executable(process_waiter ${CMAKE_CURRENT_LIST_DIR}/process_waiter.cpp)
target_link_options(process_waiter PRIVATE -municode)
set_target_properties(process_waiter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/files_folders_tests)
add_dependencies(files_folders_tests process_waiter)
