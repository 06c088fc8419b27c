// The CPU device: a stand-in for the part of the CUDA runtime that zudediv uses, so that the same
// sources build with a host compiler and run their kernels on CPU worker threads.
//
// Device memory is host memory handed out and tracked here; the last error belongs to the calling
// host thread; kernels run through zudediv::launch on a worker pool. Shared memory, barriers and
// atomics are deliberately absent, so kernels that need them fail to compile instead of misbehaving.
#pragma once

#include <cstddef>
#include <cstdlib>

/// Status of a runtime call; zero means success. The other values are this CPU device's own.
enum cudaError {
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
    cudaErrorUnknown
};
typedef cudaError cudaError_t;

/// Direction of a cudaMemcpy.
enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3
};

/// Three unsigned components, the type of the built-in thread and block indices.
struct uint3 {
    unsigned int x, y, z;
};

/// Grid and block extents; unnamed components are 1.
struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

namespace zudediv {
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
/// allocation fails with cudaErrorInvalidDevicePointer and releases nothing.
cudaError_t cudaFree(void* p);

/// Copies n bytes. Each device-side pointer must lie in a live allocation with the whole range
/// inside it; otherwise the call fails with cudaErrorInvalidValue and copies nothing.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind);

/// Kernels run synchronously on the CPU device, so this only reports success.
cudaError_t cudaDeviceSynchronize();

/// Returns the calling thread's last error and resets it to cudaSuccess.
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

namespace zudediv {
namespace cpudevice {

/// True when [p, p + bytes) lies inside one live device allocation (bytes 0: p inside one).
bool inside_device_allocation(const void* p, std::size_t bytes);

}  // namespace cpudevice
}  // namespace zudediv
