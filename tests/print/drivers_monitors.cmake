# Print drivers, monitors and driver files, on drivers, monitors and files made in the prefix.
# The tests stop and start the print spooler of the prefix, and add and delete printer drivers
# and port monitors: every test executable that changes or counts on one of them takes the
# same locks.
uninst_add_test(NAME drivers_monitors_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers_monitors_test.cpp
  LIBS uninst_print
  CHANGES spooler print_drivers monitors
  TIME_LIMIT 100)
