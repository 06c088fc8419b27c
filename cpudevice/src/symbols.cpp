// Copies to and from variables of device code (__constant__, __device__): on the CPU device they
// are variables of the program, read and written where they lie.
#include "internal.h"

#include <cstring>

namespace zudediv {
namespace cpudevice {

cudaError_t copy_symbol(void* symbol, std::size_t symbol_bytes, void* other, std::size_t n, std::size_t offset,
                        cudaMemcpyKind kind, bool to_symbol, bool waits_for_default_stream, cudaStream_t stream)
{
    if (!stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    // The symbol's side is the device's; the other side is the host's or, for a device-to-device
    // copy, must lie inside a live allocation.
    const cudaMemcpyKind towards = to_symbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    if (kind != towards && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
        return record_failure(cudaErrorInvalidMemcpyDirection);
    }
    if (waits_for_default_stream) {
        const cudaError_t failure = take_default_stream_failure();
        if (failure != cudaSuccess) return record_failure(failure);
    }
    if (offset > symbol_bytes || n > symbol_bytes - offset) return record_failure(cudaErrorInvalidValue);
    if (n == 0) return cudaSuccess;
    if (symbol == nullptr || other == nullptr) return record_failure(cudaErrorInvalidValue);
    if (kind == cudaMemcpyDeviceToDevice && !inside_device_allocation(other, n)) {
        return record_failure(cudaErrorInvalidValue);
    }
    unsigned char* at = static_cast<unsigned char*>(symbol) + offset;
    if (to_symbol) {
        std::memmove(at, other, n);
    } else {
        std::memmove(other, at, n);
    }
    return cudaSuccess;
}

}  // namespace cpudevice
}  // namespace zudediv
