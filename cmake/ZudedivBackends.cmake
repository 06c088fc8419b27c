# How the two backends are set up: CUDA detection and architecture choice, the compile options of
# each backend, and one function each for a backend library and for a program on a backend.
include(CheckLanguage)
include(ZudedivFindCUDAToolkit)
include(ZudedivConsumer)

# The architecture to build device code for when nobody chose one: 52 where the toolkit still
# targets it, else the oldest it supports.
function(zudediv_default_cuda_architecture out_var nvcc)
  execute_process(COMMAND "${nvcc}" --list-gpu-arch
                  OUTPUT_VARIABLE archs ERROR_QUIET RESULT_VARIABLE result)
  string(REGEX MATCHALL "compute_[0-9]+" archs "${archs}")
  list(TRANSFORM archs REPLACE "compute_" "")
  set(arch 52)
  if(result EQUAL 0 AND archs AND NOT "52" IN_LIST archs)
    list(SORT archs COMPARE NATURAL)
    list(GET archs 0 arch)
  endif()
  set(${out_var} ${arch} PARENT_SCOPE)
endfunction()

set(ZUDEDIV_WITH_CUDA OFF)
if(NOT ZUDEDIV_CUDA STREQUAL "OFF")
  # A compiler that was not found is looked for again, so that a toolkit made visible since the
  # first configure is used.
  if(DEFINED CACHE{CMAKE_CUDA_COMPILER} AND NOT CMAKE_CUDA_COMPILER)
    unset(CMAKE_CUDA_COMPILER CACHE)
  endif()
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    # Chosen before enable_language() picks the toolkit's default; CMAKE_CUDA_ARCHITECTURES or
    # CUDAARCHS overrides.
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES AND NOT DEFINED ENV{CUDAARCHS})
      zudediv_default_cuda_architecture(zudediv_arch "${CMAKE_CUDA_COMPILER}")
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
    zudediv_find_cuda_toolkit(REQUIRED)
    set(CMAKE_CUDA_STANDARD 17)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    set(ZUDEDIV_WITH_CUDA ON)
  elseif(ZUDEDIV_CUDA STREQUAL "ON")
    message(FATAL_ERROR "zudediv: ZUDEDIV_CUDA=ON but no CUDA compiler was found (put nvcc on PATH "
                        "or set CUDACXX)")
  else()
    message(STATUS "zudediv: no CUDA compiler found; building the CPU-device backend only")
    set_property(GLOBAL PROPERTY ZUDEDIV_CUDA_MISSING_REASON
                 "was not built: no CUDA compiler was found when zudediv was configured")
  endif()
else()
  set_property(GLOBAL PROPERTY ZUDEDIV_CUDA_MISSING_REASON "was not built: ZUDEDIV_CUDA is OFF")
endif()

# Host code follows the written order of operations on every -march: no contraction into FMAs.
set(ZUDEDIV_HOST_WARNINGS -Wall -Wextra)
set(ZUDEDIV_HOST_FP -ffp-contract=off)

# The project's own compile options for a target of either backend (consumers choose their own).
function(zudediv_host_options target)
  target_compile_options(${target} PRIVATE ${ZUDEDIV_HOST_WARNINGS} ${ZUDEDIV_HOST_FP})
endfunction()

function(zudediv_cuda_options target)
  list(JOIN ZUDEDIV_HOST_FP "," host_fp)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=${host_fp}>
    $<$<COMPILE_LANGUAGE:CXX>:${ZUDEDIV_HOST_WARNINGS} ${ZUDEDIV_HOST_FP}>)
  if(ZUDEDIV_DLTO)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:-dlto>)
  endif()
endfunction()

# zudediv_add_backend(backend sources...): the library zudediv_<backend>, exported as
# zudediv::<backend>, built from the module sources: host (the CPU device, the sources as C++) or
# cuda (nvcc, relocatable device code, device-linked by each program).
function(zudediv_add_backend backend)
  set(sources ${ARGN})
  if(backend STREQUAL "host")
    zudediv_cxx_sources(sources ${sources})
    set(runtime zudediv_cpudevice)
  else()
    # The static runtime, as nvcc and CMake link by default: a program then needs no libcudart.so
    # at run time, wherever the toolkit is (or is not) known to the loader.
    set(runtime CUDA::cudart_static)
  endif()
  set(library zudediv_${backend})
  add_library(${library} STATIC ${sources})
  add_library(zudediv::${backend} ALIAS ${library})
  target_include_directories(${library} PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
  target_link_libraries(${library} PUBLIC zudediv_values ${runtime})
  target_compile_features(${library} PUBLIC cxx_std_17)
  cmake_language(CALL zudediv_${backend}_options ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${backend} OUTPUT_NAME ${library})
  # Which runtime a program's zudediv headers are built against follows from the backend it links
  # (see zudediv_values); one target cannot link both.
  if(backend STREQUAL "cuda")
    set_target_properties(${library} PROPERTIES
      CUDA_SEPARABLE_COMPILATION ON
      INTERFACE_ZUDEDIV_CUDA_BACKEND ON
      ZUDEDIV_CUDA_ARCHITECTURES "${CMAKE_CUDA_ARCHITECTURES}"
      EXPORT_PROPERTIES ZUDEDIV_CUDA_ARCHITECTURES)
    target_compile_features(${library} PUBLIC cuda_std_17)
    if(ZUDEDIV_DLTO)
      # Device code compiled for link-time optimisation needs a device link that does it too.
      target_link_options(${library} INTERFACE $<DEVICE_LINK:-dlto>)
    endif()
  else()
    set_target_properties(${library} PROPERTIES INTERFACE_ZUDEDIV_CUDA_BACKEND OFF)
  endif()
  set_property(TARGET ${library} APPEND PROPERTY COMPATIBLE_INTERFACE_BOOL ZUDEDIV_CUDA_BACKEND)
endfunction()

# zudediv_add_executable(name backend sources...): a program of this project on one backend, with
# the project's compile options: the driver, the self-check runner, tests and benchmarks.
function(zudediv_add_executable name backend)
  cmake_language(CALL zudediv_${backend}_executable ${name} ${ARGN})
  cmake_language(CALL zudediv_${backend}_options ${name})
endfunction()
