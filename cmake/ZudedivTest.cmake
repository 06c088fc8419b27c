# zudediv_add_test(name sources...): one test source, two binaries. The host binary runs against
# the CPU device; the CUDA binary runs where a GPU answers and otherwise exits with code 77, which
# CTest reports as skipped.
set(ZUDEDIV_TEST_MAIN ${PROJECT_SOURCE_DIR}/tests/test_main.cu)
set(ZUDEDIV_TEST_SKIP_CODE 77)
# Flags of a caller's build that the inline value code must not change the results under, given to
# the host test binaries after the project's own (CI sets -march=native;-ffp-contract=fast).
set(ZUDEDIV_TEST_CALLER_FLAGS "" CACHE STRING "Extra compile flags for the host test binaries")

function(zudediv_add_test name)
  set(sources ${ARGN} ${ZUDEDIV_TEST_MAIN})
  zudediv_cxx_sources(host_sources ${sources})
  add_executable(test_host_${name} ${host_sources})
  target_include_directories(test_host_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_host_${name} PRIVATE zudediv_host GTest::gtest)
  zudediv_host_options(test_host_${name})
  target_compile_options(test_host_${name} PRIVATE ${ZUDEDIV_TEST_CALLER_FLAGS})
  add_test(NAME host.${name} COMMAND test_host_${name})
  set_tests_properties(host.${name} PROPERTIES SKIP_RETURN_CODE ${ZUDEDIV_TEST_SKIP_CODE})

  if(ZUDEDIV_WITH_CUDA)
    add_executable(test_cuda_${name} ${sources})
    target_include_directories(test_cuda_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_cuda_${name} PRIVATE zudediv_cuda GTest::gtest)
    zudediv_cuda_options(test_cuda_${name})
    add_test(NAME cuda.${name} COMMAND test_cuda_${name})
    set_tests_properties(cuda.${name} PROPERTIES SKIP_RETURN_CODE ${ZUDEDIV_TEST_SKIP_CODE})
  endif()
endfunction()

# zudediv_add_host_test(name sources...): a suite built for the host backend only: one that
# exercises the CPU device itself (its controls do not exist on a GPU) or host-only behaviour.
function(zudediv_add_host_test name)
  zudediv_cxx_sources(host_sources ${ARGN} ${ZUDEDIV_TEST_MAIN})
  add_executable(test_host_${name} ${host_sources})
  target_include_directories(test_host_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_host_${name} PRIVATE zudediv_host GTest::gtest)
  zudediv_host_options(test_host_${name})
  target_compile_options(test_host_${name} PRIVATE ${ZUDEDIV_TEST_CALLER_FLAGS})
  add_test(NAME host.${name} COMMAND test_host_${name})
endfunction()
