// The runtime calls that take a kernel by its address, and their types: a kernel's attributes, the
// occupancy calculator's flags, and the untyped launches (a kernel cast to const void*). The typed
// forms, which know a kernel's parameters, come with cuda_runtime.h (kernel_functions.h).
//
// A kernel on the CPU device is a host function, and a launch must know its parameter types to
// read an argument array: the typed calls know them, and each makes the kernel known by its
// address, so that the untyped forms launch a kernel some typed call named before; one never named
// fails with cudaErrorInvalidDeviceFunction.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/kernel_calls.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cstddef>

/// What cudaFuncGetAttributes tells about a kernel. The CPU device does not compile kernels for a
/// GPU, so sizes it cannot know (static shared memory, registers, local memory) are 0.
struct cudaFuncAttributes {
    std::size_t sharedSizeBytes;
    std::size_t constSizeBytes;
    std::size_t localSizeBytes;
    int maxThreadsPerBlock;
    int numRegs;
    int ptxVersion;
    int binaryVersion;
    int cacheModeCA;
    int maxDynamicSharedSizeBytes;
    int preferredShmemCarveout;
};

/// What cudaFuncSetAttribute can set.
enum cudaFuncAttribute : int {
    cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
    cudaFuncAttributePreferredSharedMemoryCarveout = 9
};

/// Carveouts of cudaFuncAttributePreferredSharedMemoryCarveout, in percent of the most shared memory.
enum cudaSharedCarveout : int {
    cudaSharedmemCarveoutDefault = -1,
    cudaSharedmemCarveoutMaxL1 = 0,
    cudaSharedmemCarveoutMaxShared = 100
};

/// Flags of the occupancy calculator's WithFlags forms.
constexpr int cudaOccupancyDefault = 0x0;
constexpr int cudaOccupancyDisableCachingOverride = 0x1;

namespace zudediv {
namespace cpudevice {

struct launch_settings;

/// Launches a kernel whose address is known, with its arguments in an array, one pointer each.
using kernel_invoker = cudaError_t (*)(const void* kernel, dim3 grid, dim3 block, void** args,
                                       const launch_settings& settings);

/// Makes kernel known by its address with the invoker of its parameter types.
void register_kernel(const void* kernel, kernel_invoker invoke);

/// The invoker a typed call registered for kernel; null for a null or unknown kernel.
kernel_invoker known_invoker(const void* kernel);

/// The launch of cudaLaunchKernel and cudaLaunchCooperativeKernel, typed or not, through invoke. On
/// a failed device it returns the device's failure and runs nothing, as every call that uses the
/// device does; a null kernel or invoker fails with cudaErrorInvalidDeviceFunction (both recorded).
/// A kernel that fails while it runs is reported by the next synchronising call, not by this one,
/// as on a GPU.
cudaError_t launch_from_array_call(kernel_invoker invoke, const void* kernel, dim3 grid, dim3 block, void** args,
                                   const launch_settings& settings);

/// The cores of the calls below, on a kernel's address.
cudaError_t kernel_attributes(cudaFuncAttributes* attributes, const void* kernel);
cudaError_t set_kernel_attribute(const void* kernel, cudaFuncAttribute attribute, int value);
cudaError_t set_kernel_cache_config(const void* kernel, cudaFuncCache config);
cudaError_t active_blocks_per_multiprocessor(int* blocks, const void* kernel, int block_size, std::size_t shared_bytes,
                                             unsigned int flags);

/// Dynamic shared memory a block of block_size threads needs, for the block size search.
using shared_bytes_of_block = std::size_t (*)(const void* ctx, int block_size);
cudaError_t potential_block_size(int* min_grid_size, int* block_size, const void* kernel, shared_bytes_of_block shared,
                                 const void* ctx, int block_size_limit, unsigned int flags);

}  // namespace cpudevice
}  // namespace zudediv

/// cudaLaunchKernel of a kernel named before by a typed call: its arguments read from args, one
/// pointer per parameter; errors as the typed form's.
cudaError_t cudaLaunchKernel(const void* func, dim3 grid, dim3 block, void** args, std::size_t shared = 0,
                             cudaStream_t stream = nullptr);

/// cudaLaunchCooperativeKernel of a kernel named before by a typed call.
cudaError_t cudaLaunchCooperativeKernel(const void* func, dim3 grid, dim3 block, void** args, std::size_t shared = 0,
                                        cudaStream_t stream = nullptr);

/// The untyped forms of cudaFuncGetAttributes, cudaFuncSetAttribute and cudaFuncSetCacheConfig.
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* func);
cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attribute, int value);
cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache config);
