# The registry clean-up on keys, folders and the device tree of the prefix that
# tools/run-tests.sh prepared with the stand-in cfgmgr32.dll (which answers the device
# re-detection). The tests add instances to the image and printer device classes, which every
# test that changes devices shares.
uninst_add_test(NAME registry_cleanup_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_cleanup_test.cpp
  LIBS uninst_cleanup
  CHANGES devices)
add_dependencies(registry_cleanup_tests newdev cfgmgr32 printui)
