# uninst_add_test(NAME name SOURCES ... LIBS ... [GUI])
# One GoogleTest executable, run by CTest through Wine in the build tree's prefix.
function(uninst_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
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
    set_tests_properties(${T_NAME} PROPERTIES LABELS gui RESOURCE_LOCK desktop)
  endif()
endfunction()
