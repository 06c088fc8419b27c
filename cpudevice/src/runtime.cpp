// Device memory, errors, device selection and the device's description of the CPU device.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/cpudevice/runtime.h"
#include "internal.h"
#include "sanitizers.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <mutex>

#include <sys/mman.h>

namespace {

using zudediv::cpudevice::allocation_kind;

struct allocation {
    std::size_t size;
    int device;
    allocation_kind kind;
};

// Every live allocation by start address, so copies and frees can be checked against it.
struct memory_table {
    std::mutex lock;
    std::map<std::uintptr_t, allocation> live;
    std::size_t bytes = 0;
    std::size_t capacity = zudediv::cpudevice::default_capacity;
    std::size_t printf_fifo = std::size_t(1) << 20;
    std::size_t malloc_heap = std::size_t(8) << 20;
};

// Made on first use and never destroyed: a user's global object may free device memory in its
// destructor, after every static of this library would have been destroyed.
memory_table& memory()
{
    static memory_table* const table = new memory_table;
    return *table;
}

std::atomic<int> device_count{1};

// The error a failed kernel left the device in (cudaSuccess while usable), for every host thread.
// A constant initialiser: it is valid before any constructor and after every destructor runs.
std::atomic<int> sticky_failure{cudaSuccess};

thread_local cudaError_t last_error = cudaSuccess;
thread_local int current_device = 0;
thread_local long long call_count = 0;
thread_local long long fail_at_call = 0;  // call number that fails; 0 when none is pending

constexpr std::size_t alignment = 256;
// Large buffers are placed on huge pages where the kernel offers them: kernels walk buffers with
// grid strides of tens of kilobytes, and with 4 KiB pages nearly every such step misses the TLB.
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t sanitizer_largest_block = std::size_t(1) << 40;

void* allocate_device_block(std::size_t n)
{
    if (zudediv::cpudevice::under_sanitizer) {
        // Exactly n bytes, each allocation its own block of the sanitizer's allocator, so that a
        // kernel's access past the end or after cudaFree is reported with the allocation's stack.
        // Their allocators end the process, by default, on a request above 2^40 bytes instead of
        // failing it; such a request fails here as it would without them.
        if (n > sanitizer_largest_block) return nullptr;
        void* block = nullptr;
        return posix_memalign(&block, alignment, n) == 0 ? block : nullptr;
    }
    if (n < huge_page) return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
    if (n > SIZE_MAX - huge_page) return nullptr;  // the rounding below would wrap to a tiny block
    const std::size_t rounded = (n + huge_page - 1) / huge_page * huge_page;
    void* block = std::aligned_alloc(huge_page, rounded);
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

cudaError_t record(cudaError_t error)
{
    if (error != cudaSuccess) last_error = error;
    return error;
}

// Counts a malloc or memcpy call and tells whether an injected failure hits it.
bool injected_failure()
{
    ++call_count;
    if (fail_at_call != 0 && call_count == fail_at_call) {
        fail_at_call = 0;
        return true;
    }
    return false;
}

// The live allocation that holds address p, or nullptr. Caller holds the table lock.
const allocation* allocation_holding(const memory_table& table, const void* p, std::uintptr_t* offset)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    auto it = table.live.upper_bound(address);
    if (it == table.live.begin()) return nullptr;
    it = std::prev(it);
    *offset = address - it->first;
    return *offset < it->second.size ? &it->second : nullptr;
}

// True when [p, p + n) lies inside one live allocation. Caller holds the table lock.
bool inside_allocation(const memory_table& table, const void* p, std::size_t n)
{
    std::uintptr_t offset = 0;
    const allocation* holder = allocation_holding(table, p, &offset);
    if (holder == nullptr) return zudediv::cpudevice::inside_symbol(p, n);  // a variable of device code
    return n <= holder->size - offset;
}

// The direction a cudaMemcpyDefault copy has: each side is device memory when it lies in a live
// allocation. Caller holds the table lock.
cudaMemcpyKind inferred_kind(const memory_table& table, const void* dst, const void* src)
{
    std::uintptr_t offset = 0;
    const bool dst_device = allocation_holding(table, dst, &offset) != nullptr;
    const bool src_device = allocation_holding(table, src, &offset) != nullptr;
    if (dst_device) return src_device ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
    return src_device ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost;
}

}  // namespace

cudaError_t cudaMalloc(void** p, std::size_t n) { return zudediv::cpudevice::allocate(p, n, allocation_kind::plain); }

cudaError_t zudediv::cpudevice::allocate(void** p, std::size_t n, allocation_kind kind)
{
    if (p == nullptr) return record(cudaErrorInvalidValue);
    if (injected_failure()) return record(cudaErrorMemoryAllocation);
    *p = nullptr;
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    if (n == 0) return cudaSuccess;
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    if (n > table.capacity || table.bytes > table.capacity - n) return record(cudaErrorMemoryAllocation);
    void* block = allocate_device_block(n);
    if (block == nullptr) return record(cudaErrorMemoryAllocation);
    table.live.emplace(reinterpret_cast<std::uintptr_t>(block), allocation{n, current_device, kind});
    table.bytes += n;
    *p = block;
    return cudaSuccess;
}

cudaError_t cudaFree(void* p)
{
    // A failed device still releases what it is given (a program cleaning up after a fault should
    // not leak), and says it has failed.
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (p == nullptr) return failed;
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.live.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == table.live.end()) return record(failed != cudaSuccess ? failed : cudaErrorInvalidDevicePointer);
    table.bytes -= it->second.size;
    table.live.erase(it);
    std::free(p);
    return failed;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind)
{
    return zudediv::cpudevice::copy_now(dst, src, n, kind);
}

cudaError_t cudaMemset(void* p, int value, std::size_t n) { return zudediv::cpudevice::set_now(p, value, n); }

cudaError_t cudaGetLastError()
{
    const cudaError_t error = last_error;
    last_error = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError() { return last_error; }

cudaError_t cudaGetDevice(int* device)
{
    if (device == nullptr) return record(cudaErrorInvalidValue);
    *device = current_device;
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device)
{
    if (device < 0 || device >= device_count.load()) return record(cudaErrorInvalidDevice);
    current_device = device;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count)
{
    if (count == nullptr) return record(cudaErrorInvalidValue);
    *count = device_count.load();
    return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device)
{
    if (prop == nullptr) return record(cudaErrorInvalidValue);
    if (device < 0 || device >= device_count.load()) return record(cudaErrorInvalidDevice);
    cudaDeviceProp p{};
    std::snprintf(p.name, sizeof p.name, "zudediv CPU device");
    p.totalGlobalMem = zudediv::cpudevice::capacity();
    p.sharedMemPerBlock = zudediv::cpudevice::max_dynamic_shared_bytes;
    p.sharedMemPerBlockOptin = zudediv::cpudevice::max_optin_shared_bytes;
    p.sharedMemPerMultiprocessor = zudediv::cpudevice::max_optin_shared_bytes;
    p.regsPerBlock = 65536;
    p.regsPerMultiprocessor = 65536;
    p.warpSize = warpSize;
    p.memPitch = std::size_t(2147483647);
    p.maxThreadsPerBlock = 1024;
    p.maxThreadsDim[0] = 1024;
    p.maxThreadsDim[1] = 1024;
    p.maxThreadsDim[2] = 64;
    p.maxGridSize[0] = 2147483647;
    p.maxGridSize[1] = 65535;
    p.maxGridSize[2] = 65535;
    p.totalConstMem = 65536;
    p.major = 7;
    p.minor = 5;
    p.multiProcessorCount = int(zudediv::cpudevice::worker_count());
    p.maxThreadsPerMultiProcessor = 1024;
    p.maxBlocksPerMultiProcessor = 1;
    p.integrated = 1;
    p.canMapHostMemory = 1;
    p.concurrentKernels = 0;
    p.asyncEngineCount = 0;
    p.unifiedAddressing = 1;
    p.managedMemory = 1;
    p.concurrentManagedAccess = 1;
    p.pageableMemoryAccess = 1;
    p.hostNativeAtomicSupported = 1;
    p.cooperativeLaunch = 1;
    p.memoryPoolsSupported = 1;
    p.textureAlignment = 512;
    p.texturePitchAlignment = zudediv::cpudevice::pitch_alignment_bytes;
    p.l2CacheSize = 0;
    p.memoryBusWidth = 64;
    p.ECCEnabled = 0;
    p.isMultiGpuBoard = 0;
    p.pciBusID = 0;
    p.pciDeviceID = device;
    p.pciDomainID = 0;
    *prop = p;
    return cudaSuccess;
}

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value)
{
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    memory_table& table = memory();
    switch (limit) {
        case cudaLimitStackSize:
            // Refused, not clamped, as CUDA refuses a stack it cannot give: a program that asks for
            // more than there is must not run on less.
            if (value > zudediv::cpudevice::maximum_stack_bytes) return record(cudaErrorInvalidValue);
            zudediv::cpudevice::set_fiber_stack_bytes(value);
            return cudaSuccess;
        case cudaLimitPrintfFifoSize: {
            const std::lock_guard<std::mutex> guard(table.lock);
            table.printf_fifo = value;
            return cudaSuccess;
        }
        case cudaLimitMallocHeapSize: {
            const std::lock_guard<std::mutex> guard(table.lock);
            table.malloc_heap = value;
            return cudaSuccess;
        }
    }
    return record(cudaErrorUnsupportedLimit);
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit)
{
    if (value == nullptr) return record(cudaErrorInvalidValue);
    const cudaError_t failed = zudediv::cpudevice::device_failure();
    if (failed != cudaSuccess) return failed;
    memory_table& table = memory();
    switch (limit) {
        case cudaLimitStackSize: *value = zudediv::cpudevice::fiber_stack_bytes(); return cudaSuccess;
        case cudaLimitPrintfFifoSize: {
            const std::lock_guard<std::mutex> guard(table.lock);
            *value = table.printf_fifo;
            return cudaSuccess;
        }
        case cudaLimitMallocHeapSize: {
            const std::lock_guard<std::mutex> guard(table.lock);
            *value = table.malloc_heap;
            return cudaSuccess;
        }
    }
    return record(cudaErrorUnsupportedLimit);
}

namespace zudediv {
namespace cpudevice {

bool active() { return true; }

std::size_t live_allocations()
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    return table.live.size();
}

std::size_t live_bytes()
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    return table.bytes;
}

void set_capacity(std::size_t bytes)
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    table.capacity = bytes;
}

std::size_t capacity()
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    return table.capacity;
}

void set_device_count(int count) { device_count.store(count < 1 ? 1 : count); }

void fail_nth_call(int k) { fail_at_call = k > 0 ? call_count + k : 0; }

long long calls_made() { return call_count; }

int allocation_device(const void* p)
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    std::uintptr_t offset = 0;
    const allocation* holder = allocation_holding(table, p, &offset);
    return holder != nullptr ? holder->device : -1;
}

void release_array_buffer(void* p)
{
    if (running_gpu_thread()) {
        std::free(p);
    } else {
        ::operator delete[](p);
    }
}

bool inside_device_allocation(const void* p, std::size_t bytes)
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    return inside_allocation(table, p, bytes);
}

void record_error(cudaError_t error) { record(error); }

cudaError_t fail_device(cudaError_t error)
{
    int expected = cudaSuccess;
    sticky_failure.compare_exchange_strong(expected, error);  // the first failure is the device's
    return record(error);
}

cudaError_t device_failure()
{
    const auto failure = static_cast<cudaError_t>(sticky_failure.load());
    return record(failure);
}

void clear_device_failure() { sticky_failure.store(cudaSuccess); }

cudaError_t record_failure(cudaError_t error) { return record(error); }

bool find_allocation(const void* p, allocation_view* out)
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    std::uintptr_t offset = 0;
    const allocation* holder = allocation_holding(table, p, &offset);
    if (holder == nullptr) return false;
    out->start = static_cast<const char*>(p) - offset;
    out->size = holder->size;
    out->device = holder->device;
    out->kind = holder->kind;
    return true;
}

void release_device_memory(int device)
{
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.live.begin(); it != table.live.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        table.bytes -= it->second.size;
        std::free(reinterpret_cast<void*>(it->first));  // NOLINT(performance-no-int-to-ptr): the block, by its key
        it = table.live.erase(it);
    }
}

cudaError_t copy_now(void* dst, const void* src, std::size_t n, cudaMemcpyKind kind)
{
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return record(cudaErrorInvalidMemcpyDirection);
    if (injected_failure()) return record(cudaErrorInvalidValue);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    if (n == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    if (kind == cudaMemcpyDefault) kind = inferred_kind(table, dst, src);
    const bool dst_on_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_on_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if ((dst_on_device && !inside_allocation(table, dst, n)) || (src_on_device && !inside_allocation(table, src, n))) {
        return record(cudaErrorInvalidValue);
    }
    std::memmove(dst, src, n);
    return cudaSuccess;
}

cudaError_t set_now(void* p, int value, std::size_t n)
{
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    if (n == 0) return cudaSuccess;
    memory_table& table = memory();
    const std::lock_guard<std::mutex> guard(table.lock);
    if (!inside_allocation(table, p, n)) return record(cudaErrorInvalidValue);
    std::memset(p, value, n);
    return cudaSuccess;
}

}  // namespace cpudevice
}  // namespace zudediv
