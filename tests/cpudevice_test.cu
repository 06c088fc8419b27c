// The CPU device itself: launch validation, grid coverage, the grid-stride runner at the limits,
// kernels that throw, copy checks, last-error rules, capacity, failure injection and device
// selection.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace cpu = zudediv::cpudevice;

// Present only in a process that runs under AddressSanitizer or ThreadSanitizer.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

__global__ void count_visits(unsigned* visits, unsigned nx, unsigned ny, unsigned per_block)
{
    const unsigned block = blockIdx.x + nx * (blockIdx.y + ny * blockIdx.z);
    const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    ++visits[block * per_block + thread];
}

__global__ void store_one(int* out)
{
    if (blockIdx.x + blockIdx.y + blockIdx.z + threadIdx.x + threadIdx.y + threadIdx.z == 0) *out = 1;
}

__global__ void record_extents(unsigned* out)
{
    if (blockIdx.x + blockIdx.y + blockIdx.z + threadIdx.x + threadIdx.y + threadIdx.z != 0) return;
    out[0] = gridDim.x;
    out[1] = gridDim.y;
    out[2] = gridDim.z;
    out[3] = blockDim.x;
    out[4] = blockDim.y;
    out[5] = blockDim.z;
}

__global__ void modify_own_parameter(int n, int* out)
{
    n += int(threadIdx.x);
    out[threadIdx.x] = n;
}

struct grid_case {
    dim3 grid;
    dim3 block;
};

TEST(CpuDeviceLaunch, EveryBlockAndThreadRunsExactlyOnce)
{
    const grid_case cases[] = {
        {dim3(1), dim3(1)},          {dim3(10), dim3(3)},   {dim3(7), dim3(1024)}, {dim3(3, 4, 2), dim3(5, 2, 3)},
        {dim3(1, 1, 9), dim3(1, 7)}, {dim3(257), dim3(33)},
    };
    for (unsigned workers : {1u, 3u, 0u}) {
        cpu::set_worker_count(workers);
        for (const grid_case& c : cases) {
            const unsigned blocks = c.grid.x * c.grid.y * c.grid.z;
            const unsigned per_block = c.block.x * c.block.y * c.block.z;
            std::vector<unsigned> visits(blocks * per_block, 0);
            zudediv::launch(count_visits, c.grid, c.block, visits.data(), c.grid.x, c.grid.y, per_block);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            for (std::size_t k = 0; k < visits.size(); ++k) {
                ASSERT_EQ(visits[k], 1u) << "slot " << k << " grid " << c.grid.x << "x" << c.grid.y << "x" << c.grid.z
                                         << " workers " << workers;
            }
        }
    }
    cpu::set_worker_count(0);
}

TEST(CpuDeviceLaunch, BuiltInExtentsAndPerThreadParameters)
{
    unsigned extents[6] = {};
    zudediv::launch(record_extents, dim3(4, 5, 6), dim3(7, 8, 9), extents);
    const unsigned expected[6] = {4, 5, 6, 7, 8, 9};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(extents[k], expected[k]);

    int out[4] = {};
    zudediv::launch(modify_own_parameter, dim3(1), dim3(4), 10, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], 10 + k) << "each GPU thread owns its parameters";
}

TEST(CpuDeviceLaunch, InvalidConfigurationsRunNothingAndRecordTheError)
{
    const grid_case invalid[] = {
        {dim3(0), dim3(1)},        {dim3(1), dim3(0)},        {dim3(1), dim3(1025)},    {dim3(1), dim3(32, 33)},
        {dim3(1, 65536), dim3(1)}, {dim3(1), dim3(1, 1, 65)}, {dim3(1, 1, 0), dim3(1)}, {dim3(2147483648u), dim3(1)},
    };
    for (const grid_case& c : invalid) {
        int out = 0;
        zudediv::launch(store_one, c.grid, c.block, &out);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidConfiguration);
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
    int out = 0;
    zudediv::launch(store_one, dim3(1), dim3(1024), &out);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// A grid-stride body that counts the states it is asked for and, at thread `thrower`, throws
// from its step. Threads without an element store into `idle` when it is given.
struct probe_body {
    float* buf;
    int n;
    float* idle;
    std::atomic<long long>* begins;
    long long thrower;
    using state = long long;
    static constexpr bool end_without_elements = false;
    probe_body(float* b, int elements, float* idle_out, std::atomic<long long>* counter, long long throw_at)
        : buf(b), n(elements), idle(idle_out), begins(counter), thrower(throw_at)
    {
    }
    long long count() const { return n; }
    state begin(long long i) const
    {
        begins->fetch_add(1, std::memory_order_relaxed);
        return i;
    }
    void step(state& i, long long j) const
    {
        if (i == thrower) throw std::runtime_error("a GPU thread gives up");
        buf[j] = float(i);
    }
    void end(long long i, state&) const
    {
        if (i >= n && idle != nullptr) idle[i] = -2.0f;
    }
};

// The same body, saying that its threads without elements have work to do.
struct probe_body_idle_ends : probe_body {
    using probe_body::probe_body;
    static constexpr bool end_without_elements = true;
};

template <typename Body>
__global__ void probe_kf(float* buf, int n, float* idle, std::atomic<long long>* begins, long long thrower)
{
    zudediv::run_grid_stride(Body(buf, n, idle, begins, thrower));
}

__global__ void throw_at(long long thrower, const char* what)
{
    if (zudediv::grid_thread_index() == thrower) {
        if (what[0] == 'a') throw std::bad_alloc();
        throw std::runtime_error(what);
    }
}

TEST(CpuDeviceGridStride, HugeLaunchesHoldStatesOnlyForThreadsWithElements)
{
    struct huge_case {
        dim3 grid, block;
        int n;
        bool idle_ends;
        cudaError_t error;
    };
    const huge_case cases[] = {
        {dim3(2147483647u), dim3(1024), 1000, false, cudaSuccess},  // 2^41 threads, 1000 of them with work
        {dim3(2147483647u), dim3(1024), 0, false, cudaSuccess},
        {dim3(1), dim3(1), 100000, false, cudaSuccess},      // one thread walks everything
        {dim3(4096), dim3(1024), 10, true, cudaSuccess},     // 4M threads whose ends store
        {dim3(300), dim3(1000), 299999, true, cudaSuccess},  // the last thread owns no element
        {dim3(4294967295u), dim3(4294967295u), 1000, false, cudaErrorInvalidConfiguration},  // (-1) x (-1)
        {dim3(0), dim3(4294967295u), 1000, false, cudaErrorInvalidConfiguration},
    };
    for (unsigned workers : {1u, 3u, 0u}) {
        cpu::set_worker_count(workers);
        for (const huge_case& c : cases) {
            SCOPED_TRACE("grid " + std::to_string(c.grid.x) + " x " + std::to_string(c.block.x) + ", n " +
                         std::to_string(c.n) + ", workers " + std::to_string(workers));
            const bool valid = c.error == cudaSuccess;
            const std::size_t threads = valid ? std::size_t(c.grid.x) * c.block.x : 0;
            std::vector<float> buf(std::size_t(c.n) + 1, -1.0f);
            std::vector<float> idle(c.idle_ends ? threads : 0, -1.0f);
            std::atomic<long long> begins{0};
            float* idle_out = c.idle_ends ? idle.data() : nullptr;
            if (c.idle_ends) {
                zudediv::launch_grid_stride<probe_body_idle_ends>(probe_kf<probe_body_idle_ends>, c.grid, c.block,
                                                                  buf.data(), c.n, idle_out, &begins, -1LL);
            } else {
                zudediv::launch_grid_stride<probe_body>(probe_kf<probe_body>, c.grid, c.block, buf.data(), c.n,
                                                        idle_out, &begins, -1LL);
            }
            EXPECT_EQ(cudaGetLastError(), c.error);
            const long long stride = static_cast<long long>(threads);
            for (int j = 0; j < c.n; ++j) {
                const float want = valid ? float(stride > j ? j : j % stride) : -1.0f;
                ASSERT_EQ(buf[std::size_t(j)], want) << "element " << j;
            }
            EXPECT_EQ(buf[std::size_t(c.n)], -1.0f) << "nothing past n";
            const long long owners = valid ? (stride < c.n ? stride : c.n) : 0;
            EXPECT_EQ(begins.load(), c.idle_ends ? stride : owners);
            for (std::size_t i = 0; i < idle.size(); ++i) {
                ASSERT_EQ(idle[i], i < std::size_t(c.n) ? -1.0f : -2.0f) << "thread " << i;
            }
        }
    }
    cpu::set_worker_count(0);
}

// A GPU thread that throws must not end the process: the grid stops, the launch records
// cudaErrorLaunchFailure on the launching thread, and the next launch runs normally.
TEST(CpuDeviceLaunch, AThrowingGpuThreadFailsOnlyItsLaunch)
{
    struct throwing_case {
        const char* what;
        long long thrower;
        bool grid_stride;
    };
    const throwing_case cases[] = {
        {"first thread", 0, false}, {"last thread", 64 * 256 - 1, false}, {"alloc", 1000, false},
        {"first thread", 0, true},  {"middle thread", 5000, true},        {"last thread", 64 * 256 - 1, true},
    };
    for (unsigned workers : {1u, 3u, 0u}) {
        cpu::set_worker_count(workers);
        for (const throwing_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (c.grid_stride ? ", grid-stride" : ", plain") + ", workers " +
                         std::to_string(workers));
            std::vector<float> buf(20000, -1.0f);
            std::atomic<long long> begins{0};
            if (c.grid_stride) {
                zudediv::launch_grid_stride<probe_body>(probe_kf<probe_body>, dim3(64), dim3(256), buf.data(), 20000,
                                                        static_cast<float*>(nullptr), &begins, c.thrower);
            } else {
                zudediv::launch(throw_at, dim3(64), dim3(256), c.thrower, c.what);
            }
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            // The default stream keeps the failure for its next synchronising call, which returns it
            // (and records it) once, as a GPU reports a fault.
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            zudediv::launch_grid_stride<probe_body>(probe_kf<probe_body>, dim3(64), dim3(256), buf.data(), 20000,
                                                    static_cast<float*>(nullptr), &begins, -1LL);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            for (int j = 0; j < 20000; ++j) ASSERT_EQ(buf[std::size_t(j)], float(j % (64 * 256))) << j;
        }
    }
    cpu::set_worker_count(0);

    // Host threads launching at once: each sees only its own launch's outcome.
    std::vector<int> unexpected(8, 0);
    std::vector<std::thread> launchers;
    for (std::size_t k = 0; k < unexpected.size(); ++k) {
        launchers.emplace_back([&unexpected, k] {
            const bool throws = k % 2 == 0;
            for (int round = 0; round < 20; ++round) {
                zudediv::launch(throw_at, dim3(16), dim3(64), throws ? 77LL : -1LL, "even launcher");
                if (cudaGetLastError() != (throws ? cudaErrorLaunchFailure : cudaSuccess)) ++unexpected[k];
            }
        });
    }
    for (std::thread& t : launchers) t.join();
    for (std::size_t k = 0; k < unexpected.size(); ++k) EXPECT_EQ(unexpected[k], 0) << "launcher " << k;
}

TEST(CpuDeviceLaunch, ANullKernelIsRefusedAndRunsNothing)
{
    std::vector<float> buf(100, -1.0f);
    std::atomic<long long> begins{0};
    void (*no_kernel)(int*) = nullptr;
    zudediv::launch(no_kernel, dim3(4), dim3(32), static_cast<int*>(nullptr));
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
    void (*no_grid_stride_kernel)(float*, int, float*, std::atomic<long long>*, long long) = nullptr;
    zudediv::launch_grid_stride<probe_body>(no_grid_stride_kernel, dim3(4), dim3(32), buf.data(), 100,
                                            static_cast<float*>(nullptr), &begins, -1LL);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(begins.load(), 0);
    for (float x : buf) ASSERT_EQ(x, -1.0f);
    EXPECT_STRNE(cudaGetErrorString(cudaErrorInvalidDeviceFunction), cudaGetErrorString(cudaErrorUnknown));
}

// With the address space capped, a thread or two get a stack and the rest cannot start: the pool
// is not made, and the launch still runs every GPU thread, on the launching thread, instead of
// ending the process.
TEST(CpuDeviceLaunchDeathTest, AGridWhosePoolCannotStartRunsInline)
{
    if (__asan_init != nullptr || __tsan_init != nullptr) GTEST_SKIP() << "the sanitizers need address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto capped_launch = [] {
        std::vector<unsigned> visits(64 * 32, 0);
        cpu::set_worker_count(16);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(20) << 20);
        const rlimit limit{cap, cap};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        zudediv::launch(count_visits, dim3(64), dim3(32), visits.data(), 64u, 1u, 32u);
        bool all_once = cudaGetLastError() == cudaSuccess;
        for (unsigned v : visits) all_once = all_once && v == 1;
        std::_Exit(all_once ? 0 : 1);
    };
    EXPECT_EXIT(capped_launch(), ::testing::ExitedWithCode(0), "");
}

TEST(CpuDeviceMemory, CopiesAreCheckedAgainstLiveAllocations)
{
    const std::size_t before = cpu::live_allocations();
    char* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
    EXPECT_EQ(cpu::live_allocations(), before + 1);
    char host[200] = {};
    for (int k = 0; k < 200; ++k) host[k] = char(k);

    struct copy_case {
        void* dst;
        const void* src;
        std::size_t n;
        cudaMemcpyKind kind;
        cudaError_t expected;
    };
    const copy_case cases[] = {
        {d, host, 100, cudaMemcpyHostToDevice, cudaSuccess},
        {d + 10, host, 90, cudaMemcpyHostToDevice, cudaSuccess},
        {d + 10, host, 91, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // runs past the end
        {d, host, 101, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {host, d + 100, 1, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},      // one past the end
        {host, host + 100, 10, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},  // not device memory
        {d, d + 50, 50, cudaMemcpyDeviceToDevice, cudaSuccess},
        {nullptr, host, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {host + 100, host, 10, cudaMemcpyHostToHost, cudaSuccess},
        {host, d, 0, cudaMemcpyDeviceToHost, cudaSuccess},
    };
    for (const copy_case& c : cases) {
        EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.n, c.kind), c.expected);
        cudaGetLastError();
    }
    // A failed copy writes nothing.
    char back[100] = {};
    ASSERT_EQ(cudaMemcpy(back, d, 100, cudaMemcpyDeviceToHost), cudaSuccess);
    char untouched[100];
    std::memcpy(untouched, back, sizeof back);
    EXPECT_NE(cudaMemcpy(back, d + 1, 100, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::memcmp(back, untouched, sizeof back), 0);
    cudaGetLastError();

    EXPECT_EQ(cudaFree(d + 1), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(cpu::live_allocations(), before);
}

TEST(CpuDeviceMemory, CapacityRefusesAbsurdRequests)
{
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, cpu::capacity() + 1), cudaErrorMemoryAllocation);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMalloc(&p, ~std::size_t(0)), cudaErrorMemoryAllocation);
    cudaGetLastError();

    const std::size_t saved = cpu::capacity();
    cpu::set_capacity(cpu::live_bytes() + 1000);
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(cudaMalloc(&a, 600), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&b, 600), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&b, 600), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    cpu::set_capacity(saved);
    cudaGetLastError();

    EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
    EXPECT_EQ(p, nullptr);
}

TEST(CpuDeviceMemory, InjectedFailureHitsTheKthCallOnly)
{
    void* p[3] = {};
    int host = 7;
    cpu::fail_nth_call(3);
    const long long start = cpu::calls_made();
    EXPECT_EQ(cudaMalloc(&p[0], 4), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(p[0], &host, 4, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&p[1], 4), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMalloc(&p[2], 4), cudaSuccess);
    EXPECT_EQ(cpu::calls_made() - start, 4);
    cpu::fail_nth_call(1);
    EXPECT_EQ(cudaMemcpy(p[2], &host, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    cpu::fail_nth_call(2);
    cpu::fail_nth_call(0);
    EXPECT_EQ(cudaMalloc(&p[1], 4), cudaSuccess);
    EXPECT_EQ(cudaFree(p[1]), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&p[1], 0), cudaSuccess);
    EXPECT_EQ(p[1], nullptr);
    for (void* q : p) cudaFree(q);
}

TEST(CpuDeviceErrors, LastErrorBelongsToTheCallingThread)
{
    EXPECT_EQ(cudaSetDevice(5), cudaErrorInvalidDevice);
    cudaError_t seen_elsewhere = cudaErrorUnknown;
    std::thread other([&] { seen_elsewhere = cudaGetLastError(); });
    other.join();
    EXPECT_EQ(seen_elsewhere, cudaSuccess);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_STRNE(cudaGetErrorString(cudaErrorInvalidValue), cudaGetErrorString(cudaErrorMemoryAllocation));
}

TEST(CpuDeviceDevices, InvalidOrdinalLeavesTheCurrentDevice)
{
    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    cpu::set_device_count(2);
    EXPECT_EQ(cudaSetDevice(1), cudaSuccess);
    int current = -1;
    EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
    EXPECT_EQ(current, 1);
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 8), cudaSuccess);
    EXPECT_EQ(cpu::allocation_device(p), 1);
    EXPECT_EQ(cpu::allocation_device(static_cast<char*>(p) + 7), 1);
    EXPECT_EQ(cpu::allocation_device(static_cast<char*>(p) + 8), -1);
    cudaFree(p);
    for (int bad : {-1, 2, 100}) {
        EXPECT_EQ(cudaSetDevice(bad), cudaErrorInvalidDevice);
        EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
        EXPECT_EQ(current, 1);
    }
    cudaGetLastError();
    EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
    cpu::set_device_count(1);
}

}  // namespace
