// Device attributes (read from the device's properties, so the two always agree), device flags,
// versions, cache preference and the profiler brackets. Flags, cache preference and the brackets
// belong to the device's context: a failed device answers them with its failure.
#include "internal.h"

#include <atomic>

using zudediv::cpudevice::record_failure;

namespace {

// Kept per device, as CUDA keeps them per device rather than per thread.
constexpr int most_devices = 64;
std::atomic<unsigned> device_flags[most_devices] = {};
std::atomic<int> device_cache_config{cudaFuncCachePreferNone};

// The rate clock() and clock64() count at: one tick a nanosecond.
constexpr int clock_rate_khz = 1000000;
constexpr int memory_clock_rate_khz = 1000000;

int clamp_to_int(std::size_t v) { return v > std::size_t(2147483647) ? 2147483647 : int(v); }

// The attribute's value in p, or false for an attribute this device does not know.
bool attribute_value(const cudaDeviceProp& p, cudaDeviceAttr attr, int* value)
{
    switch (attr) {
        case cudaDevAttrMaxThreadsPerBlock: *value = p.maxThreadsPerBlock; return true;
        case cudaDevAttrMaxBlockDimX: *value = p.maxThreadsDim[0]; return true;
        case cudaDevAttrMaxBlockDimY: *value = p.maxThreadsDim[1]; return true;
        case cudaDevAttrMaxBlockDimZ: *value = p.maxThreadsDim[2]; return true;
        case cudaDevAttrMaxGridDimX: *value = p.maxGridSize[0]; return true;
        case cudaDevAttrMaxGridDimY: *value = p.maxGridSize[1]; return true;
        case cudaDevAttrMaxGridDimZ: *value = p.maxGridSize[2]; return true;
        case cudaDevAttrMaxSharedMemoryPerBlock: *value = clamp_to_int(p.sharedMemPerBlock); return true;
        case cudaDevAttrTotalConstantMemory: *value = clamp_to_int(p.totalConstMem); return true;
        case cudaDevAttrWarpSize: *value = p.warpSize; return true;
        case cudaDevAttrMaxPitch: *value = clamp_to_int(p.memPitch); return true;
        case cudaDevAttrMaxRegistersPerBlock: *value = p.regsPerBlock; return true;
        case cudaDevAttrClockRate: *value = clock_rate_khz; return true;
        case cudaDevAttrTextureAlignment: *value = clamp_to_int(p.textureAlignment); return true;
        case cudaDevAttrGpuOverlap: *value = p.asyncEngineCount > 0 ? 1 : 0; return true;
        case cudaDevAttrMultiProcessorCount: *value = p.multiProcessorCount; return true;
        case cudaDevAttrKernelExecTimeout: *value = 0; return true;
        case cudaDevAttrIntegrated: *value = p.integrated; return true;
        case cudaDevAttrCanMapHostMemory: *value = p.canMapHostMemory; return true;
        case cudaDevAttrComputeMode: *value = 0; return true;  // the default mode: any process, any thread
        case cudaDevAttrConcurrentKernels: *value = p.concurrentKernels; return true;
        case cudaDevAttrEccEnabled: *value = p.ECCEnabled; return true;
        case cudaDevAttrPciBusId: *value = p.pciBusID; return true;
        case cudaDevAttrPciDeviceId: *value = p.pciDeviceID; return true;
        case cudaDevAttrMemoryClockRate: *value = memory_clock_rate_khz; return true;
        case cudaDevAttrGlobalMemoryBusWidth: *value = p.memoryBusWidth; return true;
        case cudaDevAttrL2CacheSize: *value = p.l2CacheSize; return true;
        case cudaDevAttrMaxThreadsPerMultiProcessor: *value = p.maxThreadsPerMultiProcessor; return true;
        case cudaDevAttrAsyncEngineCount: *value = p.asyncEngineCount; return true;
        case cudaDevAttrUnifiedAddressing: *value = p.unifiedAddressing; return true;
        case cudaDevAttrPciDomainId: *value = p.pciDomainID; return true;
        case cudaDevAttrTexturePitchAlignment: *value = clamp_to_int(p.texturePitchAlignment); return true;
        case cudaDevAttrComputeCapabilityMajor: *value = p.major; return true;
        case cudaDevAttrComputeCapabilityMinor: *value = p.minor; return true;
        case cudaDevAttrMaxSharedMemoryPerMultiprocessor:
            *value = clamp_to_int(p.sharedMemPerMultiprocessor);
            return true;
        case cudaDevAttrMaxRegistersPerMultiprocessor: *value = p.regsPerMultiprocessor; return true;
        case cudaDevAttrManagedMemory: *value = p.managedMemory; return true;
        case cudaDevAttrIsMultiGpuBoard: *value = p.isMultiGpuBoard; return true;
        case cudaDevAttrHostNativeAtomicSupported: *value = p.hostNativeAtomicSupported; return true;
        case cudaDevAttrPageableMemoryAccess: *value = p.pageableMemoryAccess; return true;
        case cudaDevAttrConcurrentManagedAccess: *value = p.concurrentManagedAccess; return true;
        case cudaDevAttrCooperativeLaunch: *value = p.cooperativeLaunch; return true;
        case cudaDevAttrMaxSharedMemoryPerBlockOptin: *value = clamp_to_int(p.sharedMemPerBlockOptin); return true;
        case cudaDevAttrMaxBlocksPerMultiprocessor: *value = p.maxBlocksPerMultiProcessor; return true;
        case cudaDevAttrMemoryPoolsSupported: *value = p.memoryPoolsSupported; return true;
    }
    return false;
}

}  // namespace

// A question about the device, not its context: it answers on a failed device, as
// cudaGetDeviceProperties does.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device)
{
    if (value == nullptr) return record_failure(cudaErrorInvalidValue);
    cudaDeviceProp p{};
    const cudaError_t error = cudaGetDeviceProperties(&p, device);
    if (error != cudaSuccess) return error;
    int v = 0;
    if (!attribute_value(p, attr, &v)) return record_failure(cudaErrorInvalidValue);
    *value = v;
    return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags)
{
    const unsigned schedule = flags & cudaDeviceScheduleMask;
    const unsigned known =
        cudaDeviceScheduleMask | cudaDeviceMapHost | cudaDeviceLmemResizeToMax | cudaDeviceSyncMemops;
    const bool one_schedule = schedule == cudaDeviceScheduleAuto || schedule == cudaDeviceScheduleSpin ||
                              schedule == cudaDeviceScheduleYield || schedule == cudaDeviceScheduleBlockingSync;
    if ((flags & ~known) != 0 || !one_schedule) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    int device = 0;
    cudaGetDevice(&device);
    if (device >= most_devices) return record_failure(cudaErrorInvalidDevice);
    device_flags[device].store(flags);
    return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags)
{
    if (flags == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    int device = 0;
    cudaGetDevice(&device);
    *flags = (device < most_devices ? device_flags[device].load() : 0u) | cudaDeviceMapHost;
    return cudaSuccess;
}

// Versions are constants of the build: a failed device changes neither.
cudaError_t cudaRuntimeGetVersion(int* version)
{
    if (version == nullptr) return record_failure(cudaErrorInvalidValue);
    *version = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version)
{
    if (version == nullptr) return record_failure(cudaErrorInvalidValue);
    *version = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaProfilerStart() { return zudediv::cpudevice::device_failure(); }

cudaError_t cudaProfilerStop() { return zudediv::cpudevice::device_failure(); }

cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config)
{
    if (config < cudaFuncCachePreferNone || config > cudaFuncCachePreferEqual)
        return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    device_cache_config.store(config);
    return cudaSuccess;
}

cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* config)
{
    if (config == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    *config = static_cast<cudaFuncCache>(device_cache_config.load());
    return cudaSuccess;
}

namespace zudediv {
namespace cpudevice {

void reset_device_flags(int device)
{
    if (device >= 0 && device < most_devices) device_flags[device].store(0);
    device_cache_config.store(cudaFuncCachePreferNone);
}

}  // namespace cpudevice
}  // namespace zudediv
