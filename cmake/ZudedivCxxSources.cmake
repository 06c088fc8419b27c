# zudediv_cxx_sources(out_var sources...): lets the host compiler build CUDA sources (.cu) as C++
# for the CPU device, while nvcc builds the very same files for a GPU. Installed with the package,
# so that consumers can build their own kernels both ways. Other sources are passed through.
#
# Each .cu source gets a .cpp wrapper in the build tree that includes it. Marking the .cu itself as
# C++ (the LANGUAGE source property) is no way out: that property belongs to the source file in its
# directory, for every target there, and the CUDA target that builds the same .cu in the same
# directory must keep it CUDA. Without CUDA enabled, CMake would silently drop the .cu instead.
# The wrapper is a file of its own, so its language is C++ for the target that lists it and for no
# other; diagnostics still name the .cu, which is what the compiler reads.
function(zudediv_cxx_sources out_var)
  set(wrappers)
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.cu$")
      list(APPEND wrappers "${src}")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    if(rel MATCHES "^\\.\\./")
      # Outside the project's tree: keep the wrapper inside the build tree, one folder per
      # source folder.
      get_filename_component(dir "${abs}" DIRECTORY)
      get_filename_component(name "${abs}" NAME)
      string(MD5 dir_hash "${dir}")
      string(SUBSTRING "${dir_hash}" 0 12 dir_hash)
      set(rel "external/${dir_hash}/${name}")
    endif()
    string(REGEX REPLACE "\\.cu$" ".cpp" rel "${rel}")
    set(wrapper "${PROJECT_BINARY_DIR}/cxx/${rel}")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT "#include \"${abs}\"\n" @ONLY)
    list(APPEND wrappers "${wrapper}")
  endforeach()
  set(${out_var} ${wrappers} PARENT_SCOPE)
endfunction()
