// What the parts of the CPU device share among themselves and with nobody else.
#pragma once

#include "zudediv/cpudevice/grid.h"
#include "zudediv/cpudevice/runtime.h"

#include <cstdint>

namespace zudediv {
namespace cpudevice {

/// Records a failure as the calling host thread's last error (success records nothing).
void record_error(cudaError_t error);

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

// Fibers (block.cpp).

/// Bytes of stack each fiber gets from the next launch on (cudaLimitStackSize).
std::size_t fiber_stack_bytes();
void set_fiber_stack_bytes(std::size_t bytes);

}  // namespace cpudevice
}  // namespace zudediv
