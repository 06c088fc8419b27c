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

// Headers whose CUDA branch is for nvcc's device passes take their host path, which serves kernels
// here (they are host code): Eigen's would reach for half precision and the toolkit's headers.
#if !defined(EIGEN_NO_CUDA)
#define EIGEN_NO_CUDA 1
#endif

#include <cuda_runtime.h>

// The runtime brought zudediv's platform header with it; the source has not included a public
// zudediv header yet, so the internal ones still refuse to come first (common.h sets it again).
#undef ZUDEDIV_PUBLIC_HEADERS
