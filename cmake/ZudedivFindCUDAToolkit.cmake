# Finding the CUDA toolkit the same way for zudediv's own build, a project that includes it and a
# consumer of the installed package. Installed with the package.
#
#   zudediv_find_cuda_toolkit([find_package arguments...])
#       find_package(CUDAToolkit ...) that works with the stock FindCUDAToolkit of CMake 3.25 and
#       CUDA 13; later find_package(CUDAToolkit) calls of the caller then work too.
#   zudediv_cuda_compiler_off_path(out_var)
#       nvcc at the toolkit's install location when none is named (CMAKE_CUDA_COMPILER, CUDACXX)
#       and none is on PATH: CUDAToolkit_ROOT, else CUDA_PATH, else /usr/local/cuda. Empty if none.
#   zudediv_enable_cuda([OPTIONAL])
#       enable_language(CUDA) in the calling directory, with that nvcc where CMake would find none,
#       then zudediv_find_cuda_toolkit(QUIET), so that the caller's own find_package(CUDAToolkit)
#       works. Without OPTIONAL a missing compiler stops the configure; with it CUDA stays off.
include_guard(GLOBAL)

# The stock module marks CUDA::nvToolsExt deprecated whenever the calling project requires CMake
# 3.25 or newer, even when the toolkit has no nvToolsExt (CUDA 13 ships none), and the configure
# stops with "set_property could not find TARGET CUDA::nvToolsExt". Lowering the required version
# seen by the module for this one call skips only that deprecation mark. A macro, so that the
# CUDAToolkit_* results land in the caller's scope.
macro(zudediv_find_cuda_toolkit)
  set(zudediv_saved_minimum_version "${CMAKE_MINIMUM_REQUIRED_VERSION}")
  if(CMAKE_MINIMUM_REQUIRED_VERSION VERSION_GREATER_EQUAL 3.25)
    set(CMAKE_MINIMUM_REQUIRED_VERSION 3.24)
  endif()
  find_package(CUDAToolkit ${ARGN})
  set(CMAKE_MINIMUM_REQUIRED_VERSION "${zudediv_saved_minimum_version}")
  unset(zudediv_saved_minimum_version)
  # A consumer's own find_package(CUDAToolkit) (to link cuBLAS, say) meets the same mark: an empty
  # stand-in for the library the toolkit lacks lets it pass. Linking it links nothing, and the
  # module's deprecation note names the replacement, CUDA::nvtx3.
  if(CUDAToolkit_FOUND AND CUDAToolkit_VERSION VERSION_GREATER_EQUAL 10.0 AND NOT TARGET CUDA::nvToolsExt)
    add_library(CUDA::nvToolsExt INTERFACE IMPORTED GLOBAL)
  endif()
endmacro()

function(zudediv_cuda_compiler_off_path out_var)
  set(${out_var} "" PARENT_SCOPE)
  if(CMAKE_CUDA_COMPILER OR DEFINED ENV{CUDACXX})
    return()
  endif()
  # PATH alone: CMake looks there only, not in the other places find_program() searches.
  find_program(zudediv_nvcc_on_path nvcc PATHS ENV PATH NO_DEFAULT_PATH NO_CACHE)
  if(zudediv_nvcc_on_path)
    return()
  endif()
  # The same roots FindCUDAToolkit honours, then where CUDA installs by default.
  if(CUDAToolkit_ROOT)
    set(roots "${CUDAToolkit_ROOT}")
  elseif(DEFINED ENV{CUDAToolkit_ROOT})
    set(roots "$ENV{CUDAToolkit_ROOT}")
  elseif(DEFINED ENV{CUDA_PATH})
    set(roots "$ENV{CUDA_PATH}")
  else()
    set(roots /usr/local/cuda)
  endif()
  find_program(zudediv_nvcc_installed nvcc PATHS ${roots} PATH_SUFFIXES bin NO_DEFAULT_PATH NO_CACHE)
  if(zudediv_nvcc_installed)
    set(${out_var} "${zudediv_nvcc_installed}" PARENT_SCOPE)
  endif()
endfunction()

# A macro: enable_language() must run in the caller's directory scope, not a function's.
macro(zudediv_enable_cuda)
  if(NOT CMAKE_CUDA_COMPILER_LOADED)
    if(DEFINED CACHE{CMAKE_CUDA_COMPILER} AND NOT CMAKE_CUDA_COMPILER)
      unset(CMAKE_CUDA_COMPILER CACHE)  # not found before: look again
    endif()
    zudediv_cuda_compiler_off_path(zudediv_nvcc)
    if(zudediv_nvcc)
      message(STATUS "zudediv: nvcc is not on PATH; using ${zudediv_nvcc}")
      set(CMAKE_CUDA_COMPILER "${zudediv_nvcc}" CACHE FILEPATH "CUDA compiler")
    endif()
    unset(zudediv_nvcc)
    if("${ARGV0}" STREQUAL "OPTIONAL")
      include(CheckLanguage)
      check_language(CUDA)
      if(CMAKE_CUDA_COMPILER)
        enable_language(CUDA)
      endif()
    else()
      enable_language(CUDA)
    endif()
  endif()
  if(CMAKE_CUDA_COMPILER_LOADED AND NOT TARGET CUDA::toolkit)
    zudediv_find_cuda_toolkit(QUIET)
  endif()
endmacro()
