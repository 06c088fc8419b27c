# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P check_default_cuda_architectures.cmake: the default
# CUDA architectures (one per major, its lowest minor) over a table of what nvcc --list-gpu-code
# prints, each case a stand-in nvcc that prints it (and fails where the case says so).
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/ZudedivCudaArchitectures.cmake)

# name | exit code | printed list | expected architectures (comma-separated)
set(cases
  "cuda 13, listed out of order|0|sm_75 sm_80 sm_86 sm_87 sm_88 sm_89 sm_90 sm_100 sm_110 sm_103 sm_120 sm_121|75,80,90,100,110,120"
  "cuda 12.8, suffixed targets|0|sm_50 sm_52 sm_53 sm_60 sm_61 sm_62 sm_70 sm_72 sm_75 sm_80 sm_86 sm_87 sm_89 sm_90 sm_90a sm_100 sm_100a sm_101 sm_120|50,60,70,80,90,100,120"
  "a family target before its plain one|0|sm_100f sm_103a sm_100 sm_120f|100,120"
  "cuda 11.0, two-digit majors only|0|sm_35 sm_37 sm_50 sm_52 sm_53 sm_60 sm_61 sm_62 sm_70 sm_72 sm_75 sm_80|35,50,60,70,80"
  "one architecture|0|sm_89|89"
  "nvcc fails after printing|1|sm_75 sm_80|"
  "nvcc prints nothing|0||")
file(MAKE_DIRECTORY ${BINARY_DIR})
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields n)
  list(GET fields 0 name)
  list(GET fields 1 code)
  list(GET fields 2 printed)
  set(expected "")
  if(n GREATER 3)
    list(GET fields 3 expected)
  endif()
  string(REPLACE "," ";" expected "${expected}")
  string(REPLACE " " "\n" printed "${printed}")
  set(nvcc ${BINARY_DIR}/nvcc)
  file(WRITE ${nvcc} "#!/bin/sh\ncat <<'LIST'\n${printed}\nLIST\nexit ${code}\n")
  file(CHMOD ${nvcc} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  zudediv_default_cuda_architectures(got ${nvcc})
  if(NOT "${got}" STREQUAL "${expected}")
    message(SEND_ERROR "${name}: got \"${got}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ${got}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
