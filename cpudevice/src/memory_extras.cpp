// Managed memory, pitched allocations and 2D copies, the device's free memory, pointer attributes
// and stream-ordered allocation, on top of the device memory of runtime.cpp. Each uses the device,
// so a failed device answers each with its failure (cudaFreeAsync still frees, as cudaFree does).
#include "zudediv/cpudevice/controls.h"
#include "internal.h"

#include <cstdint>
#include <cstring>

using zudediv::cpudevice::record_failure;

namespace {

// Bytes a 2D region of height rows of width bytes, pitch apart, spans; false where it overflows.
bool span_of(std::size_t pitch, std::size_t width, std::size_t height, std::size_t* span)
{
    if (height == 0 || width == 0) {
        *span = 0;
        return true;
    }
    const std::size_t rows = height - 1;
    if (pitch != 0 && rows > (SIZE_MAX - width) / pitch) return false;
    *span = rows * pitch + width;
    return true;
}

// True when the 2D region at p lies inside one live device allocation.
bool region_on_device(const void* p, std::size_t span)
{
    return p != nullptr && zudediv::cpudevice::inside_device_allocation(p, span);
}

bool is_device_side(const void* p)
{
    zudediv::cpudevice::allocation_view view{};
    return zudediv::cpudevice::find_allocation(p, &view);
}

cudaError_t copy_2d(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                    std::size_t height, cudaMemcpyKind kind)
{
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return record_failure(cudaErrorInvalidMemcpyDirection);
    // Synchronous or not: a failed device copies nothing.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    cudaDeviceProp prop{};
    cudaGetDeviceProperties(&prop, 0);
    if (width > dpitch || width > spitch || dpitch > prop.memPitch || spitch > prop.memPitch) {
        return record_failure(cudaErrorInvalidPitchValue);
    }
    std::size_t dspan = 0, sspan = 0;
    if (!span_of(dpitch, width, height, &dspan) || !span_of(spitch, width, height, &sspan)) {
        return record_failure(cudaErrorInvalidValue);
    }
    if (dspan == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record_failure(cudaErrorInvalidValue);
    if (kind == cudaMemcpyDefault) {
        const bool d = is_device_side(dst), s = is_device_side(src);
        kind = d ? (s ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
                 : (s ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
    }
    const bool dst_on_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_on_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if ((dst_on_device && !region_on_device(dst, dspan)) || (src_on_device && !region_on_device(src, sspan))) {
        return record_failure(cudaErrorInvalidValue);
    }
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (std::size_t row = 0; row < height; ++row) std::memmove(d + row * dpitch, s + row * spitch, width);
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMallocManaged(void** p, std::size_t n, unsigned int flags)
{
    if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost) return record_failure(cudaErrorInvalidValue);
    return zudediv::cpudevice::allocate(p, n, zudediv::cpudevice::allocation_kind::managed);
}

cudaError_t cudaMallocPitch(void** p, std::size_t* pitch, std::size_t width, std::size_t height)
{
    if (p == nullptr || pitch == nullptr) return record_failure(cudaErrorInvalidValue);
    // Before the size checks, so that a failed device answers every request with its failure.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    constexpr std::size_t a = zudediv::cpudevice::pitch_alignment_bytes;
    if (width > SIZE_MAX - (a - 1)) return record_failure(cudaErrorMemoryAllocation);
    const std::size_t rounded = (width + a - 1) / a * a;
    if (rounded != 0 && height > SIZE_MAX / rounded) return record_failure(cudaErrorMemoryAllocation);
    const cudaError_t error = cudaMalloc(p, rounded * height);
    if (error == cudaSuccess) *pitch = rounded;
    return error;
}

cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind)
{
    return copy_2d(dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    return copy_2d(dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemset2D(void* p, std::size_t pitch, int value, std::size_t width, std::size_t height)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    if (width > pitch) return record_failure(cudaErrorInvalidPitchValue);
    std::size_t span = 0;
    if (!span_of(pitch, width, height, &span)) return record_failure(cudaErrorInvalidValue);
    if (span == 0) return cudaSuccess;
    if (!region_on_device(p, span)) return record_failure(cudaErrorInvalidValue);
    auto* d = static_cast<unsigned char*>(p);
    for (std::size_t row = 0; row < height; ++row) std::memset(d + row * pitch, value, width);
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total)
{
    if (free == nullptr || total == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    const std::size_t capacity = zudediv::cpudevice::capacity();
    const std::size_t used = zudediv::cpudevice::live_bytes();
    *total = capacity;
    *free = used < capacity ? capacity - used : 0;
    return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr)
{
    if (attributes == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    void* p = const_cast<void*>(ptr);
    cudaPointerAttributes a{cudaMemoryTypeUnregistered, -2, nullptr, p};
    zudediv::cpudevice::allocation_view view{};
    if (ptr != nullptr && zudediv::cpudevice::find_allocation(ptr, &view)) {
        const bool managed = view.kind == zudediv::cpudevice::allocation_kind::managed;
        a = cudaPointerAttributes{managed ? cudaMemoryTypeManaged : cudaMemoryTypeDevice, view.device, p,
                                  managed ? p : nullptr};
    } else if (ptr != nullptr && zudediv::cpudevice::inside_symbol(ptr, 0)) {
        int device = 0;
        cudaGetDevice(&device);
        const bool managed = zudediv::cpudevice::inside_managed_variable(ptr, 0);
        a = cudaPointerAttributes{managed ? cudaMemoryTypeManaged : cudaMemoryTypeDevice, device, p,
                                  managed ? p : nullptr};
    } else if (ptr != nullptr) {
        const int device = zudediv::cpudevice::page_locked_device(ptr);
        if (device >= 0) a = cudaPointerAttributes{cudaMemoryTypeHost, device, p, p};
    }
    *attributes = a;
    return cudaSuccess;
}

cudaError_t cudaMallocAsync(void** p, std::size_t n, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    return cudaMalloc(p, n);
}

cudaError_t cudaFreeAsync(void* p, cudaStream_t stream)
{
    if (!zudediv::cpudevice::stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    return cudaFree(p);
}
