# Helpers for programs that use zudediv, installed with the package and defined by the project
# itself (add_subdirectory or FetchContent consumers get them too):
#
#   zudediv_host_executable(name sources...)   a program on the CPU device: .cu sources built as C++
#   zudediv_host_target(target sources...)     the same for an existing target (a library, say)
#   zudediv_cuda_executable(name sources...)   a program on a GPU, device-linked with the library
#   zudediv_cuda_target(target [sources...])   the same for an existing target
#   zudediv_enable_cuda([OPTIONAL])            enable_language(CUDA), nvcc found off PATH too
#                                              (ZudedivFindCUDAToolkit.cmake)
#
# Both link their backend PUBLIC (the keyword form of target_link_libraries). A CUDA target that
# nobody gave architectures gets the library's (every major the toolkit supports, by default); one
# whose CUDA architectures the library was not built for is refused at configure time: such a device
# link succeeds and the kernels then fail to launch.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ZudedivCxxSources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZudedivFindCUDAToolkit.cmake)

function(zudediv_host_target target)
  zudediv_cxx_sources(sources ${ARGN})
  target_sources(${target} PRIVATE ${sources})
  target_link_libraries(${target} PUBLIC zudediv::host)
endfunction()

function(zudediv_host_executable name)
  add_executable(${name})
  zudediv_host_target(${name} ${ARGN})
endfunction()

function(zudediv_cuda_target target)
  # Enabled in this directory or a parent: zudediv enabling it for its own directory is not enough.
  if(NOT CMAKE_CUDA_COMPILER_LOADED)
    message(FATAL_ERROR "zudediv: ${target} is a CUDA target, but CUDA is not enabled here: call "
                        "enable_language(CUDA) (or list CUDA in project()) before zudediv_cuda_target()")
  endif()
  if(NOT TARGET zudediv::cuda)
    get_property(reason GLOBAL PROPERTY ZUDEDIV_CUDA_MISSING_REASON)
    message(FATAL_ERROR "zudediv: ${target} needs zudediv::cuda, which ${reason}")
  endif()
  zudediv_check_cuda_architectures(${target})
  zudediv_match_cuda_runtime(${target})
  target_sources(${target} PRIVATE ${ARGN})
  # The library's device code is relocatable: the program's own device link resolves it.
  set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON ZUDEDIV_CUDA_BACKEND ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    # Device-link even a target whose own sources are all host code.
    set_target_properties(${target} PROPERTIES CUDA_RESOLVE_DEVICE_SYMBOLS ON)
  endif()
  target_link_libraries(${target} PUBLIC zudediv::cuda)
endfunction()

function(zudediv_cuda_executable name)
  add_executable(${name})
  zudediv_cuda_target(${name} ${ARGN})
endfunction()

# A shared zudediv::cuda carries its CUDA runtime: a program links the same one, or two runtimes
# with state of their own would share the process. A static zudediv::cuda links none of its own:
# the program's CUDA_RUNTIME_LIBRARY (CMake's default: static) alone counts.
function(zudediv_match_cuda_runtime target)
  get_target_property(library_runtime zudediv::cuda ZUDEDIV_CUDA_RUNTIME_LIBRARY)
  if(NOT library_runtime)
    return()
  endif()
  get_target_property(target_runtime ${target} CUDA_RUNTIME_LIBRARY)
  if(NOT target_runtime)
    set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY ${library_runtime})
    return()
  endif()
  string(TOUPPER "${target_runtime}" target_upper)
  string(TOUPPER "${library_runtime}" library_upper)
  if(NOT target_upper STREQUAL library_upper)
    message(WARNING "zudediv: ${target} links the ${target_runtime} CUDA runtime, but the shared "
                    "zudediv::cuda carries the ${library_runtime} one: the process gets two runtimes. "
                    "Build one with the other's CMAKE_CUDA_RUNTIME_LIBRARY.")
  endif()
endfunction()

# Strips the -real/-virtual suffixes: what matters for the device link is which architectures
# have device code at all.
function(zudediv_cuda_architecture_numbers out_var)
  set(numbers ${ARGN})
  list(TRANSFORM numbers REPLACE "-(real|virtual)$" "")
  list(REMOVE_DUPLICATES numbers)
  set(${out_var} ${numbers} PARENT_SCOPE)
endfunction()

# Whether the user chose CUDA architectures (CMAKE_CUDA_ARCHITECTURES, CUDAARCHS, native, ...):
# not when CMAKE_CUDA_ARCHITECTURES is only the value CMake recorded by itself when CUDA was
# enabled (one image, the compiler's default). Sets out_var.
function(zudediv_cuda_architectures_chosen out_var)
  set(chosen FALSE)
  if(NOT "$ENV{CUDAARCHS}" STREQUAL "")
    set(chosen TRUE)
  elseif(DEFINED CMAKE_CUDA_ARCHITECTURES)
    get_property(help CACHE CMAKE_CUDA_ARCHITECTURES PROPERTY HELPSTRING)
    if(NOT help STREQUAL "CUDA architectures"
       OR NOT "${CMAKE_CUDA_ARCHITECTURES}" STREQUAL "$CACHE{CMAKE_CUDA_ARCHITECTURES}")
      set(chosen TRUE)
    endif()
  endif()
  set(${out_var} ${chosen} PARENT_SCOPE)
endfunction()

# A target without architectures of its own, or with only the ones CMake chose by itself, gets the
# library's; one with architectures the library lacks is refused.
function(zudediv_check_cuda_architectures target)
  get_target_property(library_archs zudediv::cuda ZUDEDIV_CUDA_ARCHITECTURES)
  get_target_property(target_archs ${target} CUDA_ARCHITECTURES)
  zudediv_cuda_architectures_chosen(chosen)
  if(NOT target_archs OR (NOT chosen AND "${target_archs}" STREQUAL "${CMAKE_CUDA_ARCHITECTURES}"))
    set_target_properties(${target} PROPERTIES CUDA_ARCHITECTURES "${library_archs}")
    return()
  endif()
  if(target_archs STREQUAL "native")
    set(target_archs ${CMAKE_CUDA_ARCHITECTURES_NATIVE})
  endif()
  zudediv_cuda_architecture_numbers(have ${library_archs})
  zudediv_cuda_architecture_numbers(want ${target_archs})
  set(missing)
  foreach(arch IN LISTS want)
    if(NOT arch IN_LIST have)
      list(APPEND missing ${arch})
    endif()
  endforeach()
  if(missing)
    set(library_list "${library_archs}")
    message(FATAL_ERROR
      "zudediv: ${target} builds device code for CUDA architectures \"${target_archs}\", but zudediv "
      "was built for \"${library_list}\" only (missing: ${missing}); its device link would succeed and "
      "its kernels would not run (\"no kernel image is available\"). Rebuild zudediv for your GPU "
      "first (configure it with -DCMAKE_CUDA_ARCHITECTURES=\"${missing}\" or native, or leave its "
      "default, which covers every major architecture), or build ${target} for \"${library_list}\".")
  endif()
endfunction()

# Whether target reaches zudediv::host through what it links, directly or through the libraries it
# links (their usage requirements, PRIVATE links of static libraries included). Sets out_var.
function(zudediv_links_host target out_var)
  set(pending ${target})
  set(seen)
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(links)
    if(current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links usage)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^zudediv(::|_)host$")
        set(found TRUE)
      elseif(TARGET "${item}")
        get_target_property(imported "${item}" IMPORTED)
        if(NOT imported)
          list(APPEND pending "${item}")
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Warns about every target that links zudediv::host, directly or through a library of its own, and
# lists a .cu source: no host compiler builds it, so CMake drops it (or hands it to nvcc, which
# cannot build CPU-device code). Runs once, at the end of the top-level directory, over every
# directory of the build.
function(zudediv_warn_unbuilt_cuda_sources)
  set(pending "${CMAKE_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cu$")
      list(FILTER sources EXCLUDE REGEX "^\\$<")
      if(NOT sources)
        continue()
      endif()
      zudediv_links_host(${target} links_host)
      if(NOT links_host)
        continue()
      endif()
      foreach(src IN LISTS sources)
        message(WARNING "zudediv: ${target} links zudediv::host and lists ${src}, which no host "
                        "compiler builds: CMake leaves it out (or gives it to nvcc, which cannot build "
                        "CPU-device code). Give it to zudediv_host_target(${target} ${src}) or "
                        "zudediv_host_executable() instead, which build it as C++.")
      endforeach()
    endforeach()
  endwhile()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zudediv_warn_unbuilt_cuda_sources)
