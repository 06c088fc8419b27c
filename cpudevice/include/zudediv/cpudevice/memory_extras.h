// Memory beyond plain allocations and copies: page-locked and registered host memory and its
// device view, managed memory, pitched allocations and 2D copies, the device's free memory,
// pointer attributes, stream-ordered allocation, and the copies to and from __constant__ and
// __device__ variables. Device memory and host memory are both the host's on the CPU device, so
// every device view of host memory is the host pointer itself (unified addressing).
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/memory_extras.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cstddef>

/// Flags of cudaHostAlloc.
constexpr int cudaHostAllocDefault = 0x00;
constexpr int cudaHostAllocPortable = 0x01;
constexpr int cudaHostAllocMapped = 0x02;
constexpr int cudaHostAllocWriteCombined = 0x04;

/// Flags of cudaHostRegister.
constexpr int cudaHostRegisterDefault = 0x00;
constexpr int cudaHostRegisterPortable = 0x01;
constexpr int cudaHostRegisterMapped = 0x02;
constexpr int cudaHostRegisterIoMemory = 0x04;
constexpr int cudaHostRegisterReadOnly = 0x08;

/// Flags of cudaMallocManaged.
constexpr int cudaMemAttachGlobal = 0x01;
constexpr int cudaMemAttachHost = 0x02;
constexpr int cudaMemAttachSingle = 0x04;

/// cudaMallocHost with flags (any combination of the cudaHostAlloc flags, else
/// cudaErrorInvalidValue); the memory is freed with cudaFreeHost and is always mapped.
cudaError_t cudaHostAlloc(void** p, std::size_t n, unsigned int flags);

/// Typed convenience form of cudaHostAlloc.
template <typename T>
inline cudaError_t cudaHostAlloc(T** p, std::size_t n, unsigned int flags)
{
    return cudaHostAlloc(reinterpret_cast<void**>(p), n, flags);
}

/// Registers [p, p + n) of host memory as page-locked, so that cudaHostGetDevicePointer and the
/// pointer attributes know it. A null p, zero n or an unknown flag fail with cudaErrorInvalidValue;
/// a range that overlaps a registered or cudaMallocHost range fails with
/// cudaErrorHostMemoryAlreadyRegistered.
cudaError_t cudaHostRegister(void* p, std::size_t n, unsigned int flags);

/// Ends the registration that starts at p; any other pointer fails with
/// cudaErrorHostMemoryNotRegistered.
cudaError_t cudaHostUnregister(void* p);

/// The device view of page-locked host memory (the pointer itself). flags must be 0 and p inside
/// memory of cudaMallocHost, cudaHostAlloc or cudaHostRegister; else cudaErrorInvalidValue.
cudaError_t cudaHostGetDevicePointer(void** device, void* host, unsigned int flags);

/// Typed convenience form of cudaHostGetDevicePointer.
template <typename T>
inline cudaError_t cudaHostGetDevicePointer(T** device, void* host, unsigned int flags)
{
    return cudaHostGetDevicePointer(reinterpret_cast<void**>(device), host, flags);
}

/// The flags page-locked host memory was allocated or registered with; p outside such memory fails
/// with cudaErrorInvalidValue.
cudaError_t cudaHostGetFlags(unsigned int* flags, void* host);

/// Allocates n bytes of managed memory, reachable from host code and kernels alike: device memory
/// as cudaMalloc gives it (the same capacity, freed by cudaFree), known as managed to the pointer
/// attributes. flags must be cudaMemAttachGlobal or cudaMemAttachHost, else cudaErrorInvalidValue.
cudaError_t cudaMallocManaged(void** p, std::size_t n, unsigned int flags = cudaMemAttachGlobal);

/// Typed convenience form of cudaMallocManaged.
template <typename T>
inline cudaError_t cudaMallocManaged(T** p, std::size_t n, unsigned int flags = cudaMemAttachGlobal)
{
    return cudaMallocManaged(reinterpret_cast<void**>(p), n, flags);
}

namespace zudediv {
namespace cpudevice {
/// Rows of a pitched allocation start a multiple of this many bytes apart, as cudaMallocPitch aligns them.
constexpr std::size_t pitch_alignment_bytes = 512;
}  // namespace cpudevice
}  // namespace zudediv

/// Allocates height rows of width bytes, each row starting *pitch bytes after the last (width
/// rounded up to 512 bytes); null p or pitch fail with cudaErrorInvalidValue, a size past the
/// device's capacity with cudaErrorMemoryAllocation. An empty allocation gives a null pointer.
cudaError_t cudaMallocPitch(void** p, std::size_t* pitch, std::size_t width, std::size_t height);

/// Typed convenience form of cudaMallocPitch.
template <typename T>
inline cudaError_t cudaMallocPitch(T** p, std::size_t* pitch, std::size_t width, std::size_t height)
{
    return cudaMallocPitch(reinterpret_cast<void**>(p), pitch, width, height);
}

/// Copies height rows of width bytes from rows spitch bytes apart to rows dpitch bytes apart.
/// A width above either pitch, or a pitch above the device's memPitch, fails with
/// cudaErrorInvalidPitchValue; a device side whose rows do not all lie in one live allocation
/// with cudaErrorInvalidValue; nothing is copied then. Waits for the default stream as cudaMemcpy.
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind);

/// cudaMemcpy2D as work on stream (it does not wait for the default stream).
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream = nullptr);

/// Sets height rows of width bytes, pitch bytes apart, to (unsigned char)value; checked as cudaMemcpy2D.
cudaError_t cudaMemset2D(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height);

/// The device memory not yet allocated and the device's capacity, in bytes. Null pointers fail
/// with cudaErrorInvalidValue.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);

/// Kinds of memory a pointer may point into.
enum cudaMemoryType : int {
    cudaMemoryTypeUnregistered = 0,
    cudaMemoryTypeHost = 1,
    cudaMemoryTypeDevice = 2,
    cudaMemoryTypeManaged = 3
};

/// What cudaPointerGetAttributes tells about a pointer.
struct cudaPointerAttributes {
    cudaMemoryType type;
    int device;           // where it was allocated or registered; -2 for unregistered memory
    void* devicePointer;  // the address kernels use, or null where they have none
    void* hostPointer;    // the address host code uses, or null where it has none
};

/// Describes ptr: device memory (also a __device__ variable whose address was taken with
/// cudaGetSymbolAddress) has no host pointer; managed and page-locked memory both; other memory is
/// unregistered, with its own address as host pointer. A null attributes fails with
/// cudaErrorInvalidValue.
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr);

/// cudaMalloc as work on stream; a stream that is not live fails with cudaErrorInvalidResourceHandle.
cudaError_t cudaMallocAsync(void** p, std::size_t n, cudaStream_t stream);

/// Typed convenience form of cudaMallocAsync.
template <typename T>
inline cudaError_t cudaMallocAsync(T** p, std::size_t n, cudaStream_t stream)
{
    return cudaMallocAsync(reinterpret_cast<void**>(p), n, stream);
}

/// cudaFree as work on stream; a stream that is not live fails with cudaErrorInvalidResourceHandle.
cudaError_t cudaFreeAsync(void* p, cudaStream_t stream);

namespace zudediv {
namespace cpudevice {

/// The checks and copy of the symbol copies: [offset, offset + n) must lie inside the symbol's
/// bytes (else cudaErrorInvalidValue), and the kind must be a device-side one for the symbol's side
/// (else cudaErrorInvalidMemcpyDirection). to_symbol: from other into the symbol.
cudaError_t copy_symbol(void* symbol, std::size_t symbol_bytes, void* other, std::size_t n, std::size_t offset,
                        cudaMemcpyKind kind, bool to_symbol, cudaStream_t stream);

/// The cores of cudaGetSymbolAddress and cudaGetSymbolSize, for a symbol of bytes bytes.
cudaError_t symbol_address(void** device, const void* symbol, std::size_t bytes);
cudaError_t symbol_size(std::size_t* size, std::size_t bytes);

/// Records error as the calling thread's last error and returns it.
cudaError_t record_failure(cudaError_t error);

/// Makes a __device__ or __constant__ variable known as device memory, so that copies and memsets
/// through its address are accepted as they are on a GPU. It is never freed, nor counted as an
/// allocation.
void register_symbol(const void* symbol, std::size_t bytes);

}  // namespace cpudevice
}  // namespace zudediv

/// Copies n bytes from src into symbol (a __constant__ or __device__ variable) at byte offset;
/// kind cudaMemcpyHostToDevice, cudaMemcpyDeviceToDevice or cudaMemcpyDefault. The CPU device
/// cannot tell a variable of device code from any other, so it accepts every variable.
template <typename T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t n, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice)
{
    return zudediv::cpudevice::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T),
                                           const_cast<void*>(src), n, offset, kind, true, nullptr);
}

/// Copies n bytes from symbol at byte offset into dst; kind cudaMemcpyDeviceToHost,
/// cudaMemcpyDeviceToDevice or cudaMemcpyDefault.
template <typename T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t n, std::size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost)
{
    return zudediv::cpudevice::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), dst, n,
                                           offset, kind, false, nullptr);
}

/// cudaMemcpyToSymbol as work on stream.
template <typename T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t n, std::size_t offset = 0,
                                           cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = nullptr)
{
    return zudediv::cpudevice::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T),
                                           const_cast<void*>(src), n, offset, kind, true, stream);
}

/// cudaMemcpyFromSymbol as work on stream.
template <typename T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t n, std::size_t offset = 0,
                                             cudaMemcpyKind kind = cudaMemcpyDeviceToHost,
                                             cudaStream_t stream = nullptr)
{
    return zudediv::cpudevice::copy_symbol(const_cast<void*>(static_cast<const void*>(&symbol)), sizeof(T), dst, n,
                                           offset, kind, false, stream);
}

/// The device address of symbol (its own address), from then on accepted as device memory. A null
/// device pointer fails with cudaErrorInvalidValue.
template <typename T>
inline cudaError_t cudaGetSymbolAddress(void** device, const T& symbol)
{
    return zudediv::cpudevice::symbol_address(device, static_cast<const void*>(&symbol), sizeof(T));
}

/// The size of symbol in bytes. A null size fails with cudaErrorInvalidValue.
template <typename T>
inline cudaError_t cudaGetSymbolSize(std::size_t* size, const T& symbol)
{
    (void)symbol;
    return zudediv::cpudevice::symbol_size(size, sizeof(T));
}
