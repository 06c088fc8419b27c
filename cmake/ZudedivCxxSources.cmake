# zudediv_cxx_sources(out_var sources...): lets the host compiler build CUDA sources (.cu) as C++
# for the CPU device, while nvcc builds the very same files for a GPU. Installed with the package,
# so that consumers can build their own kernels both ways. Other sources are passed through.
#
# Each .cu source is translated at build time by zudediv-cu-translate into a .cpp in the build
# tree: launches with <<<...>>> become the CPU device's launch, `extern __shared__ T name[];` the
# block's dynamic shared memory, and the file gets __CUDACC__ and cuda_runtime.h first, as nvcc gives them. #line
# directives keep the .cu's name and lines in every diagnostic. Headers the .cu includes with quotes
# from its own directory are translated into copies beside the .cpp (real programs launch from
# .cuh files); editing the .cu or any of them translates it again. A .cu with nothing to rewrite
# is included by its .cpp, as it stands.
#
# The .cpp is a file of its own, so its language is C++ for the target that lists it and for no
# other: marking the .cu itself as C++ (the LANGUAGE source property) would hold for every target
# of its directory, and the CUDA target that builds the same .cu must keep it CUDA.
include_guard(GLOBAL)

# Headers every translated source gets first: zudediv/cpudevice/cuda_source.h, which defines
# __CUDACC__ as nvcc does and includes cuda_runtime.h, where the CPU device has its CUDA-named
# headers (the installed package's config says whether it has them).
get_property(_zudediv_includes_known GLOBAL PROPERTY ZUDEDIV_TRANSLATED_INCLUDES SET)
if(NOT _zudediv_includes_known)
  set(_zudediv_includes "")
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../cpudevice/cuda-include/cuda_runtime.h")
    set(_zudediv_includes zudediv/cpudevice/cuda_source.h)
  endif()
  set_property(GLOBAL PROPERTY ZUDEDIV_TRANSLATED_INCLUDES "${_zudediv_includes}")
endif()

function(zudediv_cxx_sources out_var)
  if(NOT TARGET zudediv::cu-translate)
    message(FATAL_ERROR "zudediv: zudediv_cxx_sources() needs the source translator zudediv::cu-translate, "
                        "which this build of zudediv does not provide")
  endif()
  get_target_property(translator_imported zudediv::cu-translate IMPORTED)
  if(translator_imported)
    set(translator_depends "$<TARGET_FILE:zudediv::cu-translate>")
  else()
    get_target_property(translator_depends zudediv::cu-translate ALIASED_TARGET)
  endif()
  set(forced)
  get_property(includes GLOBAL PROPERTY ZUDEDIV_TRANSLATED_INCLUDES)
  foreach(header IN LISTS includes)
    list(APPEND forced --include ${header})
  endforeach()
  set(translated)
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.cu$")
      list(APPEND translated "${src}")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${abs}")
    if(rel MATCHES "^\\.\\./")
      # Outside this directory: one folder per source folder, inside the build tree.
      get_filename_component(dir "${abs}" DIRECTORY)
      get_filename_component(name "${abs}" NAME)
      string(MD5 dir_hash "${dir}")
      string(SUBSTRING "${dir_hash}" 0 12 dir_hash)
      set(rel "external/${dir_hash}/${name}")
    endif()
    string(REGEX REPLACE "\\.cu$" ".cpp" rel "${rel}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/zudediv-cxx/${rel}")
    # One rule per output in a directory, however many targets list the source.
    get_property(known DIRECTORY PROPERTY ZUDEDIV_TRANSLATED_OUTPUTS)
    if(NOT output IN_LIST known)
      set_property(DIRECTORY APPEND PROPERTY ZUDEDIV_TRANSLATED_OUTPUTS "${output}")
      file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
      # The depfile names absolute paths; say so, for consumers whose minimum CMake predates the policy.
      cmake_policy(PUSH)
      cmake_policy(SET CMP0116 NEW)
      add_custom_command(
        OUTPUT "${output}"
        COMMAND "$<TARGET_FILE:zudediv::cu-translate>" ${forced} --depfile "${output}.d" "${abs}" "${output}"
        DEPENDS "${abs}" ${translator_depends}
        DEPFILE "${output}.d"
        COMMENT "Translating ${src} for the CPU device"
        VERBATIM)
      cmake_policy(POP)
    endif()
    list(APPEND translated "${output}")
  endforeach()
  set(${out_var} ${translated} PARENT_SCOPE)
endfunction()
