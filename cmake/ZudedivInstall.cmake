# What `cmake --install` puts under the prefix (CMake's default: /usr/local): the headers, both
# libraries and their programs, the CMake package (zudediv-config.cmake with the helpers it
# provides), pkg-config files for other builds, the licence, and the Python tools with their
# launchers in bin/.
include(CMakePackageConfigHelpers)

set(zudediv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zudediv)

# Two export sets, so that a consumer without the CUDA toolkit loads the CPU-device targets alone.
install(TARGETS zudediv_values zudediv_cpudevice zudediv_host zudediv-host zudediv-selfcheck-host
        EXPORT zudediv-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The source translator, which the package's helpers run at build time: a program, not a command.
install(TARGETS zudediv-cu-translate EXPORT zudediv-targets RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zudediv)
install(EXPORT zudediv-targets NAMESPACE zudediv:: DESTINATION ${zudediv_cmake_dir})
if(ZUDEDIV_WITH_CUDA)
  install(TARGETS zudediv_cuda zudediv-cuda zudediv-selfcheck-cuda
          EXPORT zudediv-cuda-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT zudediv-cuda-targets NAMESPACE zudediv:: DESTINATION ${zudediv_cmake_dir})
endif()

install(DIRECTORY include/zudediv cpudevice/include/zudediv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY cpudevice/cuda-include DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zudediv/cpudevice
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/zudediv/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zudediv)

get_property(ZUDEDIV_TRANSLATED_INCLUDES GLOBAL PROPERTY ZUDEDIV_TRANSLATED_INCLUDES)
configure_package_config_file(cmake/zudediv-config.cmake.in ${PROJECT_BINARY_DIR}/zudediv-config.cmake
                              INSTALL_DESTINATION ${zudediv_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zudediv-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zudediv-config.cmake ${PROJECT_BINARY_DIR}/zudediv-config-version.cmake
              cmake/ZudedivCxxSources.cmake cmake/ZudedivConsumer.cmake cmake/ZudedivFindCUDAToolkit.cmake
        DESTINATION ${zudediv_cmake_dir})

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zudediv)

# pkg-config files for builds without CMake: zudediv-values, zudediv-host and zudediv-cuda. A
# static package lists what its archives need (Boost.Context's archive, threads, libdl) in Libs;
# a shared one in Libs.private. zudediv-cuda names the architectures and the nvcc options that
# compile and device-link for them (variables cuda_architectures, nvcc_flags).
set(zudediv_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZUDEDIV_PC_PREFIX /${zudediv_pc_dir} /)
string(REGEX REPLACE "/$" "" ZUDEDIV_PC_PREFIX "${ZUDEDIV_PC_PREFIX}")
set(zudediv_pc_deps "-pthread")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND zudediv_pc_deps " -l${lib}")
endforeach()
if(BUILD_SHARED_LIBS)
  set(ZUDEDIV_PC_HOST_LIBS "-L\${libdir} -lzudediv_host -lzudediv_cpudevice")
  set(ZUDEDIV_PC_HOST_PRIVATE "-lboost_context ${zudediv_pc_deps}")
else()
  set(ZUDEDIV_PC_HOST_LIBS "-L\${libdir} -lzudediv_host -lzudediv_cpudevice ${ZUDEDIV_BOOST_CONTEXT_FILE} ${zudediv_pc_deps}")
  set(ZUDEDIV_PC_HOST_PRIVATE "")
endif()
set(ZUDEDIV_PC_CUDA_ARCHITECTURES "${ZUDEDIV_CUDA_ARCHITECTURES}")
set(ZUDEDIV_PC_NVCC_FLAGS "")
foreach(arch IN LISTS ZUDEDIV_CUDA_ARCHITECTURES)
  string(REGEX REPLACE "-(real|virtual)$" "" arch "${arch}")
  string(APPEND ZUDEDIV_PC_NVCC_FLAGS " -gencode=arch=compute_${arch},code=sm_${arch}")
endforeach()
string(STRIP "${ZUDEDIV_PC_NVCC_FLAGS}" ZUDEDIV_PC_NVCC_FLAGS)
list(JOIN CUDAToolkit_INCLUDE_DIRS " -I" ZUDEDIV_PC_CUDA_INCLUDES)
set(zudediv_pc_packages values host)
if(ZUDEDIV_WITH_CUDA)
  list(APPEND zudediv_pc_packages cuda)
endif()
foreach(pc IN LISTS zudediv_pc_packages)
  configure_file(cmake/zudediv-${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/zudediv-${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/zudediv-${pc}.pc DESTINATION ${zudediv_pc_dir})
endforeach()

# The Python tools, and one launcher each in bin/ that finds a Python 3 with what the tool needs.
set(zudediv_tools_dir ${CMAKE_INSTALL_DATADIR}/zudediv/tools)
install(PROGRAMS tools/ndarray.py tools/plot_random_fill.py DESTINATION ${zudediv_tools_dir})
file(RELATIVE_PATH ZUDEDIV_TOOLS_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${zudediv_tools_dir})
foreach(tool "ndarray;ndarray.py;numpy;python3-numpy"
             "plot-random-fill;plot_random_fill.py;numpy matplotlib;python3-numpy python3-matplotlib")
  list(GET tool 0 ZUDEDIV_TOOL_NAME)
  list(GET tool 1 ZUDEDIV_TOOL_SCRIPT)
  list(GET tool 2 ZUDEDIV_TOOL_MODULES)
  list(GET tool 3 ZUDEDIV_TOOL_PACKAGES)
  string(REPLACE " " ", " ZUDEDIV_TOOL_IMPORTS "${ZUDEDIV_TOOL_MODULES}")
  string(PREPEND ZUDEDIV_TOOL_IMPORTS "import ")
  set(launcher ${PROJECT_BINARY_DIR}/tools/zudediv-${ZUDEDIV_TOOL_NAME})
  configure_file(cmake/zudediv-tool.sh.in ${launcher} @ONLY)
  install(PROGRAMS ${launcher} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
