# zudediv_find_cuda_toolkit([find_package arguments...]): find_package(CUDAToolkit ...) that also
# works with the FindCUDAToolkit module of a stock CMake 3.25 and CUDA 13. That module marks
# CUDA::nvToolsExt deprecated whenever the calling project requires CMake 3.25 or newer, even when
# the toolkit has no nvToolsExt (CUDA 13 ships none), and the configure stops with
# "set_property could not find TARGET CUDA::nvToolsExt". Lowering the required version seen by the
# module for this one call skips only that deprecation mark. Installed with the package, which runs
# it for its consumers. A macro, so that the CUDAToolkit_* results land in the caller's scope.
macro(zudediv_find_cuda_toolkit)
  set(zudediv_saved_minimum_version "${CMAKE_MINIMUM_REQUIRED_VERSION}")
  if(CMAKE_MINIMUM_REQUIRED_VERSION VERSION_GREATER_EQUAL 3.25)
    set(CMAKE_MINIMUM_REQUIRED_VERSION 3.24)
  endif()
  find_package(CUDAToolkit ${ARGN})
  set(CMAKE_MINIMUM_REQUIRED_VERSION "${zudediv_saved_minimum_version}")
  unset(zudediv_saved_minimum_version)
endmacro()
