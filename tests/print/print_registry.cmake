# Print registry keys and suite keys, on keys made in the prefix's registry.
uninst_add_test(NAME print_registry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_registry_test.cpp
  LIBS uninst_print)
# The driver-key walk deletes and restarts over the spooler's driver keys, which the driver
# tests add and delete.
set_tests_properties(print_registry_tests PROPERTIES RESOURCE_LOCK "print_drivers")
