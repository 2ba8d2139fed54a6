# Print registry keys and suite keys, on keys made in the prefix's registry. The driver-key walk
# deletes and restarts over the spooler's driver keys, which other tests add and delete.
uninst_add_test(NAME print_registry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_registry_test.cpp
  LIBS uninst_print
  CHANGES print_drivers)
