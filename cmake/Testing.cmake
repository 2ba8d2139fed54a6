# uninst_add_test(NAME name SOURCES ... LIBS ... [GUI] [CHANGES area ...] [LOCKS lock ...]
#                 [TIME_LIMIT seconds] [SHARDS n])
# One GoogleTest executable, run by CTest through Wine (tools/wine-run.sh).
# A test that changes machine-wide state names each area it changes in CHANGES (spooler,
# stisvc, printers, print_drivers, monitors, devices, driver_store, profiles, ...): it runs in a
# Wine prefix of its own, copied from the run's template prefix, with its own wineserver and
# display, so that it neither sees nor disturbs another test, and every process it left is ended
# with it. The other tests share the build tree's prefix; those that show windows (GUI) share
# its desktop and take turns on it, as do tests that name further LOCKS.
# TIME_LIMIT: about how long the executable runs on a quiet machine (default 60 s). Limits are
# there to end hangs, not to measure speed: the executable is ended when it runs six times longer
# (UNINST_TIME_LIMIT, at least 15 minutes), or when a case prints nothing for CASE_LIMIT seconds
# (default 8 minutes: a hang lasts minutes; a long case that reports its steps goes on), and the
# message names the case that was running (tools/run-limited.py).
# SHARDS: the executable's tests are dealt out to n CTest tests (name_0, name_1, ...; GoogleTest's
# own sharding), which run side by side, each in a prefix of its own.
function(uninst_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIME_LIMIT;CASE_LIMIT;SHARDS" "SOURCES;LIBS;LOCKS;CHANGES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support gtest_main gmock gtest)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${T_NAME})
  if(NOT T_TIME_LIMIT)
    set(T_TIME_LIMIT 60)
  endif()
  if(NOT T_CASE_LIMIT)
    set(T_CASE_LIMIT 480)
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  if(T_SHARDS GREATER 1)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(index RANGE ${last})
      uninst_register_test(${T_NAME} ${T_NAME}_${index})
      set_property(TEST ${T_NAME}_${index} APPEND PROPERTY ENVIRONMENT
                   "GTEST_TOTAL_SHARDS=${T_SHARDS}" "GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    uninst_register_test(${T_NAME} ${T_NAME})
  endif()
endfunction()

# One CTest test that runs the executable `target` (the arguments of uninst_add_test in T_*).
macro(uninst_register_test target test)
  add_test(NAME ${test} COMMAND ${target} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${target})
  # Judged by GoogleTest's own summary: a test process that dies (a stack overflow ends a
  # process with exit code 0 under Wine) never prints it; and by the runner's own lines, which
  # say that a limit ended it or that something it left held its output. CTest's own limit is
  # only a backstop behind the runner's, above the runner's limit and the prefix's set-up and
  # teardown.
  math(EXPR limit "${T_TIME_LIMIT} * 6")
  if(limit LESS 900)
    set(limit 900)
  endif()
  math(EXPR backstop "${limit} + 180")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${backstop}
    ENVIRONMENT "UNINST_TIME_LIMIT=${limit};UNINST_CASE_LIMIT=${T_CASE_LIMIT}"
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];wine-run: ended by the time limit;wine-run: held the test output")
  if(T_CHANGES)
    uninst_own_prefix(${test})
  elseif(T_GUI)
    # Tests that show windows in the shared prefix share one desktop: the foreground window,
    # the cursor and the wizard's window class (which a second start looks for) must not be
    # another test's.
    uninst_add_test_locks(${test} desktop)
  endif()
  if(T_GUI)
    set_property(TEST ${test} APPEND PROPERTY LABELS gui)
  endif()
  if(T_LOCKS)
    uninst_add_test_locks(${test} ${T_LOCKS})
  endif()
endmacro()

# uninst_own_prefix(test): the test runs in a Wine prefix (and display) of its own.
function(uninst_own_prefix test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "UNINST_OWN_PREFIX=${test}")
  set_property(TEST ${test} APPEND PROPERTY LABELS own-prefix)
endfunction()

# uninst_add_test_locks(test lock ...): adds resource locks to a test, keeping those it has.
function(uninst_add_test_locks test)
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${ARGN})
endfunction()
