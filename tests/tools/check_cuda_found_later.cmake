# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DNVCC=... -P check_cuda_found_later.cmake: configures
# the project twice in one build tree, first where no CUDA compiler can be found (PATH of the
# system directories only, no CUDACXX, a CUDAToolkit_ROOT without a toolkit), then with NVCC named
# by CUDACXX. The second configure must build the CUDA backend: a compiler not found the first time
# is looked for again. Where NVCC is at the toolkit's install location (/usr/local/cuda/bin), a
# fresh configure with nvcc neither on PATH nor named must find it there.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DZUDEDIV_CUDA=AUTO
    -DZUDEDIV_BUILD_TESTS=OFF -DZUDEDIV_BUILD_BENCHMARKS=OFF)
set(steps "hidden|--unset=CUDACXX CUDAToolkit_ROOT=${BINARY_DIR}/no-toolkit|CPU device,"
          "visible|CUDACXX=${NVCC}|CPU device and CUDA")
if(NVCC STREQUAL "/usr/local/cuda/bin/nvcc")
  list(APPEND steps "fresh|--unset=CUDACXX --unset=CUDAToolkit_ROOT --unset=CUDA_PATH|CPU device and CUDA")
endif()
file(REMOVE_RECURSE ${BINARY_DIR})
foreach(step IN LISTS steps)
  string(REPLACE "|" ";" step "${step}")
  list(GET step 0 name)
  list(GET step 1 env)
  separate_arguments(env)
  list(GET step 2 expected)
  if(name STREQUAL "fresh")
    file(REMOVE_RECURSE ${BINARY_DIR})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} PATH=/usr/bin:/bin ${configure}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  string(REGEX MATCH "zudediv: backends: [^\n]*" backends "${output}")
  message(STATUS "nvcc ${name}: ${backends}")
  if(NOT result EQUAL 0 OR NOT backends MATCHES "${expected}")
    message(FATAL_ERROR "configure with nvcc ${name} did not report '${expected}':\n${output}")
  endif()
endforeach()
