// The CPU device: a stand-in for the part of the CUDA runtime that zudediv and the kernels of its
// users reach first, so that the same sources build with a host compiler and run their kernels on
// CPU worker threads.
//
// Device memory is host memory handed out and tracked here. Errors are of two kinds, as on a GPU:
// a call's error (a bad argument, configuration or allocation) is the calling host thread's last
// error; a kernel that fails (a GPU thread that faults or throws, a broken meeting rule) leaves the
// device failed, and every call of every host thread that uses the device returns that error, on
// every stream, until cudaDeviceReset. Kernels run through zudediv::launch on a worker pool, the
// threads of a block as fibers that wait for each other at barriers and warp intrinsics. What is
// declared here and in the headers it includes (streams.h, block.h, warp.h, atomics.h) behaves as
// CUDA's runtime and device functions of the same names; what is not declared does not exist, so
// code that needs it fails to compile instead of misbehaving.
#pragma once
#define ZUDEDIV_CPUDEVICE_RUNTIME_H

#include <cstddef>
#include <cstdlib>

// uint3 and dim3, the types of the built-in indices, with the other vector types.
#include "zudediv/cpudevice/vector_types.h"

/// Status of a runtime call; zero means success. The other values are this CPU device's own. An int
/// underneath, so that any code a program casts to it (an unknown one too) is a value of the type.
enum cudaError : int {
    cudaSuccess = 0,
    cudaErrorInvalidValue,
    cudaErrorMemoryAllocation,
    cudaErrorInvalidConfiguration,
    cudaErrorInvalidDevice,
    cudaErrorInvalidDevicePointer,
    cudaErrorInvalidMemcpyDirection,
    cudaErrorNoDevice,
    cudaErrorInsufficientDriver,
    cudaErrorLaunchFailure,
    cudaErrorInvalidDeviceFunction,
    cudaErrorInvalidResourceHandle,
    cudaErrorUnsupportedLimit,
    cudaErrorNotSupported,
    cudaErrorInvalidSymbol,
    cudaErrorInvalidPitchValue,
    cudaErrorHostMemoryAlreadyRegistered,
    cudaErrorHostMemoryNotRegistered,
    cudaErrorCooperativeLaunchTooLarge,
    cudaErrorAssert,
    cudaErrorNotReady,  // never returned (stream work runs at once), but programs that poll name it
    cudaErrorUnknown
};
typedef cudaError cudaError_t;

/// Direction of a cudaMemcpy.
enum cudaMemcpyKind : int {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4  // each side is device memory when it lies in a live device allocation
};

namespace zudediv {
namespace detail {
template <typename Call, typename Params>
struct launch_pack;
}  // namespace detail
namespace cpudevice {

/// Built-in indices of the GPU thread being run. Only the grid runner sets them; kernels read them
/// through threadIdx, blockIdx, blockDim and gridDim, which name const views of this storage, so
/// that assigning one fails to compile, as it does under nvcc. The storage is inline thread-locals
/// with constant initialisers and the views are always inlined: every read, from kernels in any
/// translation unit, is a direct thread-local access with no initialisation call.
class builtin_indices {
public:
    __attribute__((always_inline)) static inline const uint3& thread_index() { return thread_index_; }
    __attribute__((always_inline)) static inline const uint3& block_index() { return block_index_; }
    __attribute__((always_inline)) static inline const dim3& block_extent() { return block_extent_; }
    __attribute__((always_inline)) static inline const dim3& grid_extent() { return grid_extent_; }

private:
    friend class grid_runner;  // the CPU device's grid runner, the only writer
    template <typename Call, typename Params>
    friend struct ::zudediv::detail::launch_pack;  // and its loop over a row of threads (launch.h)
    static inline thread_local uint3 thread_index_ = {0, 0, 0};
    static inline thread_local uint3 block_index_ = {0, 0, 0};
    static inline thread_local dim3 block_extent_ = dim3(1, 1, 1);
    static inline thread_local dim3 grid_extent_ = dim3(1, 1, 1);
};

}  // namespace cpudevice
}  // namespace zudediv

// Read-only, as on a GPU: const lvalues of the CUDA types, usable as values and as threadIdx.x.
#define threadIdx (::zudediv::cpudevice::builtin_indices::thread_index())
#define blockIdx (::zudediv::cpudevice::builtin_indices::block_index())
#define blockDim (::zudediv::cpudevice::builtin_indices::block_extent())
#define gridDim (::zudediv::cpudevice::builtin_indices::grid_extent())

/// Allocates n bytes of device memory (256-byte aligned). Zero bytes give a null pointer and success.
/// Fails with cudaErrorMemoryAllocation beyond the device capacity, cudaErrorInvalidValue for a null p.
cudaError_t cudaMalloc(void** p, std::size_t n);

/// Typed convenience form of cudaMalloc, as user code writes it.
template <typename T>
inline cudaError_t cudaMalloc(T** p, std::size_t n)
{
    return cudaMalloc(reinterpret_cast<void**>(p), n);
}

/// Releases a device allocation; null is a no-op. A pointer that is not the start of a live
/// allocation fails with cudaErrorInvalidDevicePointer and releases nothing. On a failed device it
/// still releases the allocation, and returns the device's error.
cudaError_t cudaFree(void* p);

/// Copies n bytes. Each device-side pointer must lie in a live allocation with the whole range
/// inside it; otherwise the call fails with cudaErrorInvalidValue and copies nothing. Like every
/// call that uses the device, it returns (and records) the device's error, and copies nothing,
/// once a kernel has failed.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind);

/// Sets n bytes of device memory to (unsigned char)value; the range must lie inside one live
/// allocation (else cudaErrorInvalidValue). Fails on a failed device as cudaMemcpy does.
cudaError_t cudaMemset(void* p, int value, std::size_t n);

/// Allocates n bytes of page-locked host memory: on the CPU device, ordinary host memory aligned to
/// a page. Zero bytes give a null pointer and success; a null p fails with cudaErrorInvalidValue.
cudaError_t cudaMallocHost(void** p, std::size_t n);

/// Typed convenience form of cudaMallocHost.
template <typename T>
inline cudaError_t cudaMallocHost(T** p, std::size_t n)
{
    return cudaMallocHost(reinterpret_cast<void**>(p), n);
}

/// Releases memory from cudaMallocHost; null is a no-op; any other pointer fails with
/// cudaErrorInvalidValue and releases nothing. On a failed device as cudaFree.
cudaError_t cudaFreeHost(void* p);

/// Waits for all work of the device. Work runs before the call that issues it returns, so there is
/// nothing to wait for; the call returns (and records) the device's error once a kernel of any
/// host thread, on any stream, has failed: every time, until cudaDeviceReset.
cudaError_t cudaDeviceSynchronize();

/// Releases everything the device holds (every device allocation, cudaMallocHost block, stream and
/// event) and makes a failed device usable again: unlike a GPU, whose failed context only a new
/// process clears, so that a test suite can go on after a kernel it expected to fail. Limits and
/// the calling thread's last error stay. No other host thread may use the device meanwhile.
cudaError_t cudaDeviceReset();

/// Returns the calling thread's last error and resets it to cudaSuccess. A failed device stays
/// failed: the next call that uses it records its error again.
cudaError_t cudaGetLastError();

/// Returns the calling thread's last error without resetting it.
cudaError_t cudaPeekAtLastError();

/// A short English description of an error code.
const char* cudaGetErrorString(cudaError_t error);

/// The calling thread's current device.
cudaError_t cudaGetDevice(int* device);

/// Makes device current for the calling thread; an invalid ordinal fails and changes nothing.
cudaError_t cudaSetDevice(int device);

/// Number of devices (one unless a test configured more).
cudaError_t cudaGetDeviceCount(int* count);

/// What cudaGetDeviceProperties tells about a device: the fields programs read first, with CUDA's
/// names and meanings. The CPU device describes itself in them (see cudaGetDeviceProperties).
struct cudaDeviceProp {
    char name[256];
    std::size_t totalGlobalMem;     // device memory capacity in bytes
    std::size_t sharedMemPerBlock;  // dynamic shared memory a launch may ask for
    std::size_t sharedMemPerBlockOptin;
    std::size_t sharedMemPerMultiprocessor;
    int regsPerBlock;
    int warpSize;
    std::size_t memPitch;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    std::size_t totalConstMem;
    int major;
    int minor;
    int multiProcessorCount;  // worker threads that run blocks
    int maxThreadsPerMultiProcessor;
    int maxBlocksPerMultiProcessor;
    int integrated;  // 1: device memory is host memory
    int canMapHostMemory;
    int concurrentKernels;
    int asyncEngineCount;
    int unifiedAddressing;
    int managedMemory;
    int concurrentManagedAccess;
    int pageableMemoryAccess;
    int hostNativeAtomicSupported;
    int cooperativeLaunch;
    int memoryPoolsSupported;
    int regsPerMultiprocessor;
    std::size_t textureAlignment;
    std::size_t texturePitchAlignment;
    int l2CacheSize;
    int memoryBusWidth;
    int ECCEnabled;
    int isMultiGpuBoard;
    int pciBusID;
    int pciDeviceID;
    int pciDomainID;
};

/// Describes device: "zudediv CPU device"; compute capability 7.5, the oldest that CUDA 13 builds for,
/// whose warp intrinsics and atomics the CPU device follows; totalGlobalMem is the device capacity;
/// 48 KiB of dynamic shared memory per block, 64 KiB with an opt-in; CUDA's block and grid limits;
/// one multiprocessor per worker thread, each running one block at a time; integrated, with
/// unified addressing, mapped host memory, managed memory and cooperative launches, no concurrent
/// kernels and no copy engines (work runs at once). An invalid ordinal fails with
/// cudaErrorInvalidDevice, a null prop with cudaErrorInvalidValue.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);

/// Limits of cudaDeviceSetLimit and cudaDeviceGetLimit.
enum cudaLimit : int { cudaLimitStackSize = 0, cudaLimitPrintfFifoSize = 1, cudaLimitMallocHeapSize = 2 };

/// cudaLimitStackSize sets the stack of every GPU thread that runs as a fiber (threads of a block
/// that meet at barriers or warp intrinsics, and the runner that runs the others): at least
/// zudediv::cpudevice::minimum_stack_bytes, because host code needs more stack than GPU code does;
/// a smaller request is raised to it. More than zudediv::cpudevice::maximum_stack_bytes fails with
/// cudaErrorInvalidValue and changes nothing. It applies from the next launch. The printf FIFO and malloc
/// heap sizes are kept and reported back but change nothing (kernels print and allocate as host
/// code). Other limits fail with cudaErrorUnsupportedLimit.
cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value);

/// The value of a limit (for the stack, the stack each fiber gets); a null value fails with
/// cudaErrorInvalidValue.
cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit);

namespace zudediv {
namespace cpudevice {

/// True when [p, p + bytes) lies inside one live device allocation (bytes 0: p inside one).
bool inside_device_allocation(const void* p, std::size_t bytes);

/// True while the calling thread runs GPU threads of a grid, that is, runs device code.
bool running_gpu_thread();

/// Releases an array buffer of trivially destructible elements: with free while the calling
/// thread runs GPU threads (a kernel's malloc, the device heap, which is the host's here), with
/// the host's operator delete[] otherwise (array new of such elements adds nothing to the block).
void release_array_buffer(void* p);

/// The least stack a GPU thread's fiber gets, whatever cudaLimitStackSize asks for.
constexpr std::size_t minimum_stack_bytes = std::size_t(64) << 10;

/// The most stack cudaLimitStackSize may ask for: a GPU gives a thread at most 512 KiB of local
/// memory, and host code (a sanitizer's frames above all) needs several times what GPU code does.
/// A block of 1024 waiting threads then reserves 16 GiB of address space, which is not committed.
constexpr std::size_t maximum_stack_bytes = std::size_t(16) << 20;

}  // namespace cpudevice
}  // namespace zudediv

// Streams and events, the rest of the runtime, then the device functions kernels call.
#include "zudediv/cpudevice/streams.h"
#include "zudediv/cpudevice/device_extras.h"
#include "zudediv/cpudevice/memory_extras.h"
#include "zudediv/cpudevice/kernel_calls.h"
#include "zudediv/cpudevice/block.h"
#include "zudediv/cpudevice/warp.h"
#include "zudediv/cpudevice/atomics.h"
