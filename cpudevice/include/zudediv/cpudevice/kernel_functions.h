// The C++ forms of the runtime calls that take a kernel (kernel_calls.h has their untyped forms):
// cudaLaunchKernel and cudaLaunchCooperativeKernel with an argument array, a kernel's attributes
// and cache preference, and the occupancy calculator. Each makes the kernel it names known by its
// address, for the untyped launches.
#pragma once

#include "zudediv/launch.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zudediv {
namespace cpudevice {

// Reads each parameter from its slot of the argument array and launches.
template <typename... Params, std::size_t... I>
cudaError_t launch_from_array(void (*kernel)(Params...), dim3 grid, dim3 block, void** args,
                              const launch_settings& settings, std::index_sequence<I...>)
{
    return ::zudediv::detail::run_kernel(
        kernel, grid, block, settings,
        std::tuple<Params...>(*static_cast<std::remove_cv_t<std::remove_reference_t<Params>>*>(args[I])...));
}

template <typename... Params>
cudaError_t invoke_kernel(const void* kernel, dim3 grid, dim3 block, void** args, const launch_settings& settings)
{
    if (sizeof...(Params) != 0 && args == nullptr) return record_failure(cudaErrorInvalidValue);
    // The address came from a kernel of exactly these parameters (register_kernel's only callers).
    auto* typed = reinterpret_cast<void (*)(Params...)>(const_cast<void*>(kernel));
    return launch_from_array(typed, grid, block, args, settings, std::index_sequence_for<Params...>{});
}

/// The address of a kernel given to a typed call, made known on the way; other pointers as they are.
template <typename... Params>
const void* known_kernel(void (*kernel)(Params...))
{
    const void* address = reinterpret_cast<const void*>(kernel);
    if (address != nullptr) register_kernel(address, &invoke_kernel<Params...>);
    return address;
}
inline const void* known_kernel(const void* kernel) { return kernel; }

}  // namespace cpudevice
}  // namespace zudediv

/// Launches func over grid x block with dynamic shared memory and a stream, reading its arguments
/// from args (one pointer per parameter, in order), as func<<<grid, block, shared, stream>>> would;
/// errors as that launch's, except that a kernel that fails while it runs is reported by the next
/// synchronising call, not by this one, as on a GPU.
template <typename... Params>
cudaError_t cudaLaunchKernel(void (*func)(Params...), dim3 grid, dim3 block, void** args, std::size_t shared = 0,
                             cudaStream_t stream = nullptr)
{
    zudediv::cpudevice::launch_settings settings;
    settings.shared_bytes = shared;
    settings.stream = stream;
    return zudediv::cpudevice::launch_from_array_call(&zudediv::cpudevice::invoke_kernel<Params...>,
                                                      zudediv::cpudevice::known_kernel(func), grid, block, args,
                                                      settings);
}

/// A launch whose blocks all run at once, so that this_grid().sync() may join them: refused with
/// cudaErrorCooperativeLaunchTooLarge when the grid has more blocks than
/// cudaOccupancyMaxActiveBlocksPerMultiprocessor times the multiprocessor count; otherwise as
/// cudaLaunchKernel.
template <typename... Params>
cudaError_t cudaLaunchCooperativeKernel(void (*func)(Params...), dim3 grid, dim3 block, void** args,
                                        std::size_t shared = 0, cudaStream_t stream = nullptr)
{
    zudediv::cpudevice::launch_settings settings;
    settings.shared_bytes = shared;
    settings.stream = stream;
    settings.cooperative = true;
    return zudediv::cpudevice::launch_from_array_call(&zudediv::cpudevice::invoke_kernel<Params...>,
                                                      zudediv::cpudevice::known_kernel(func), grid, block, args,
                                                      settings);
}

/// The kernel's attributes: maxThreadsPerBlock 1024, ptxVersion and binaryVersion 75, the dynamic
/// shared memory it may ask for and its preferred carveout. A null attributes fails with
/// cudaErrorInvalidValue, a null func with cudaErrorInvalidDeviceFunction.
template <typename T>
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, T* func)
{
    return zudediv::cpudevice::kernel_attributes(attributes, zudediv::cpudevice::known_kernel(func));
}

/// Sets cudaFuncAttributeMaxDynamicSharedMemorySize (0 to 64 KiB: the dynamic shared memory the
/// kernel's launches may ask for) or cudaFuncAttributePreferredSharedMemoryCarveout (-1 to 100,
/// kept with no effect). Another attribute or a value out of range fails with
/// cudaErrorInvalidValue, a null func with cudaErrorInvalidDeviceFunction.
template <typename T>
cudaError_t cudaFuncSetAttribute(T* func, cudaFuncAttribute attribute, int value)
{
    return zudediv::cpudevice::set_kernel_attribute(zudediv::cpudevice::known_kernel(func), attribute, value);
}

/// Keeps the kernel's preference between shared memory and L1, with no effect; a value outside
/// cudaFuncCache fails with cudaErrorInvalidValue, a null func with cudaErrorInvalidDeviceFunction.
template <typename T>
cudaError_t cudaFuncSetCacheConfig(T* func, cudaFuncCache config)
{
    return zudediv::cpudevice::set_kernel_cache_config(zudediv::cpudevice::known_kernel(func), config);
}

/// Blocks of block_size threads, each with shared_bytes of dynamic shared memory, that one
/// multiprocessor runs at once: 1 where such a block may be launched (each worker runs one block at
/// a time), else 0. A block_size below 1, a null blocks or unknown flags fail with
/// cudaErrorInvalidValue, a null func with cudaErrorInvalidDeviceFunction.
template <typename T>
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, T func, int block_size, std::size_t shared_bytes)
{
    return zudediv::cpudevice::active_blocks_per_multiprocessor(blocks, zudediv::cpudevice::known_kernel(func),
                                                                block_size, shared_bytes, cudaOccupancyDefault);
}

/// As cudaOccupancyMaxActiveBlocksPerMultiprocessor, with flags.
template <typename T>
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, T func, int block_size,
                                                                   std::size_t shared_bytes, unsigned int flags)
{
    return zudediv::cpudevice::active_blocks_per_multiprocessor(blocks, zudediv::cpudevice::known_kernel(func),
                                                                block_size, shared_bytes, flags);
}

namespace zudediv {
namespace cpudevice {
inline std::size_t fixed_shared_bytes(const void* ctx, int) { return *static_cast<const std::size_t*>(ctx); }

template <typename F>
std::size_t shared_bytes_from(const void* ctx, int block_size)
{
    return static_cast<std::size_t>((*static_cast<const F*>(ctx))(block_size));
}
}  // namespace cpudevice
}  // namespace zudediv

/// The block size with the most threads running at once per multiprocessor (the largest launchable
/// one up to block_size_limit, 0 for no limit beyond 1024), and the fewest blocks that fill the
/// device with it. Null outputs fail with cudaErrorInvalidValue, a null func with
/// cudaErrorInvalidDeviceFunction.
template <typename T>
cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, T func,
                                               std::size_t shared_bytes = 0, int block_size_limit = 0)
{
    return zudediv::cpudevice::potential_block_size(min_grid_size, block_size, zudediv::cpudevice::known_kernel(func),
                                                    zudediv::cpudevice::fixed_shared_bytes, &shared_bytes,
                                                    block_size_limit, cudaOccupancyDefault);
}

/// As cudaOccupancyMaxPotentialBlockSize, with flags.
template <typename T>
cudaError_t cudaOccupancyMaxPotentialBlockSizeWithFlags(int* min_grid_size, int* block_size, T func,
                                                        std::size_t shared_bytes = 0, int block_size_limit = 0,
                                                        unsigned int flags = cudaOccupancyDefault)
{
    return zudediv::cpudevice::potential_block_size(min_grid_size, block_size, zudediv::cpudevice::known_kernel(func),
                                                    zudediv::cpudevice::fixed_shared_bytes, &shared_bytes,
                                                    block_size_limit, flags);
}

/// As cudaOccupancyMaxPotentialBlockSize, with the dynamic shared memory a function of the block
/// size (shared_of(block_size) gives the bytes).
template <typename F, typename T>
cudaError_t cudaOccupancyMaxPotentialBlockSizeVariableSMem(int* min_grid_size, int* block_size, T func, F shared_of,
                                                           int block_size_limit = 0)
{
    return zudediv::cpudevice::potential_block_size(min_grid_size, block_size, zudediv::cpudevice::known_kernel(func),
                                                    zudediv::cpudevice::shared_bytes_from<F>, &shared_of,
                                                    block_size_limit, cudaOccupancyDefault);
}
