# How the two backends are set up: CUDA detection and architecture choice, the compile options of
# each backend, and the wrappers that let the host compiler build the .cu sources as C++.
include(GNUInstallDirs)
include(CheckLanguage)

set(ZUDEDIV_WITH_CUDA OFF)
if(NOT ZUDEDIV_CUDA STREQUAL "OFF")
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    # Choose the architecture before enable_language() picks the toolkit's default: 52 where the
    # toolkit still targets it, else the oldest it supports. CMAKE_CUDA_ARCHITECTURES overrides.
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES AND NOT DEFINED ENV{CUDAARCHS})
      execute_process(COMMAND ${CMAKE_CUDA_COMPILER} --list-gpu-arch
                      OUTPUT_VARIABLE zudediv_gpu_archs ERROR_QUIET RESULT_VARIABLE zudediv_list_result)
      string(REGEX MATCHALL "compute_[0-9]+" zudediv_gpu_archs "${zudediv_gpu_archs}")
      list(TRANSFORM zudediv_gpu_archs REPLACE "compute_" "")
      if(zudediv_list_result EQUAL 0 AND zudediv_gpu_archs)
        list(SORT zudediv_gpu_archs COMPARE NATURAL)
        if("52" IN_LIST zudediv_gpu_archs)
          set(zudediv_arch 52)
        else()
          list(GET zudediv_gpu_archs 0 zudediv_arch)
        endif()
      else()
        set(zudediv_arch 52)
      endif()
      set(CMAKE_CUDA_ARCHITECTURES ${zudediv_arch} CACHE STRING "CUDA architectures to build for")
      if(zudediv_arch STREQUAL "52")
        message(STATUS "zudediv: building device code for compute capability 5.2 (sm_52)")
      else()
        message(STATUS "zudediv: this CUDA toolkit no longer targets sm_52; building device code for "
                       "its oldest architecture, sm_${zudediv_arch}")
      endif()
    else()
      message(STATUS "zudediv: building device code for the requested architectures: ${CMAKE_CUDA_ARCHITECTURES}$ENV{CUDAARCHS}")
    endif()
    enable_language(CUDA)
    find_package(CUDAToolkit REQUIRED)
    set(CMAKE_CUDA_STANDARD 17)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    set(ZUDEDIV_WITH_CUDA ON)
  elseif(ZUDEDIV_CUDA STREQUAL "ON")
    message(FATAL_ERROR "zudediv: ZUDEDIV_CUDA=ON but no CUDA compiler was found")
  else()
    message(STATUS "zudediv: no CUDA compiler found; building the CPU-device backend only")
  endif()
endif()

# Host code follows the written order of operations on every -march: no contraction into FMAs.
set(ZUDEDIV_HOST_WARNINGS -Wall -Wextra)
set(ZUDEDIV_HOST_FP -ffp-contract=off)

function(zudediv_host_options target)
  target_compile_options(${target} PRIVATE ${ZUDEDIV_HOST_WARNINGS} ${ZUDEDIV_HOST_FP})
endfunction()

function(zudediv_cuda_options target)
  set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON)
  list(JOIN ZUDEDIV_HOST_FP "," host_fp)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=${host_fp}>
    $<$<COMPILE_LANGUAGE:CXX>:${ZUDEDIV_HOST_WARNINGS} ${ZUDEDIV_HOST_FP}>)
  if(ZUDEDIV_DLTO)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:-dlto>)
    target_link_options(${target} PRIVATE $<DEVICE_LINK:-dlto>)
  endif()
endfunction()

include(ZudedivCxxSources)
