# zudediv_cxx_sources(out_var sources...): lets the host compiler build CUDA sources (.cu) as C++
# for the CPU device, while nvcc builds the very same files for a GPU. Installed with the package,
# so that consumers can build their own kernels both ways.
# Each .cu source gets a .cpp wrapper in the build tree that includes it.
function(zudediv_cxx_sources out_var)
  set(wrappers)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    string(REGEX REPLACE "\\.cu$" ".cpp" rel "${rel}")
    set(wrapper "${PROJECT_BINARY_DIR}/cxx/${rel}")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#include \"${abs}\"\n" @ONLY)
    list(APPEND wrappers "${wrapper}")
  endforeach()
  set(${out_var} ${wrappers} PARENT_SCOPE)
endfunction()
