// What the parts of the CPU device share among themselves and with nobody else.
#pragma once

#include "zudediv/cpudevice/grid.h"
#include "zudediv/cpudevice/runtime.h"

#include <cstdint>

namespace zudediv {
namespace cpudevice {

/// Records a failure as the calling host thread's last error (success records nothing).
void record_error(cudaError_t error);

/// The one way a kernel's failure (a GPU thread that faults or throws, a failed assert, a broken
/// meeting rule, a block that cannot get its fibers) leaves the launch: the device keeps the first
/// such error for every host thread and stream until cudaDeviceReset, as a GPU's context does, and
/// it is recorded as the calling thread's last error. Returns error.
cudaError_t fail_device(cudaError_t error);

/// The error a failed kernel left the device in, recorded as the calling thread's last error;
/// cudaSuccess (recording nothing) while the device is usable. Every call that uses the device
/// returns it before it does anything.
cudaError_t device_failure();

/// Clears the device's failure (cudaDeviceReset).
void clear_device_failure();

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

/// True while the calling thread runs units of a job of run_units.
bool running_units();

// Streams (streams.cpp).

/// True for the default stream and for streams that are live.
bool stream_is_live(cudaStream_t stream);

/// Destroys every stream and event (cudaDeviceReset).
void destroy_streams_and_events();

// Memory (runtime.cpp).

/// cudaMemcpy's checks and copy, for the synchronous and the asynchronous form.
cudaError_t copy_now(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind);

/// cudaMemset's checks and fill, likewise.
cudaError_t set_now(void* p, int value, std::size_t n);

/// What a device allocation is: cudaMalloc's (and cudaMallocPitch's, cudaMallocAsync's), or managed
/// memory.
enum class allocation_kind : unsigned char { plain, managed };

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

/// True when [p, p + bytes) lies inside one variable of device code made known by
/// cudaGetSymbolAddress, or inside the __managed__ variables (symbols.cpp): device memory that is
/// no allocation, never freed.
bool inside_symbol(const void* p, std::size_t bytes);

/// True when [p, p + bytes) lies inside the program's __managed__ variables.
bool inside_managed_variable(const void* p, std::size_t bytes);

/// Frees every allocation made while device was current.
void release_device_memory(int device);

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

// Blocks (block.cpp).

/// True when p lies in the dynamic shared memory of the block the calling thread runs.
bool in_dynamic_shared_memory(const void* p);

/// A number for the run of blocks the calling thread is in, new for each run (0 outside one).
std::uint64_t block_run_serial();

/// Marks the calling thread as one the CPU device started to run blocks on. No host code runs there,
/// so its thread-locals are blocks' shared memory or the library's; a thread that launches also holds
/// the host program's own, which the program may hand to a kernel as ordinary memory.
void mark_block_thread();

/// Starts and ends what own_shared_memory (atomics.h) remembers, with a run of blocks on the calling
/// thread: each run's shared memory is found again.
void begin_own_shared_run();
void end_own_shared_run();

// Fibers (block.cpp).

/// Bytes of stack each fiber gets from the next launch on (cudaLimitStackSize).
std::size_t fiber_stack_bytes();
void set_fiber_stack_bytes(std::size_t bytes);

}  // namespace cpudevice
}  // namespace zudediv
