# Which CUDA architectures the project builds for: its default, and CMake's special values resolved.
include_guard(GLOBAL)

# The architectures to build device code for when nobody chose any: one binary image per major
# architecture the toolkit supports, at that major's lowest minor (CUDA 13: 75;80;90;100;110;120).
# A device link of relocatable code keeps no PTX, so a GPU runs only a program that holds an image
# of its major (and a minor at or below its own); this list covers every GPU the toolkit supports.
# Empty where nvcc lists none. Suffixed targets (sm_90a, sm_100f) count as their number.
function(zudediv_default_cuda_architectures out_var nvcc)
  execute_process(COMMAND "${nvcc}" --list-gpu-code
                  OUTPUT_VARIABLE codes ERROR_QUIET RESULT_VARIABLE result)
  string(REGEX MATCHALL "sm_[0-9]+" codes "${codes}")
  list(TRANSFORM codes REPLACE "sm_" "")
  list(SORT codes COMPARE NATURAL)
  set(archs)
  set(majors)
  foreach(code IN LISTS codes)
    math(EXPR major "${code} / 10")
    if(NOT major IN_LIST majors)
      list(APPEND majors ${major})
      list(APPEND archs ${code})
    endif()
  endforeach()
  if(NOT result EQUAL 0)
    set(archs)
  endif()
  set(${out_var} ${archs} PARENT_SCOPE)
endfunction()

# The architecture numbers a CUDA_ARCHITECTURES value stands for, with CMake's special values
# (native, all, all-major) resolved: what the package records and the consumer helpers compare.
function(zudediv_resolve_cuda_architectures out_var)
  set(archs ${ARGN})
  if(archs STREQUAL "native")
    set(archs ${CMAKE_CUDA_ARCHITECTURES_NATIVE})
  elseif(archs STREQUAL "all")
    set(archs ${CMAKE_CUDA_ARCHITECTURES_ALL})
  elseif(archs STREQUAL "all-major")
    set(archs ${CMAKE_CUDA_ARCHITECTURES_ALL_MAJOR})
  endif()
  set(${out_var} ${archs} PARENT_SCOPE)
endfunction()

