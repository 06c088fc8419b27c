// What the device knows of each kernel by its address: how to launch it from an argument array
// (for the untyped launch calls), the dynamic shared memory it opted in to, its carveout and cache
// preference.
#include "internal.h"
#include "zudediv/cpudevice/kernel_calls.h"

#include <map>
#include <mutex>

using zudediv::cpudevice::record_failure;

namespace {

struct kernel_record {
    zudediv::cpudevice::kernel_invoker invoke = nullptr;
    std::size_t max_dynamic_shared = zudediv::cpudevice::max_dynamic_shared_bytes;
    int carveout = cudaSharedmemCarveoutDefault;
    cudaFuncCache cache = cudaFuncCachePreferNone;
};

struct kernel_table {
    std::mutex lock;
    std::map<const void*, kernel_record> kernels;
};

kernel_table& kernels()
{
    // Never destroyed: a program's global objects may use it in their destructors at exit.
    static kernel_table* const table = new kernel_table;
    return *table;
}

// Changes the record of kernel (made if new) with change(record); a failed device changes nothing.
template <typename Change>
cudaError_t change_record(const void* kernel, Change change)
{
    if (kernel == nullptr) return record_failure(cudaErrorInvalidDeviceFunction);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    kernel_table& table = kernels();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        change(table.kernels[kernel]);
    } catch (...) {
        return record_failure(cudaErrorMemoryAllocation);
    }
    return cudaSuccess;
}

cudaError_t launch_untyped(const void* func, dim3 grid, dim3 block, void** args, std::size_t shared,
                           cudaStream_t stream, bool cooperative)
{
    zudediv::cpudevice::launch_settings settings;
    settings.shared_bytes = shared;
    settings.stream = stream;
    settings.cooperative = cooperative;
    return zudediv::cpudevice::launch_from_array_call(zudediv::cpudevice::known_invoker(func), func, grid, block, args,
                                                      settings);
}

}  // namespace

namespace zudediv {
namespace cpudevice {

void register_kernel(const void* kernel, kernel_invoker invoke)
{
    kernel_table& table = kernels();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        table.kernels[kernel].invoke = invoke;
    } catch (...) {
        // Left unknown: an untyped launch of it then fails as for a kernel never named.
    }
}

kernel_invoker known_invoker(const void* kernel)
{
    if (kernel == nullptr) return nullptr;
    kernel_table& table = kernels();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.kernels.find(kernel);
    return it != table.kernels.end() ? it->second.invoke : nullptr;
}

cudaError_t launch_from_array_call(kernel_invoker invoke, const void* kernel, dim3 grid, dim3 block, void** args,
                                   const launch_settings& settings)
{
    // Checked here, before the launch: the launch's own refusal on a failed device is the failure
    // itself, which must not pass for a kernel that failed while it ran.
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    if (kernel == nullptr || invoke == nullptr) return record_failure(cudaErrorInvalidDeviceFunction);
    const cudaError_t error = invoke(kernel, grid, block, args, settings);
    // The kernel ran and failed: recorded, and the device's from now on, for the next synchronising call.
    return error == cudaErrorLaunchFailure || error == cudaErrorAssert ? cudaSuccess : error;
}

cudaError_t kernel_attributes(cudaFuncAttributes* attributes, const void* kernel)
{
    if (attributes == nullptr) return record_failure(cudaErrorInvalidValue);
    if (kernel == nullptr) return record_failure(cudaErrorInvalidDeviceFunction);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    kernel_record r;
    {
        kernel_table& table = kernels();
        const std::lock_guard<std::mutex> guard(table.lock);
        const auto it = table.kernels.find(kernel);
        if (it != table.kernels.end()) r = it->second;
    }
    cudaFuncAttributes a{};
    a.maxThreadsPerBlock = 1024;
    a.ptxVersion = 75;
    a.binaryVersion = 75;
    a.maxDynamicSharedSizeBytes = int(r.max_dynamic_shared);
    a.preferredShmemCarveout = r.carveout;
    *attributes = a;
    return cudaSuccess;
}

cudaError_t set_kernel_attribute(const void* kernel, cudaFuncAttribute attribute, int value)
{
    switch (attribute) {
        case cudaFuncAttributeMaxDynamicSharedMemorySize:
            if (value < 0 || std::size_t(value) > max_optin_shared_bytes) return record_failure(cudaErrorInvalidValue);
            return change_record(kernel, [value](kernel_record& r) { r.max_dynamic_shared = std::size_t(value); });
        case cudaFuncAttributePreferredSharedMemoryCarveout:
            if (value < cudaSharedmemCarveoutDefault || value > cudaSharedmemCarveoutMaxShared) {
                return record_failure(cudaErrorInvalidValue);
            }
            return change_record(kernel, [value](kernel_record& r) { r.carveout = value; });
    }
    return record_failure(cudaErrorInvalidValue);
}

cudaError_t set_kernel_cache_config(const void* kernel, cudaFuncCache config)
{
    if (config < cudaFuncCachePreferNone || config > cudaFuncCachePreferEqual)
        return record_failure(cudaErrorInvalidValue);
    return change_record(kernel, [config](kernel_record& r) { r.cache = config; });
}

std::size_t dynamic_shared_limit(const void* kernel)
{
    kernel_table& table = kernels();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.kernels.find(kernel);
    return it != table.kernels.end() ? it->second.max_dynamic_shared : max_dynamic_shared_bytes;
}

void reset_kernel_attributes()
{
    kernel_table& table = kernels();
    const std::lock_guard<std::mutex> guard(table.lock);
    for (auto& entry : table.kernels) {
        const kernel_invoker invoke = entry.second.invoke;
        entry.second = kernel_record{};
        entry.second.invoke = invoke;
    }
}

}  // namespace cpudevice
}  // namespace zudediv

cudaError_t cudaLaunchKernel(const void* func, dim3 grid, dim3 block, void** args, std::size_t shared,
                             cudaStream_t stream)
{
    return launch_untyped(func, grid, block, args, shared, stream, false);
}

cudaError_t cudaLaunchCooperativeKernel(const void* func, dim3 grid, dim3 block, void** args, std::size_t shared,
                                        cudaStream_t stream)
{
    return launch_untyped(func, grid, block, args, shared, stream, true);
}

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* func)
{
    return zudediv::cpudevice::kernel_attributes(attributes, func);
}

cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attribute, int value)
{
    return zudediv::cpudevice::set_kernel_attribute(func, attribute, value);
}

cudaError_t cudaFuncSetCacheConfig(const void* func, cudaFuncCache config)
{
    return zudediv::cpudevice::set_kernel_cache_config(func, config);
}
