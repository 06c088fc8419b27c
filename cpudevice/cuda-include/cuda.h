// The CUDA driver API is not part of the CPU device. This header gives CUDA_VERSION, for the version
// checks programs make, and refuses the driver calls programs reach first by name, so that a
// program that uses them fails to compile saying why.
#pragma once

#include "cuda_runtime_api.h"

/// The driver version this CPU device follows (13.0).
#define CUDA_VERSION 13000

namespace zudediv {
namespace cpudevice {
template <typename... Args>
constexpr bool driver_api_refused = false;
}  // namespace cpudevice
}  // namespace zudediv

// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZUDEDIV_REFUSE_DRIVER_CALL(name)                                                                        \
    template <typename... Args>                                                                                 \
    int name(Args&&...)                                                                                         \
    {                                                                                                           \
        static_assert(::zudediv::cpudevice::driver_api_refused<Args...>,                                        \
                      "zudediv CPU device: the CUDA driver API (" #name ") is not supported; use the runtime"); \
        return 0;                                                                                               \
    }
// NOLINTEND(bugprone-macro-parentheses)
ZUDEDIV_REFUSE_DRIVER_CALL(cuInit)
ZUDEDIV_REFUSE_DRIVER_CALL(cuDriverGetVersion)
ZUDEDIV_REFUSE_DRIVER_CALL(cuDeviceGet)
ZUDEDIV_REFUSE_DRIVER_CALL(cuDeviceGetCount)
ZUDEDIV_REFUSE_DRIVER_CALL(cuDeviceGetAttribute)
ZUDEDIV_REFUSE_DRIVER_CALL(cuCtxCreate)
ZUDEDIV_REFUSE_DRIVER_CALL(cuCtxGetCurrent)
ZUDEDIV_REFUSE_DRIVER_CALL(cuCtxSynchronize)
ZUDEDIV_REFUSE_DRIVER_CALL(cuModuleLoad)
ZUDEDIV_REFUSE_DRIVER_CALL(cuModuleLoadData)
ZUDEDIV_REFUSE_DRIVER_CALL(cuModuleGetFunction)
ZUDEDIV_REFUSE_DRIVER_CALL(cuLaunchKernel)
ZUDEDIV_REFUSE_DRIVER_CALL(cuMemAlloc)
ZUDEDIV_REFUSE_DRIVER_CALL(cuMemFree)
ZUDEDIV_REFUSE_DRIVER_CALL(cuMemcpyHtoD)
ZUDEDIV_REFUSE_DRIVER_CALL(cuMemcpyDtoH)
ZUDEDIV_REFUSE_DRIVER_CALL(cuGetErrorName)
ZUDEDIV_REFUSE_DRIVER_CALL(cuGetErrorString)
#undef ZUDEDIV_REFUSE_DRIVER_CALL
