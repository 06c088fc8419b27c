// The occupancy calculator, from the limits the device reports: each worker (a multiprocessor)
// runs one block at a time, so a block that may be launched occupies one, and none otherwise.
#include "internal.h"
#include "zudediv/cpudevice/kernel_calls.h"

namespace {

// Blocks of block_size threads with shared_bytes of dynamic shared memory that one multiprocessor
// of p runs at once.
int blocks_at_once(const cudaDeviceProp& p, const void* kernel, int block_size, std::size_t shared_bytes)
{
    if (block_size < 1 || block_size > p.maxThreadsPerBlock) return 0;
    if (shared_bytes > zudediv::cpudevice::dynamic_shared_limit(kernel)) return 0;
    const int warps = (block_size + p.warpSize - 1) / p.warpSize;
    const int by_threads = p.maxThreadsPerMultiProcessor / (warps * p.warpSize);
    int blocks = by_threads < p.maxBlocksPerMultiProcessor ? by_threads : p.maxBlocksPerMultiProcessor;
    if (shared_bytes > 0) {
        const std::size_t by_shared = p.sharedMemPerMultiprocessor / shared_bytes;
        if (by_shared < std::size_t(blocks)) blocks = int(by_shared);
    }
    return blocks;
}

bool known_flags(unsigned flags) { return (flags & ~cudaOccupancyDisableCachingOverride) == 0; }

// The properties of the calling thread's current device, which the calculators size blocks for.
cudaError_t current_device_properties(cudaDeviceProp& p)
{
    int device = 0;
    cudaGetDevice(&device);
    return cudaGetDeviceProperties(&p, device);
}

}  // namespace

namespace zudediv {
namespace cpudevice {

cudaError_t active_blocks_per_multiprocessor(int* blocks, const void* kernel, int block_size, std::size_t shared_bytes,
                                             unsigned int flags)
{
    if (blocks == nullptr || block_size < 1 || !known_flags(flags)) return record_failure(cudaErrorInvalidValue);
    if (kernel == nullptr) return record_failure(cudaErrorInvalidDeviceFunction);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    cudaDeviceProp p{};
    const cudaError_t error = current_device_properties(p);
    if (error != cudaSuccess) return error;
    *blocks = blocks_at_once(p, kernel, block_size, shared_bytes);
    return cudaSuccess;
}

cudaError_t potential_block_size(int* min_grid_size, int* block_size, const void* kernel, shared_bytes_of_block shared,
                                 const void* ctx, int block_size_limit, unsigned int flags)
{
    if (min_grid_size == nullptr || block_size == nullptr || block_size_limit < 0 || !known_flags(flags)) {
        return record_failure(cudaErrorInvalidValue);
    }
    if (kernel == nullptr) return record_failure(cudaErrorInvalidDeviceFunction);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    cudaDeviceProp p{};
    const cudaError_t error = current_device_properties(p);
    if (error != cudaSuccess) return error;
    const int most =
        block_size_limit > 0 && block_size_limit < p.maxThreadsPerBlock ? block_size_limit : p.maxThreadsPerBlock;
    // From the largest size down, in whole warps (the first step may be the limit itself): the first
    // size with the most threads at once wins, so ties go to the larger block.
    int best_threads = 0, best_size = 0, best_blocks = 0;
    for (int aligned = (most + p.warpSize - 1) / p.warpSize * p.warpSize; aligned > 0; aligned -= p.warpSize) {
        const int size = aligned < most ? aligned : most;
        const int blocks = blocks_at_once(p, kernel, size, shared(ctx, size));
        if (blocks * size > best_threads) {
            best_threads = blocks * size;
            best_size = size;
            best_blocks = blocks;
        }
        if (best_threads == p.maxThreadsPerMultiProcessor) break;
    }
    *block_size = best_size;
    *min_grid_size = best_blocks * p.multiProcessorCount;
    return cudaSuccess;
}

cudaError_t check_cooperative_grid(const void* kernel, dim3 grid, dim3 block, std::size_t shared_bytes)
{
    cudaDeviceProp p{};
    const cudaError_t error = current_device_properties(p);
    if (error != cudaSuccess) return error;
    const int per_block = int(block.x * block.y * block.z);  // checked below 1025 by the launch
    const std::uint64_t fit =
        std::uint64_t(blocks_at_once(p, kernel, per_block, shared_bytes)) * std::uint64_t(p.multiProcessorCount);
    const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y * grid.z;
    if (blocks > fit) return record_failure(cudaErrorCooperativeLaunchTooLarge);
    return cudaSuccess;
}

}  // namespace cpudevice
}  // namespace zudediv
