// The one way zudediv launches a kernel, portable across both backends: a triple-chevron launch on
// the default stream under nvcc, cudaLaunchKernel from a host compiler's file of a CUDA program,
// the CPU device's worker pool otherwise. Users may launch their own kernels with it too.
#pragma once

#include "zudediv/platform.h"

#include <tuple>
#include <utility>
#include <vector>

#if defined(ZUDEDIV_CPU_DEVICE)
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
#elif !defined(ZUDEDIV_CPU_DEVICE)
    // A host compiler's file of a CUDA program: the kernel is the host stub nvcc made for it.
    std::tuple<Params...> params(static_cast<Params>(std::forward<Args>(args))...);
    std::apply(
        [&](auto&... p) {
            void* argv[sizeof...(Params) + 1] = {static_cast<void*>(&p)..., nullptr};
            cudaLaunchKernel(reinterpret_cast<const void*>(kernel), grid, block, argv, 0, nullptr);
        },
        params);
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

/// The body of a grid-stride kernel, for kernels whose GPU thread i keeps a state of its own while
/// it walks elements j = i, i + S, ... below n (S = grid_thread_count()). Body provides
/// `using state = ...;`, `state begin(long long i) const`, `void step(state&, long long j) const`
/// and `void end(long long i, state&) const`, all __host__ __device__.
template <typename Body>
__device__ __forceinline__ void run_grid_stride(const Body& body, long long n)
{
    const long long i = grid_thread_index();
    const long long stride = grid_thread_count();
    typename Body::state state = body.begin(i);
    for (long long j = i; j < n; j += stride) body.step(state, j);
    body.end(i, state);
}

/// Launches kernel, a one-dimensional grid-stride kernel whose whole body is
/// `run_grid_stride(body, n)` with this body, as launch() does. Under nvcc that is the launch
/// itself. On the CPU device the body runs with the two loops exchanged: each worker keeps the
/// states of a run of consecutive threads and steps them element by element, so that consecutive
/// elements are touched one after another. Every thread still takes its own elements in its own
/// order, so the results are those of the kernel, bit for bit.
template <typename Body, typename... Params, typename... Args>
void launch_grid_stride(void (*kernel)(Params...), const Body& body, long long n, dim3 grid, dim3 block, Args&&... args)
{
#if !defined(ZUDEDIV_CPU_DEVICE)
    (void)body;
    (void)n;
    launch(kernel, grid, block, std::forward<Args>(args)...);
#else
    if (grid.y != 1 || grid.z != 1 || block.y != 1 || block.z != 1) {
        launch(kernel, grid, block, std::forward<Args>(args)...);
        return;
    }
    struct pack {
        const Body* body;
        long long n;
        long long stride;
    } p{&body, n, (long long)grid.x * block.x};
    cpudevice::run_thread_ranges(
        grid, block,
        [](void* ctx, unsigned long long first_thread, unsigned long long last_thread) {
            const pack& q = *static_cast<const pack*>(ctx);
            const long long first = (long long)first_thread;
            const long long count = (long long)(last_thread - first_thread);
            std::vector<typename Body::state> states;
            states.reserve(std::size_t(count));
            for (long long t = 0; t < count; ++t) states.push_back(q.body->begin(first + t));
            for (long long base = first; base < q.n; base += q.stride) {
                const long long run = q.n - base < count ? q.n - base : count;
                for (long long t = 0; t < run; ++t) q.body->step(states[std::size_t(t)], base + t);
            }
            for (long long t = 0; t < count; ++t) q.body->end(first + t, states[std::size_t(t)]);
        },
        &p);
#endif
}

}  // namespace zudediv
