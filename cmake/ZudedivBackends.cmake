# How the two backends are set up: CUDA detection and architecture choice, the compile options of
# each backend, and one function each for a backend library and for a program on a backend.
include(CheckLanguage)
include(ZudedivFindCUDAToolkit)
include(ZudedivConsumer)
include(ZudedivCudaArchitectures)

set(ZUDEDIV_WITH_CUDA OFF)
if(NOT ZUDEDIV_CUDA STREQUAL "OFF")
  # A compiler that was not found is looked for again, so that a toolkit made visible since the
  # first configure is used.
  if(DEFINED CACHE{CMAKE_CUDA_COMPILER} AND NOT CMAKE_CUDA_COMPILER)
    unset(CMAKE_CUDA_COMPILER CACHE)
  endif()
  # CMake looks for nvcc on PATH only; the toolkit installs it in /usr/local/cuda/bin.
  if(NOT CMAKE_CUDA_COMPILER_LOADED)
    zudediv_cuda_compiler_off_path(zudediv_nvcc)
    if(zudediv_nvcc)
      message(STATUS "zudediv: nvcc is not on PATH; using ${zudediv_nvcc}")
      set(CMAKE_CUDA_COMPILER "${zudediv_nvcc}" CACHE FILEPATH "CUDA compiler")
    endif()
  endif()
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    zudediv_cuda_architectures_chosen(zudediv_archs_chosen)
    zudediv_default_cuda_architectures(zudediv_default_archs "${CMAKE_CUDA_COMPILER}")
    if(NOT zudediv_default_archs)
      message(FATAL_ERROR "zudediv: could not list the GPU architectures of ${CMAKE_CUDA_COMPILER} "
                          "(--list-gpu-code); name them with -DCMAKE_CUDA_ARCHITECTURES")
    endif()
    # Top level, the project's own default (before enable_language() records CMake's); inside
    # another project, only zudediv's targets get it.
    if(NOT zudediv_archs_chosen AND PROJECT_IS_TOP_LEVEL AND NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
      set(CMAKE_CUDA_ARCHITECTURES "${zudediv_default_archs}" CACHE STRING
          "CUDA architectures to build for (zudediv's default: one image per major architecture)")
    endif()
    enable_language(CUDA)
    set(ZUDEDIV_CUDA_ARCHITECTURES ${zudediv_default_archs})
    if(zudediv_archs_chosen)
      zudediv_resolve_cuda_architectures(ZUDEDIV_CUDA_ARCHITECTURES ${CMAKE_CUDA_ARCHITECTURES})
    endif()
    set(zudediv_sm ${ZUDEDIV_CUDA_ARCHITECTURES})
    list(TRANSFORM zudediv_sm REPLACE "^([0-9]+a?).*" "sm_\\1")
    list(JOIN zudediv_sm " " zudediv_sm)
    if(ZUDEDIV_CUDA_ARCHITECTURES STREQUAL zudediv_default_archs)
      message(STATUS "zudediv: CUDA device code for ${zudediv_sm} (the default: one binary image per "
                     "major architecture of this toolkit, for every GPU it supports; "
                     "-DCMAKE_CUDA_ARCHITECTURES=... or CUDAARCHS builds others)")
    else()
      message(STATUS "zudediv: CUDA device code for ${zudediv_sm} (as requested; "
                     "the default would be ${zudediv_default_archs})")
    endif()
    zudediv_find_cuda_toolkit(REQUIRED)
    set(CMAKE_CUDA_STANDARD 17)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    set(ZUDEDIV_WITH_CUDA ON)
  elseif(ZUDEDIV_CUDA STREQUAL "ON")
    message(FATAL_ERROR "zudediv: ZUDEDIV_CUDA=ON but no CUDA compiler was found: not on PATH, not "
                        "named by CMAKE_CUDA_COMPILER or CUDACXX, and not in CUDAToolkit_ROOT, "
                        "CUDA_PATH or /usr/local/cuda")
  else()
    message(STATUS "zudediv: no CUDA compiler found; building the CPU-device backend only")
    set_property(GLOBAL PROPERTY ZUDEDIV_CUDA_MISSING_REASON
                 "was not built: no CUDA compiler was found when zudediv was configured")
  endif()
else()
  set_property(GLOBAL PROPERTY ZUDEDIV_CUDA_MISSING_REASON "was not built: ZUDEDIV_CUDA is OFF")
endif()

# The CUDA architectures of the test binaries; empty: the library's. CI builds its many suites for
# fewer (the library and the programs it checks keep every image), which saves most of the time a
# device build takes.
set(ZUDEDIV_TEST_CUDA_ARCHITECTURES "" CACHE STRING "CUDA architectures of the test binaries (empty: the library's)")
# Extra nvcc flags of the CUDA test binaries. CI, which has no GPU to run them on, builds their host
# code unoptimised (-O0, which replaces the build type's): half the time, and the same proof that
# they compile and link.
set(ZUDEDIV_TEST_CUDA_FLAGS "" CACHE STRING "Extra nvcc flags of the CUDA test binaries")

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
# cuda (nvcc, relocatable device code). Static unless BUILD_SHARED_LIBS is on. The static CUDA
# library is device-linked by each program; the shared one is device-linked inside itself, as a
# shared library must be.
function(zudediv_add_backend backend)
  set(sources ${ARGN})
  if(backend STREQUAL "host")
    zudediv_cxx_sources(sources ${sources})
    set(runtime zudediv_cpudevice)
  else()
    # The toolkit's headers for the program's host files; no CUDA runtime library: CMake links the
    # one the program's CUDA_RUNTIME_LIBRARY names (static by default), so a program that asks for
    # the shared runtime gets that one alone. The CPU device's controls are no-ops here.
    set(runtime CUDA::toolkit)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/src/gpu_controls.cpp)
  endif()
  set(library zudediv_${backend})
  add_library(${library} ${sources})
  add_library(zudediv::${backend} ALIAS ${library})
  target_include_directories(${library} PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
  target_link_libraries(${library} PUBLIC zudediv_values ${runtime})
  target_compile_features(${library} PUBLIC cxx_std_17)
  cmake_language(CALL zudediv_${backend}_options ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${backend} OUTPUT_NAME ${library}
                        POSITION_INDEPENDENT_CODE ON VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  # Which runtime a program's zudediv headers are built against follows from the backend it links
  # (see platform.h); one target cannot link both.
  if(backend STREQUAL "cuda")
    target_compile_definitions(${library} PUBLIC ZUDEDIV_CUDA_RUNTIME)
    set_target_properties(${library} PROPERTIES
      CUDA_SEPARABLE_COMPILATION ON
      CUDA_ARCHITECTURES "${ZUDEDIV_CUDA_ARCHITECTURES}"
      INTERFACE_ZUDEDIV_CUDA_BACKEND ON
      ZUDEDIV_CUDA_ARCHITECTURES "${ZUDEDIV_CUDA_ARCHITECTURES}"
      EXPORT_PROPERTIES ZUDEDIV_CUDA_ARCHITECTURES)
    target_compile_features(${library} PUBLIC cuda_std_17)
    if(BUILD_SHARED_LIBS)
      # A shared library carries the runtime it links. The shared runtime by default, so that the
      # library, its programs and other libraries of a process (a Python extension, say) share
      # one; the programs zudediv_cuda_target() makes follow it.
      set(cudart Shared)
      if(DEFINED CMAKE_CUDA_RUNTIME_LIBRARY)
        set(cudart ${CMAKE_CUDA_RUNTIME_LIBRARY})
      endif()
      set_target_properties(${library} PROPERTIES CUDA_RUNTIME_LIBRARY ${cudart}
                            ZUDEDIV_CUDA_RUNTIME_LIBRARY ${cudart})
      set_property(TARGET ${library} APPEND PROPERTY EXPORT_PROPERTIES ZUDEDIV_CUDA_RUNTIME_LIBRARY)
    endif()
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
