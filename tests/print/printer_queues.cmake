# Printer queues on real queues of the prefix that tools/run-tests.sh prepared with the
# stand-in printui.dll (its printer-UI command really deletes) and the device stand-ins: queues,
# their drivers and USB printing devices are made and deleted.
# The configuration manager is linked before setupapi, as the uninstaller imports it.
uninst_add_test(NAME printer_queues_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_queues_test.cpp
  LIBS uninst_print -lcfgmgr32 setupapi winspool user32
  CHANGES printers print_drivers devices)
add_dependencies(printer_queues_tests newdev cfgmgr32 printui)
