// The device-wide runtime calls ordinary CUDA programs make besides memory and launches: error
// names, device attributes, flags, reset, versions, cache preferences, host functions on streams,
// the profiler brackets; and the grid barrier of cooperative launches.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/device_extras.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

/// The runtime version this CPU device follows (13.0), as 1000 * major + 10 * minor; the value
/// cudaRuntimeGetVersion and cudaDriverGetVersion report.
#define CUDART_VERSION 13000

/// The enumerator's name of an error code ("cudaErrorInvalidValue"); "cudaErrorUnknown" for a
/// value that is no error code of the runtime.
const char* cudaGetErrorName(cudaError_t error);

/// What cudaDeviceGetAttribute can tell, with CUDA's names and values.
enum cudaDeviceAttr : int {
    cudaDevAttrMaxThreadsPerBlock = 1,
    cudaDevAttrMaxBlockDimX = 2,
    cudaDevAttrMaxBlockDimY = 3,
    cudaDevAttrMaxBlockDimZ = 4,
    cudaDevAttrMaxGridDimX = 5,
    cudaDevAttrMaxGridDimY = 6,
    cudaDevAttrMaxGridDimZ = 7,
    cudaDevAttrMaxSharedMemoryPerBlock = 8,
    cudaDevAttrTotalConstantMemory = 9,
    cudaDevAttrWarpSize = 10,
    cudaDevAttrMaxPitch = 11,
    cudaDevAttrMaxRegistersPerBlock = 12,
    cudaDevAttrClockRate = 13,
    cudaDevAttrTextureAlignment = 14,
    cudaDevAttrGpuOverlap = 15,
    cudaDevAttrMultiProcessorCount = 16,
    cudaDevAttrKernelExecTimeout = 17,
    cudaDevAttrIntegrated = 18,
    cudaDevAttrCanMapHostMemory = 19,
    cudaDevAttrComputeMode = 20,
    cudaDevAttrConcurrentKernels = 31,
    cudaDevAttrEccEnabled = 32,
    cudaDevAttrPciBusId = 33,
    cudaDevAttrPciDeviceId = 34,
    cudaDevAttrMemoryClockRate = 36,
    cudaDevAttrGlobalMemoryBusWidth = 37,
    cudaDevAttrL2CacheSize = 38,
    cudaDevAttrMaxThreadsPerMultiProcessor = 39,
    cudaDevAttrAsyncEngineCount = 40,
    cudaDevAttrUnifiedAddressing = 41,
    cudaDevAttrPciDomainId = 50,
    cudaDevAttrTexturePitchAlignment = 51,
    cudaDevAttrComputeCapabilityMajor = 75,
    cudaDevAttrComputeCapabilityMinor = 76,
    cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81,
    cudaDevAttrMaxRegistersPerMultiprocessor = 82,
    cudaDevAttrManagedMemory = 83,
    cudaDevAttrIsMultiGpuBoard = 84,
    cudaDevAttrHostNativeAtomicSupported = 86,
    cudaDevAttrPageableMemoryAccess = 88,
    cudaDevAttrConcurrentManagedAccess = 89,
    cudaDevAttrCooperativeLaunch = 95,
    cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,
    cudaDevAttrMaxBlocksPerMultiprocessor = 106,
    cudaDevAttrMemoryPoolsSupported = 115
};

/// The attribute's value for device, the same value cudaGetDeviceProperties gives in the field of
/// that meaning. Attributes without a field: a 1 GHz clock (the rate clock64() counts at), a memory
/// clock and the default compute mode. Fails with cudaErrorInvalidValue for a null value or an
/// attribute not listed, cudaErrorInvalidDevice for an invalid ordinal.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);

/// Flags of cudaSetDeviceFlags: one scheduling choice, mapped host memory, local memory kept.
constexpr int cudaDeviceScheduleAuto = 0x00;
constexpr int cudaDeviceScheduleSpin = 0x01;
constexpr int cudaDeviceScheduleYield = 0x02;
constexpr int cudaDeviceScheduleBlockingSync = 0x04;
constexpr int cudaDeviceBlockingSync = 0x04;
constexpr int cudaDeviceScheduleMask = 0x07;
constexpr int cudaDeviceMapHost = 0x08;
constexpr int cudaDeviceLmemResizeToMax = 0x10;
constexpr int cudaDeviceSyncMemops = 0x80;
constexpr int cudaDeviceMask = 0xff;

/// Sets the current device's flags (work runs at once, so the choices change nothing). More than
/// one scheduling choice, or a bit outside cudaDeviceMask's flags, fails with cudaErrorInvalidValue.
cudaError_t cudaSetDeviceFlags(unsigned int flags);

/// The current device's flags: those last set, with cudaDeviceMapHost, which is always on (host
/// memory is device memory's neighbour). A null flags fails with cudaErrorInvalidValue.
cudaError_t cudaGetDeviceFlags(unsigned int* flags);

/// Releases what the current device holds for the process: its device memory (cudaMalloc,
/// cudaMallocManaged, cudaMallocPitch, cudaMallocAsync), every stream and event, the kernels'
/// attributes and the device flags. Pointers and handles from before are then invalid, as on a GPU.
cudaError_t cudaDeviceReset();

/// CUDART_VERSION (13000). A null version fails with cudaErrorInvalidValue.
cudaError_t cudaRuntimeGetVersion(int* version);

/// The driver version: the same as the runtime's. A null version fails with cudaErrorInvalidValue.
cudaError_t cudaDriverGetVersion(int* version);

/// Start and stop of a profiled region: nothing to profile, so both succeed.
cudaError_t cudaProfilerStart();
cudaError_t cudaProfilerStop();

/// Preferences between shared memory and L1 cache: kept and reported, with no effect.
enum cudaFuncCache : int {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3
};

/// Sets the device's preference; a value outside cudaFuncCache fails with cudaErrorInvalidValue.
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config);

/// The device's preference (cudaFuncCachePreferNone at start); null fails with cudaErrorInvalidValue.
cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* config);

/// The calling convention of host functions the runtime calls back: the platform's own.
#define CUDART_CB

/// A host function queued on a stream.
typedef void (*cudaHostFn_t)(void* user_data);

/// Runs fn(user_data) as work on stream: the work before it is done, so it runs at once, on the
/// calling thread, before the call returns. A stream that is not live fails with
/// cudaErrorInvalidResourceHandle, a null fn with cudaErrorInvalidValue; neither runs anything.
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* user_data);

/// A callback queued on a stream: the stream (null for the default stream's names), the failure
/// the stream keeps (cudaSuccess when none), and the caller's data.
typedef void (*cudaStreamCallback_t)(cudaStream_t stream, cudaError_t status, void* user_data);

/// As cudaLaunchHostFunc, the callback told the stream's kept failure without taking it; flags must
/// be 0 (else cudaErrorInvalidValue).
cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* user_data,
                                  unsigned int flags);

namespace zudediv {
namespace cpudevice {

/// The grid barrier of a cooperative launch (this_grid().sync()): waits until every thread of every
/// block of the grid has reached it, with the memory of each visible to all after it. In a grid
/// not launched with cudaLaunchCooperativeKernel, or where a block finishes while others wait, the
/// launch stops with cudaErrorLaunchFailure and says why, instead of hanging. In host code it
/// returns at once.
void grid_sync();

/// True while the calling thread runs a block of a cooperative launch (this_grid().is_valid()).
bool in_cooperative_grid();

}  // namespace cpudevice
}  // namespace zudediv
