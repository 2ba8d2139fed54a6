# uninst_add_test(NAME name SOURCES ... LIBS ... [GUI] [LOCKS lock ...])
# One GoogleTest executable, run by CTest through Wine in the build tree's prefix.
# Test executables run in parallel in one prefix: one that changes machine-wide state names
# each area it changes in LOCKS (spooler, stisvc, printers, print_drivers, monitors, devices,
# driver_store, profiles, ...), so that no other executable changing it runs at the same time.
# Add further locks with uninst_add_test_locks: set_tests_properties would replace them.
function(uninst_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support gtest_main gmock gtest)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${T_NAME})
  # Judged by GoogleTest's own summary: a test process that dies (a stack overflow ends a
  # process with exit code 0 under Wine) never prints it.
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 900
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  if(T_GUI)
    # Tests that show windows share one desktop: the foreground window, the cursor and the
    # wizard's window class (which a second start looks for) must not be another test's.
    set_tests_properties(${T_NAME} PROPERTIES LABELS gui)
    uninst_add_test_locks(${T_NAME} desktop)
  endif()
  if(T_LOCKS)
    uninst_add_test_locks(${T_NAME} ${T_LOCKS})
  endif()
endfunction()

# uninst_add_test_locks(test lock ...): adds resource locks to a test, keeping those it has.
function(uninst_add_test_locks test)
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${ARGN})
endfunction()
