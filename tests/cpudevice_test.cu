// The CPU device itself: launch validation, grid coverage, the grid-stride runner at the limits,
// kernels that throw, copy checks, last-error rules, capacity, failure injection and device
// selection.
#include "cpu_budget.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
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

// Checks, through the run hooks the CPU device uses, that every thread meets its own elements
// one after another in grid-stride order and all of them: the verdict of thread i is 1 if so.
struct order_body {
    int n;
    long long stride;
    unsigned char* verdicts;
    struct state {
        long long next = -1;
        bool ok = false;
    };
    static constexpr bool end_without_elements = false;
    static constexpr long long grain = 64;  // small, so that small launches still use many workers
    order_body(int elements, long long threads, unsigned char* v) : n(elements), stride(threads), verdicts(v) {}
    long long count() const { return n; }
    state begin(long long i) const { return state{i, true}; }
    void step(state& s, long long j) const
    {
        s.ok = s.ok && s.next == j;
        s.next = j + stride;
    }
    void end(long long i, state& s) const
    {
        if (i < n) verdicts[i] = s.ok && s.next >= n ? 1 : 2;
    }
    void begin_run(long long first, long long count, state* out) const
    {
        for (long long t = 0; t < count; ++t) out[t] = begin(first + t);
    }
    void step_run(state* s, long long j, long long count) const
    {
        for (long long t = 0; t < count; ++t) step(s[t], j + t);
    }
};

__global__ void order_kf(int n, long long threads, unsigned char* verdicts)
{
    zudediv::run_grid_stride(order_body(n, threads, verdicts));
}

TEST(CpuDeviceGridStride, RunsCutAnywhereKeepEachThreadsElementsInOrder)
{
    struct order_case {
        unsigned blocks, threads;
        int n;
    };
    const order_case cases[] = {
        {1, 1, 1000},       {3, 100, 100000}, {10, 512, 5120}, {10, 512, 5121},         {7, 33, 5},
        {25, 512, 3000000}, {2, 1024, 70000}, {4096, 1, 9999}, {64, 64, 4096 * 3 + 17},
    };
    for (unsigned workers : {1u, 2u, 3u, 0u}) {
        cpu::set_worker_count(workers);
        for (const order_case& c : cases) {
            const long long threads = static_cast<long long>(c.blocks) * c.threads;
            std::vector<unsigned char> verdicts(std::size_t(std::min<long long>(threads, c.n)), 0);
            zudediv::launch_grid_stride<order_body>(order_kf, dim3(c.blocks), dim3(c.threads), c.n, threads,
                                                    verdicts.data());
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            for (std::size_t i = 0; i < verdicts.size(); ++i) {
                ASSERT_EQ(verdicts[i], 1) << "thread " << i << " of " << c.blocks << " x " << c.threads << ", n " << c.n
                                          << ", workers " << workers;
            }
        }
    }
    cpu::set_worker_count(0);
}

// A GPU thread that throws must not end the process: the grid stops, the launch records
// cudaErrorLaunchFailure on the launching thread and leaves the device failed until
// cudaDeviceReset, after which the next launch runs normally.
TEST(CpuDeviceLaunch, AThrowingGpuThreadFailsTheDeviceUntilItIsReset)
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
            // The device stays failed, as a GPU's context does after a fault: every synchronising
            // call returns (and records) the failure again.
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
            cudaGetLastError();
            zudediv::launch_grid_stride<probe_body>(probe_kf<probe_body>, dim3(64), dim3(256), buf.data(), 20000,
                                                    static_cast<float*>(nullptr), &begins, -1LL);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            for (int j = 0; j < 20000; ++j) ASSERT_EQ(buf[std::size_t(j)], float(j % (64 * 256))) << j;
        }
    }
    cpu::set_worker_count(0);

    // Host threads launching at once while one launch throws: every launch either ran or failed
    // (none hangs or half-runs unreported), and afterwards every thread sees the failed device.
    std::vector<int> unexpected(8, 0);
    std::vector<std::thread> launchers;
    for (std::size_t k = 0; k < unexpected.size(); ++k) {
        launchers.emplace_back([&unexpected, k] {
            for (int round = 0; round < 20; ++round) {
                const bool throws = k == 0 && round == 10;
                zudediv::launch(throw_at, dim3(16), dim3(64), throws ? 77LL : -1LL, "launcher 0");
                const cudaError_t got = cudaGetLastError();
                if (got != cudaSuccess && got != cudaErrorLaunchFailure) ++unexpected[k];
                if (throws && got != cudaErrorLaunchFailure) ++unexpected[k];
            }
        });
    }
    for (std::thread& t : launchers) t.join();
    for (std::size_t k = 0; k < unexpected.size(); ++k) EXPECT_EQ(unexpected[k], 0) << "launcher " << k;
    std::thread later([] { EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure); });
    later.join();
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaGetLastError();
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

TEST(CpuDeviceWorkers, QuotaFilesAndSettingsAreReadOrIgnored)
{
    struct quota_case {
        const char* cpu_max;  // cgroup v2
        unsigned cpus;
    };
    const quota_case v2[] = {
        {"max 100000\n", 0},
        {"150000 100000\n", 2},
        {"100000 100000", 1},
        {"1 100000\n", 1},
        {"400000 100000\n", 4},
        {"", 0},
        {"garbage\n", 0},
        {"150000\n", 0},
        {"-1 100000\n", 0},
        {"150000 0\n", 0},
        {"1e5 100000\n", 0},
        {"100000 100000 7\n", 0},
        {"99999999999999999999999 1\n", 0},
        {"18446744073709551615 1\n", 0},
        {"9223372036854775806 1\n", ~0u},
    };
    for (const quota_case& c : v2) EXPECT_EQ(cpu::cgroup2_cpu_max_cpus(c.cpu_max), c.cpus) << '"' << c.cpu_max << '"';
    struct v1_case {
        const char* quota;
        const char* period;
        unsigned cpus;
    };
    const v1_case v1[] = {
        {"-1\n", "100000\n", 0}, {"250000\n", "100000\n", 3}, {"50000\n", "100000\n", 1},
        {"200000\n", "", 0},     {"200000\n", "0\n", 0},      {"0x10\n", "100000\n", 0},
    };
    for (const v1_case& c : v1) EXPECT_EQ(cpu::cgroup1_quota_cpus(c.quota, c.period), c.cpus) << c.quota;
    struct setting_case {
        const char* value;
        unsigned workers;
    };
    const setting_case settings[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"-2", 0},
        {"3", 3},
        {" 5 ", 5},
        {"4 cores", 0},
        {"2.5", 0},
        {"99999999", cpu::max_workers},
        {"99999999999999999999999999", 0},
    };
    for (const setting_case& c : settings) {
        EXPECT_EQ(cpu::workers_from_setting(c.value), c.workers) << (c.value != nullptr ? c.value : "(null)");
    }
}

// A system laid out below a scratch directory: /proc/self/{mountinfo,cgroup} and the mounted
// hierarchies with their quota files.
class FakeSystem {
public:
    FakeSystem() : root_(std::filesystem::temp_directory_path() / ("zudediv-cgroup-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(root_ / "proc/self");
    }
    ~FakeSystem() { std::filesystem::remove_all(root_); }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;
    void write(const std::string& path, const std::string& text) const
    {
        std::filesystem::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    std::string prefix() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

TEST(CpuDeviceWorkers, TheTightestQuotaOnTheCgroupAndItsAncestorsCounts)
{
    struct layout_case {
        const char* what;
        const char* mountinfo;
        const char* cgroup;
        std::vector<std::pair<const char*, const char*>> files;
        unsigned cpus;
    };
    const char* v2_mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    const char* v1_mounts =
        "31 23 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
        "32 23 0:28 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
    const layout_case cases[] = {
        {"v2, limit on the process's own cgroup",
         v2_mount,
         "0::/app/worker\n",
         {{"sys/fs/cgroup/app/worker/cpu.max", "250000 100000\n"}, {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
         3},
        {"v2, tighter limit on an ancestor",
         v2_mount,
         "0::/app/worker\n",
         {{"sys/fs/cgroup/app/worker/cpu.max", "800000 100000\n"}, {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
         2},
        {"v2, no limit anywhere", v2_mount, "0::/app\n", {{"sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, 0},
        {"v2 mounted from a sub-tree (a container's view)",
         "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/docker/abc\n",
         {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         1},
        {"v1 cpu controller beside others",
         v1_mounts,
         "5:memory:/job\n4:cpu,cpuacct:/job\n",
         {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 without a quota",
         v1_mounts,
         "4:cpu,cpuacct:/\n",
         {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"a mount point with an escaped space",
         "30 23 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/\n",
         {{"sys/fs/my cgroup/cpu.max", "300000 100000\n"}},
         3},
        {"a path that leaves the mounted part",
         "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/elsewhere\n",
         {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         0},
        {"a path that climbs out with ..", v2_mount, "0::/../../etc\n", {{"sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
        {"no cgroup files at all", "", "", {}, 0},
        {"hostile lines", "garbage\n - \n1 2 3\n", ":::\n0::\n", {}, 0},
    };
    for (const layout_case& c : cases) {
        const FakeSystem system;
        system.write("proc/self/mountinfo", c.mountinfo);
        system.write("proc/self/cgroup", c.cgroup);
        for (const auto& f : c.files) system.write(f.first, f.second);
        EXPECT_EQ(cpu::cgroup_quota_cpus(system.prefix()), c.cpus) << c.what;
    }
}

// The pool's default size follows the affinity mask and the environment; the control overrides
// both. Run in a child process, whose affinity and environment the test may change.
TEST(CpuDeviceWorkersDeathTest, AffinityMaskEnvironmentAndControl)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(2);
        unsetenv(cpu::workers_variable);
        cpu::set_worker_count(0);
        if (cpu::worker_count() != 1) std::_Exit(3);
        std::vector<unsigned> visits(8 * 64, 0);
        zudediv::launch(count_visits, dim3(8), dim3(64), visits.data(), 8u, 1u, 64u);
        for (unsigned v : visits) {
            if (v != 1) std::_Exit(4);
        }
        setenv(cpu::workers_variable, "3", 1);
        cpu::set_worker_count(0);
        if (cpu::worker_count() != 3) std::_Exit(5);
        setenv(cpu::workers_variable, "three", 1);
        cpu::set_worker_count(0);
        if (cpu::worker_count() != 1) std::_Exit(6);
        cpu::set_worker_count(5);
        if (cpu::worker_count() != 5) std::_Exit(7);
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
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
