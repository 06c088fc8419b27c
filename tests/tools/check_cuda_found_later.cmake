# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DNVCC=... -P check_cuda_found_later.cmake: configures
# the project twice in one build tree, first where no CUDA compiler can be found (PATH of the
# system directories only, no CUDACXX), then with NVCC named by CUDACXX. The second configure must
# build the CUDA backend: a compiler not found the first time is looked for again.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DZUDEDIV_CUDA=AUTO
    -DZUDEDIV_BUILD_TESTS=OFF -DZUDEDIV_BUILD_BENCHMARKS=OFF)
file(REMOVE_RECURSE ${BINARY_DIR})
foreach(step "hidden;--unset=CUDACXX;CPU device$" "visible;CUDACXX=${NVCC};CPU device and CUDA")
  list(GET step 0 name)
  list(GET step 1 cudacxx)
  list(GET step 2 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${cudacxx} PATH=/usr/bin:/bin ${configure}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  string(REGEX MATCH "zudediv: backends: [^\n]*" backends "${output}")
  message(STATUS "nvcc ${name}: ${backends}")
  if(NOT result EQUAL 0 OR NOT backends MATCHES "${expected}")
    message(FATAL_ERROR "configure with nvcc ${name} did not report '${expected}':\n${output}")
  endif()
endforeach()
