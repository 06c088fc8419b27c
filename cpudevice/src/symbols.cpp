// Copies to and from variables of device code (__constant__, __device__): on the CPU device they
// are variables of the program, read and written where they lie. Those whose address a program
// took with cudaGetSymbolAddress are device memory to copies and memsets from then on: a table of
// their own, apart from the allocations, so that nothing ever frees them (cudaFree refuses them,
// cudaDeviceReset keeps them) and no count of allocations sees them.
#include "internal.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

// The bounds of the program's __managed__ variables, which the linker gives a section of that name
// (platform.h); null where the program has none. NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" char __start_zudediv_managed[] __attribute__((weak));
extern "C" char __stop_zudediv_managed[] __attribute__((weak));
// NOLINTEND(bugprone-reserved-identifier)

namespace zudediv {
namespace cpudevice {

namespace {

struct symbol_table {
    std::mutex lock;
    std::map<std::uintptr_t, std::size_t> known;  // start address, bytes
};

symbol_table& symbols()
{
    // Never destroyed: a program's global objects may use it in their destructors at exit.
    static symbol_table* const table = new symbol_table;
    return *table;
}

}  // namespace

void register_symbol(const void* symbol, std::size_t bytes)
{
    if (symbol == nullptr || bytes == 0) return;
    symbol_table& table = symbols();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        table.known.emplace(reinterpret_cast<std::uintptr_t>(symbol), bytes);
    } catch (...) {
        // Left unknown: copies through its address are then refused, as for other host memory.
    }
}

bool inside_managed_variable(const void* p, std::size_t bytes)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(__start_zudediv_managed);
    const auto stop = reinterpret_cast<std::uintptr_t>(__stop_zudediv_managed);
    return start != 0 && address >= start && address < stop && bytes <= stop - address;
}

bool inside_symbol(const void* p, std::size_t bytes)
{
    if (inside_managed_variable(p, bytes)) return true;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    symbol_table& table = symbols();
    const std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.known.upper_bound(address);
    if (it == table.known.begin()) return false;
    it = std::prev(it);
    const std::uintptr_t offset = address - it->first;
    return offset < it->second && bytes <= it->second - offset;
}

cudaError_t copy_symbol(void* symbol, std::size_t symbol_bytes, void* other, std::size_t n, std::size_t offset,
                        cudaMemcpyKind kind, bool to_symbol, cudaStream_t stream)
{
    if (!stream_is_live(stream)) return record_failure(cudaErrorInvalidResourceHandle);
    // The symbol's side is the device's; the other side is the host's or, for a device-to-device
    // copy, must lie inside a live allocation.
    const cudaMemcpyKind towards = to_symbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    if (kind != towards && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
        return record_failure(cudaErrorInvalidMemcpyDirection);
    }
    // Synchronous or not: a failed device copies nothing.
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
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

cudaError_t symbol_address(void** device, const void* symbol, std::size_t bytes)
{
    if (device == nullptr) return record_failure(cudaErrorInvalidValue);
    // A variable is found in the device's context, so a failed device answers with its failure.
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    register_symbol(symbol, bytes);
    *device = const_cast<void*>(symbol);
    return cudaSuccess;
}

cudaError_t symbol_size(std::size_t* size, std::size_t bytes)
{
    if (size == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    *size = bytes;
    return cudaSuccess;
}

}  // namespace cpudevice
}  // namespace zudediv
