// What the parts of the CPU device share among themselves and with nobody else.
#pragma once

#include "zudediv/cpudevice/grid.h"
#include "zudediv/cpudevice/runtime.h"

#include <cstdint>

namespace zudediv {
namespace cpudevice {

/// Records a failure as the calling host thread's last error (success records nothing).
void record_error(cudaError_t error);

/// Thrown by a kernel's failed assert to stop its GPU thread; the launch fails with cudaErrorAssert.
struct kernel_assertion {};

/// Fails the launch whose GPU thread the calling thread runs (a plain launch), with error, even if
/// the kernel goes on or swallows what unwinds it; nothing outside such a launch.
void fail_running_launch(cudaError_t error);

/// The one writer of the built-in indices that kernels read.
class grid_runner {
public:
    static void set_extents(const dim3& grid, const dim3& block)
    {
        builtin_indices::grid_extent_ = grid;
        builtin_indices::block_extent_ = block;
    }
    static void set_block(const uint3& block) { builtin_indices::block_index_ = block; }
    static void set_thread(const uint3& thread) { builtin_indices::thread_index_ = thread; }
    // The calling OS thread's thread and block index, to write through without finding them again.
    static uint3* thread_slot() { return &builtin_indices::thread_index_; }
    static uint3* block_slot() { return &builtin_indices::block_index_; }
};

/// Checks a grid as CUDA does and counts its GPU threads into *threads; a bad grid records and
/// returns cudaErrorInvalidConfiguration (so does one past 2^64 threads, which would never finish).
cudaError_t check_grid(dim3 grid, dim3 block, std::uint64_t* threads);

/// Spreads units [0, units) over the worker pool in contiguous runs and calls body(ctx, first,
/// last, units) for each run, on the workers and the calling thread; returns when all have
/// returned. A run that throws marks the job failed: runs not yet started are skipped. Returns
/// false when a run threw. One job at a time runs on the pool.
bool run_units(std::uint64_t units, range_body body, void* ctx);

/// True while the calling thread runs units of a job of run_units or run_thread_ranges.
bool running_units();

// Streams (streams.cpp).

/// True for the default stream and for streams that are live.
bool stream_is_live(cudaStream_t stream);

/// Keeps a failure of work on stream for the next synchronising call on it.
void keep_stream_failure(cudaStream_t stream, cudaError_t error);

/// Takes the failure the calling thread's default stream keeps (cudaSuccess when none).
cudaError_t take_default_stream_failure();

// Memory (runtime.cpp).

/// cudaMemcpy's checks and copy; when the copy waits for the default stream, a failure the stream
/// keeps is returned (and recorded) instead, once.
cudaError_t copy_now(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind, bool waits_for_default_stream);

/// cudaMemset's checks and fill, likewise.
cudaError_t set_now(void* p, int value, std::size_t n, bool waits_for_default_stream);

/// What a device allocation is: cudaMalloc's (and cudaMallocPitch's, cudaMallocAsync's), managed
/// memory, or a variable of device code whose address was taken, which is never freed.
enum class allocation_kind : unsigned char { plain, managed, symbol };

/// cudaMalloc for an allocation of kind plain or managed.
cudaError_t allocate(void** p, std::size_t n, allocation_kind kind);

/// The live allocation that holds an address.
struct allocation_view {
    const void* start;
    std::size_t size;
    int device;
    allocation_kind kind;
};

/// Finds the live allocation that holds p; false when none does.
bool find_allocation(const void* p, allocation_view* out);

/// The device current when the page-locked host range holding p was allocated or registered, or
/// -1 when p is in none.
int page_locked_device(const void* p);

/// Frees every allocation made while device was current, variables of device code excepted.
void release_device_memory(int device);

/// Forgets every stream and event (cudaDeviceReset).
void release_streams_and_events();

/// The failure a live stream keeps, left kept (cudaSuccess when none).
cudaError_t kept_stream_failure(cudaStream_t stream);

/// Clears the flags of device and the device's cache preference (cudaDeviceReset).
void reset_device_flags(int device);

/// Forgets every kernel's attributes (cudaDeviceReset); the kernels stay known.
void reset_kernel_attributes();

/// Dynamic shared memory a launch of kernel may ask for: what it opted in to, at least
/// max_dynamic_shared_bytes.
std::size_t dynamic_shared_limit(const void* kernel);

/// Refuses a cooperative launch whose blocks cannot all run at once (recorded and returned).
cudaError_t check_cooperative_grid(const void* kernel, dim3 grid, dim3 block, std::size_t shared_bytes);

/// Runs blocks [0, blocks) of a cooperative launch, each on a thread of its own, all at once, with
/// the grid barrier among them; body(ctx, b, b + 1, blocks) runs block b. Returns false when a
/// block threw.
bool run_blocks_at_once(std::uint64_t blocks, range_body body, void* ctx);

// Fibers (block.cpp).

/// Bytes of stack each fiber gets from the next launch on (cudaLimitStackSize).
std::size_t fiber_stack_bytes();
void set_fiber_stack_bytes(std::size_t bytes);

}  // namespace cpudevice
}  // namespace zudediv
