# Driver packages on the driver-store model of our VxDIFxAPI.dll, copied next to the test so
# that each test can place it in a suite program folder of its own. Packages are put into and
# taken out of the driver store, and OEM INF copies into and out of the Windows INF folder.
uninst_add_test(NAME driver_packages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_packages_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_store.cpp
  LIBS uninst_print shell32 advapi32
  CHANGES driver_store)
target_include_directories(driver_packages_tests PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(driver_packages_tests difxapi)
add_custom_command(TARGET driver_packages_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:difxapi> $<TARGET_FILE_DIR:driver_packages_tests>)
