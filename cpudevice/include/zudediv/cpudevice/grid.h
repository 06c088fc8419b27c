// How the CPU device runs a kernel grid: zudediv::launch describes the launch with functions that
// run one GPU thread or a row of them, and the grid runner calls them for every (block, thread)
// with the built-in indices set.

// Internal to zudediv/launch.h and to the CPU device's own sources; checked at every inclusion
// (an include guard, not #pragma once), since a translated CUDA source has it already.
#if !defined(ZUDEDIV_PUBLIC_HEADERS) && !defined(ZUDEDIV_CPU_DEVICE_SOURCES)
#error "zudediv/cpudevice/grid.h is internal: include zudediv/launch.h, or zudediv/zudediv.h"
#endif
#ifndef ZUDEDIV_CPUDEVICE_GRID_H
#define ZUDEDIV_CPUDEVICE_GRID_H

#include "zudediv/cpudevice/runtime.h"

namespace zudediv {
namespace cpudevice {

/// Runs one GPU thread of a launch; ctx is the launch's own argument pack.
using thread_body = void (*)(void* ctx);

/// Runs GPU threads t, t + 1, ... up to end of a one-dimensional block on the calling thread,
/// setting each one's threadIdx.x before its call, and stops after a thread that leaves
/// *block_meets true (its block turned cooperative): returns that thread, or end. One call runs a
/// row of threads, so a launch pays at most one indirect call per GPU thread (the kernel's, where
/// the launch knows only its address) and none where the kernel's body is inlined into the row.
using thread_row = unsigned (*)(void* ctx, unsigned t, unsigned end, const bool* block_meets);

/// One launch of a kernel as the launch call describes it, and as the workers run it: its grid,
/// block, dynamic shared memory and stream, the kernel (whose address a fatal signal in it is
/// reported with), and how to run its GPU threads with its argument pack.
struct kernel_launch {
    dim3 grid;
    dim3 block;
    std::size_t shared_bytes = 0;
    cudaStream_t stream = nullptr;
    const void* kernel = nullptr;
    thread_body thread = nullptr;  // one GPU thread
    thread_row row = nullptr;      // optional: a row of threads of a one-dimensional block
    void* args = nullptr;          // the argument pack both take
    bool cooperative = false;      // cudaLaunchCooperativeKernel: every block at once, meeting the others
};

/// What a launch asks for besides its grid: dynamic shared memory, a stream, the kernel it runs
/// (which a fatal signal in it is reported with, and whose attributes it follows), and whether it
/// is cooperative (cudaLaunchCooperativeKernel: every block runs at once, and may meet the others).
struct launch_settings {
    std::size_t shared_bytes = 0;
    cudaStream_t stream = nullptr;
    const void* kernel = nullptr;
    bool cooperative = false;
};

/// Most dynamic shared memory a launch may ask for: 48 KiB, as on a GPU without an opt-in.
constexpr std::size_t max_dynamic_shared_bytes = std::size_t(48) << 10;

/// Most dynamic shared memory a kernel may opt in to with cudaFuncSetAttribute: 64 KiB, as on the
/// GPUs of compute capability 7.5 the device describes itself as.
constexpr std::size_t max_optin_shared_bytes = std::size_t(64) << 10;

/// Validates the launch as CUDA does (a live stream, else cudaErrorInvalidResourceHandle; at least
/// one block and one thread, at most 1024 threads per block, block extents 1024 x 1024 x 64, grid
/// extents 2^31-1 x 65535 x 65535, else cudaErrorInvalidConfiguration; at most
/// max_dynamic_shared_bytes, or what the kernel opted in to, else cudaErrorInvalidValue; for a
/// cooperative launch, no more blocks than fit on the device at once, else
/// cudaErrorCooperativeLaunchTooLarge), records a refusal as the calling
/// thread's last error and runs nothing; else runs every GPU thread of the grid exactly once before
/// returning. Each block runs on one worker thread, its threads one after another, each until it
/// finishes or reaches a meeting point (a barrier or warp intrinsic), where it waits as a fiber for
/// the threads it meets. A grid of few blocks whose threads reach no meeting point may share a
/// block's warps among workers. A GPU thread that throws, or a meeting point that cannot complete,
/// stops the grid as a fault stops a kernel on a GPU: waiting threads are unwound, GPU threads not
/// yet started are skipped, cudaErrorLaunchFailure (cudaErrorAssert for a failed assert in a
/// kernel) is recorded as the last error and kept by the
/// stream for its next synchronising call, and returned. No exception leaves the grid runner.
cudaError_t launch_kernel(const kernel_launch& launch);

/// launch_kernel for a kernel known only by a body that runs one GPU thread.
cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx, const launch_settings& settings = {});

/// Runs units [first, last) of a launch's work at once; units is how many the launch was cut into.
using range_body = void (*)(void* ctx, unsigned long long first, unsigned long long last, unsigned long long units);

/// Cuts a launch's work into units, once the configuration is known to be valid: given the
/// launch's GPU thread count and the number of workers the units will be spread over, returns how
/// many units there are.
using unit_plan = unsigned long long (*)(void* ctx, unsigned long long threads, unsigned workers);

/// Runs a launch whose GPU threads the caller runs itself, in an order of its own, as units of
/// work of the caller's cut (the built-in indices are not set): validates the launch as run_grid
/// does, asks plan for the unit count, and spreads the units over the pool in contiguous runs, one
/// run per unit while there are no more units than 8 per worker. A unit that throws fails the
/// launch as a faulting kernel does, as in run_grid.
cudaError_t run_launch_units(dim3 grid, dim3 block, unit_plan plan, range_body body, void* ctx);

/// Records error as the calling thread's last error for a launch that cannot start (no kernel),
/// runs nothing, and returns error.
cudaError_t refuse_launch(cudaError_t error);

}  // namespace cpudevice
}  // namespace zudediv

#endif  // ZUDEDIV_CPUDEVICE_GRID_H
