// The one way zudediv launches a kernel, portable across both backends: a triple-chevron launch on
// the default stream under nvcc, the CPU device's worker pool otherwise. Users may launch their own
// kernels with it too.
#pragma once

#include "zudediv/platform.h"

#include <tuple>
#include <utility>

#if !defined(__CUDACC__)
#include "zudediv/cpudevice/grid.h"
#endif

namespace zudediv {

/// Launches kernel over grid x block on the default stream with no dynamic shared memory. Each
/// argument is converted to the kernel's parameter type, and every GPU thread gets its own copy.
/// A bad configuration is recorded as the last error (cudaErrorInvalidConfiguration) and runs
/// nothing. On the CPU device the launch returns when the grid has finished.
template <typename... Params, typename... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "launch: argument count differs from the kernel's");
#if defined(__CUDACC__)
    kernel<<<grid, block>>>(static_cast<Params>(std::forward<Args>(args))...);
#else
    struct launch_pack {
        void (*kernel)(Params...);
        std::tuple<Params...> params;
    };
    launch_pack pack{kernel, std::tuple<Params...>(static_cast<Params>(std::forward<Args>(args))...)};
    cpudevice::run_grid(
        grid, block,
        [](void* ctx) {
            launch_pack& p = *static_cast<launch_pack*>(ctx);
            std::tuple<Params...> own = p.params;  // parameters are per GPU thread, as on a GPU
            std::apply(p.kernel, std::move(own));
        },
        &pack);
#endif
}

/// This GPU thread's index in a one-dimensional grid, blockIdx.x * blockDim.x + threadIdx.x, in
/// 64 bits so that grid-stride loops near the 32-bit limits cannot overflow.
__device__ __forceinline__ long long grid_thread_index() { return (long long)blockIdx.x * blockDim.x + threadIdx.x; }

/// Number of GPU threads of a one-dimensional grid, blockDim.x * gridDim.x, in 64 bits.
__device__ __forceinline__ long long grid_thread_count() { return (long long)blockDim.x * gridDim.x; }

}  // namespace zudediv
