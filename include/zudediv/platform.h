// The one place that knows which backend is being compiled. Under nvcc it brings in the CUDA
// runtime; otherwise it brings in the CPU device and defines the execution-space keywords away.
// Modules reach it through common.h.
#pragma once

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#else
#include "zudediv/cpudevice/runtime.h"
// The CUDA execution-space keywords mean nothing to a host compiler. NOLINTBEGIN(bugprone-reserved-identifier)
#define __host__
#define __device__
#define __global__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace zudediv {
namespace platform {

#if defined(__CUDACC__)
/// True in the CUDA backend, false on the CPU device.
constexpr bool is_cuda = true;
/// Name of the backend, for banners and reports.
constexpr const char* backend_name = "CUDA";
#else
constexpr bool is_cuda = false;
constexpr const char* backend_name = "CPU device";
#endif

/// True while compiling code that runs on a GPU (never on the CPU device, whose kernels are host
/// code), so a function can pick its device path without preprocessor branches of its own.
__host__ __device__ constexpr bool on_gpu()
{
#if defined(__CUDA_ARCH__)
    return true;
#else
    return false;
#endif
}

/// a * b + c with one rounding on a GPU and two on the host (host code never contracts), for the
/// few formulas whose device form is fixed to fuse.
__host__ __device__ __forceinline__ float fma_on_gpu(float a, float b, float c)
{
#if defined(__CUDA_ARCH__)
    return __fmaf_rn(a, b, c);
#else
    const float product = a * b;
    return product + c;
#endif
}

}  // namespace platform
}  // namespace zudediv
