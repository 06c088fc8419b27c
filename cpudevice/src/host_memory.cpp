// Page-locked host memory: blocks of cudaMallocHost and cudaHostAlloc, and ranges of cudaHostRegister.
// Host memory is all the CPU device's kernels read anyway, so page-locking is bookkeeping: which
// ranges are known, with which flags, so that frees, unregistrations, device views and pointer
// attributes are checked against them.
#include "internal.h"
#include "sanitizers.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

using zudediv::cpudevice::record_failure;

namespace {

struct host_range {
    std::size_t size;
    unsigned flags;
    bool registered;  // by cudaHostRegister (else allocated here)
    int device;
};

struct host_table {
    std::mutex lock;
    std::map<std::uintptr_t, host_range> ranges;  // by start address
};

host_table& host_memory()
{
    // Never destroyed: a program's global objects may use it in their destructors at exit.
    static host_table* const table = new host_table;
    return *table;
}

int current_device()
{
    int device = 0;
    cudaGetDevice(&device);
    return device;
}

// The range that holds p, or end(). Caller holds the lock.
std::map<std::uintptr_t, host_range>::const_iterator range_holding(const host_table& table, const void* p)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    auto it = table.ranges.upper_bound(address);
    if (it == table.ranges.begin()) return table.ranges.end();
    it = std::prev(it);
    return address - it->first < it->second.size ? it : table.ranges.end();
}

// True when [start, start + n) meets a known range. Caller holds the lock.
bool overlaps(const host_table& table, std::uintptr_t start, std::size_t n)
{
    auto it = table.ranges.lower_bound(start);
    if (it != table.ranges.end() && it->first - start < n) return true;
    if (it == table.ranges.begin()) return false;
    it = std::prev(it);
    return start - it->first < it->second.size;
}

constexpr unsigned host_alloc_flags = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
constexpr unsigned host_register_flags =
    cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;

}  // namespace

cudaError_t cudaMallocHost(void** p, std::size_t n) { return cudaHostAlloc(p, n, cudaHostAllocDefault); }

cudaError_t cudaHostAlloc(void** p, std::size_t n, unsigned int flags)
{
    if (p == nullptr || (flags & ~host_alloc_flags) != 0) return record_failure(cudaErrorInvalidValue);
    *p = nullptr;
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    if (n == 0) return cudaSuccess;
    // The sanitizers' allocators end the process on a request above 2^40 bytes instead of failing it.
    if (zudediv::cpudevice::under_sanitizer && n > (std::size_t(1) << 40))
        return record_failure(cudaErrorMemoryAllocation);
    void* block = nullptr;
    if (posix_memalign(&block, 4096, n) != 0) return record_failure(cudaErrorMemoryAllocation);
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        table.ranges.emplace(reinterpret_cast<std::uintptr_t>(block), host_range{n, flags, false, current_device()});
    } catch (...) {
        std::free(block);
        return record_failure(cudaErrorMemoryAllocation);
    }
    *p = block;
    return cudaSuccess;
}

cudaError_t cudaFreeHost(void* p)
{
    // A failed device still releases what it is given, and says it has failed.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (p == nullptr) return failed;
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.ranges.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == table.ranges.end() || it->second.registered)
        return record_failure(failed != cudaSuccess ? failed : cudaErrorInvalidValue);
    table.ranges.erase(it);
    std::free(p);
    return failed;
}

cudaError_t cudaHostRegister(void* p, std::size_t n, unsigned int flags)
{
    if (p == nullptr || n == 0 || (flags & ~host_register_flags) != 0) return record_failure(cudaErrorInvalidValue);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    if (n > UINTPTR_MAX - start) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    if (overlaps(table, start, n)) return record_failure(cudaErrorHostMemoryAlreadyRegistered);
    try {
        table.ranges.emplace(start, host_range{n, flags, true, current_device()});
    } catch (...) {
        return record_failure(cudaErrorMemoryAllocation);
    }
    return cudaSuccess;
}

cudaError_t cudaHostUnregister(void* p)
{
    // Released on a failed device too, as cudaFreeHost releases, with the failure returned.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.ranges.find(reinterpret_cast<std::uintptr_t>(p));
    if (p == nullptr || it == table.ranges.end() || !it->second.registered) {
        return record_failure(failed != cudaSuccess ? failed : cudaErrorHostMemoryNotRegistered);
    }
    table.ranges.erase(it);
    return failed;
}

cudaError_t cudaHostGetDevicePointer(void** device, void* host, unsigned int flags)
{
    if (device == nullptr || flags != 0) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    if (range_holding(table, host) == table.ranges.end()) return record_failure(cudaErrorInvalidValue);
    *device = host;
    return cudaSuccess;
}

cudaError_t cudaHostGetFlags(unsigned int* flags, void* host)
{
    if (flags == nullptr) return record_failure(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = range_holding(table, host);
    if (it == table.ranges.end()) return record_failure(cudaErrorInvalidValue);
    *flags = it->second.flags;
    return cudaSuccess;
}

namespace zudediv {
namespace cpudevice {

int page_locked_device(const void* p)
{
    host_table& table = host_memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = range_holding(table, p);
    return it != table.ranges.end() ? it->second.device : -1;
}

}  // namespace cpudevice
}  // namespace zudediv
