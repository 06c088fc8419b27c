// What a .cu source translated for the CPU device sees before its first line, as nvcc gives a CUDA
// source: the macros that mark CUDA compilation, so that headers shared with nvcc builds take
// their CUDA branches, and cuda_runtime.h without an include. __CUDA_ARCH__ stays undefined: the
// code is host code, and a header that tests it must take its host path.
#pragma once

#define ZUDEDIV_CPUDEVICE_CUDA_SOURCE 1
// NOLINTBEGIN(bugprone-reserved-identifier)
#if !defined(__CUDACC__)
#define __CUDACC__ 1
#endif
#if !defined(__NVCC__)
#define __NVCC__ 1
#endif
#define __CUDACC_VER_MAJOR__ 13
#define __CUDACC_VER_MINOR__ 0
#define __CUDACC_VER_BUILD__ 0
// NOLINTEND(bugprone-reserved-identifier)

#include <cuda_runtime.h>
