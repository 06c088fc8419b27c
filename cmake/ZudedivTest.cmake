# zudediv_add_test(name sources...): one test source, two binaries. The host binary runs against
# the CPU device; the CUDA binary runs where a GPU answers and otherwise exits with the skip code,
# which CTest reports as skipped. Either binary also exits with it when every test it ran skipped
# itself, so a suite that can show nothing on this machine is not counted as passed.
set(ZUDEDIV_TEST_MAIN ${PROJECT_SOURCE_DIR}/tests/test_main.cu)
set(ZUDEDIV_TEST_SKIP_CODE 77)
# What a build may leave out that it cannot add to: the sanitizer builds leave out the suites that
# only compile (the compiler's verdict is their point, and the README's build has it), and the
# ThreadSanitizer build also those whose code runs on one host thread (value code evaluated in one
# GPU thread, the translator's own tests), which the AddressSanitizer build runs.
option(ZUDEDIV_TEST_COMPILE_CHECKS "Build the suites that only compile (strict headers, compile failures)" ON)
option(ZUDEDIV_TEST_ONE_THREAD_SUITES "Build the suites whose code runs on one host thread (value code, the translator)" ON)

# Flags of a caller's build that the inline value code must not change the results under, given to
# the host test binaries after the project's own (CI sets -march=native;-ffp-contract=fast).
set(ZUDEDIV_TEST_CALLER_FLAGS "" CACHE STRING "Extra compile flags for the host test binaries")

# Test flags that choose the host code's optimisation level (CI's -O0) replace the build type's,
# which nvcc would otherwise apply after them: the build type's -O goes from this directory's
# CUDA flags and those of the directories it adds (the example programs it builds as tests).
if(ZUDEDIV_TEST_CUDA_FLAGS MATCHES "(^|;)-O")
  foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " CMAKE_CUDA_FLAGS_${config} "${CMAKE_CUDA_FLAGS_${config}}")
  endforeach()
endif()

# What a CUDA target built as a test gets: the test flags and architectures.
function(zudediv_test_cuda_settings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:${ZUDEDIV_TEST_CUDA_FLAGS}>)
  if(ZUDEDIV_TEST_CUDA_ARCHITECTURES)
    set_target_properties(${target} PROPERTIES CUDA_ARCHITECTURES "${ZUDEDIV_TEST_CUDA_ARCHITECTURES}")
  endif()
endfunction()

# What every test target of a backend gets: GoogleTest, the caller's flags on the host, the test
# flags and architectures on CUDA.
function(zudediv_test_settings target backend)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(backend STREQUAL "host")
    target_compile_options(${target} PRIVATE ${ZUDEDIV_TEST_CALLER_FLAGS})
    # GoogleTest's header, parsed once for every host suite: it is a second or two of each one's
    # compile. (nvcc takes no precompiled header.)
    if(target STREQUAL "zudediv_test_main_host")
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    else()
      target_precompile_headers(${target} REUSE_FROM zudediv_test_main_host)
    endif()
  else()
    zudediv_test_cuda_settings(${target})
  endif()
endfunction()

# zudediv_test_main(backend): the entry point's object, compiled once per backend and linked into
# every suite of it (compiling it for each suite would cost a GoogleTest compile per binary).
function(zudediv_test_main backend)
  set(target zudediv_test_main_${backend})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} OBJECT)
  cmake_language(CALL zudediv_${backend}_target ${target} ${ZUDEDIV_TEST_MAIN})
  cmake_language(CALL zudediv_${backend}_options ${target})
  zudediv_test_settings(${target} ${backend})
endfunction()

# zudediv_add_backend_test(name backend sources...): the suite's binary for one backend, registered
# as <backend>.<name>.
function(zudediv_add_backend_test name backend)
  set(binary test_${backend}_${name})
  zudediv_test_main(${backend})
  zudediv_add_executable(${binary} ${backend} ${ARGN})
  target_include_directories(${binary} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${binary} PRIVATE zudediv_test_main_${backend})
  zudediv_test_settings(${binary} ${backend})
  add_test(NAME ${backend}.${name} COMMAND ${binary})
  set_tests_properties(${backend}.${name} PROPERTIES SKIP_RETURN_CODE ${ZUDEDIV_TEST_SKIP_CODE})
endfunction()

function(zudediv_add_test name)
  zudediv_add_backend_test(${name} host ${ARGN})
  if(ZUDEDIV_WITH_CUDA)
    zudediv_add_backend_test(${name} cuda ${ARGN})
  endif()
endfunction()

# zudediv_add_value_test(name sources...): a suite of value code, whose kernels run in one GPU
# thread: built as zudediv_add_test builds it, unless the one-thread suites are left out.
function(zudediv_add_value_test name)
  if(ZUDEDIV_TEST_ONE_THREAD_SUITES)
    zudediv_add_test(${name} ${ARGN})
  endif()
endfunction()

# zudediv_add_host_test(name sources...): a suite built for the host backend only: one that
# exercises the CPU device itself (its controls do not exist on a GPU) or host-only behaviour.
function(zudediv_add_host_test name)
  zudediv_add_backend_test(${name} host ${ARGN})
endfunction()
