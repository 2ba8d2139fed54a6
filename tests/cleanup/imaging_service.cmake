# The still-image service, the TWAIN files and the scanner registry entries, on real state of
# the prefix. The test executable is also the program of the services that the tests create.
# The tests stop and start the machine's "stisvc".
uninst_add_test(NAME imaging_service_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_service_test.cpp
  LIBS uninst_cleanup
  CHANGES stisvc)
