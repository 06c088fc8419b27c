# cmake -DBINARY=... -DCASES="filter=code;..." -P check_exit_code.cmake: runs BINARY once per case
# with --gtest_filter=<filter> and fails unless it exits with <code>.
foreach(case IN LISTS CASES)
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 filter)
  list(GET case 1 expected)
  execute_process(COMMAND "${BINARY}" "--gtest_filter=${filter}" RESULT_VARIABLE code OUTPUT_QUIET)
  if(NOT code STREQUAL expected)
    message(FATAL_ERROR "${BINARY} --gtest_filter=${filter} exited with ${code}, expected ${expected}")
  endif()
  message(STATUS "--gtest_filter=${filter}: exit code ${code}")
endforeach()
