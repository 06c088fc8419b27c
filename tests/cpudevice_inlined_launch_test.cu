// Launches written k<<<grid, block>>>(args) or zudediv::launch<k>(grid, block, args), whose kernel
// the CPU device inlines into its loop over a block's threads: every GPU thread still sees its own indices and its own
// copy of the parameters, a kernel that meets still waits as a fiber (threads that return early count as arrived), and
// a broken meeting still stops the launch with its description. Each kernel is also launched through zudediv::launch
// with its address, the path that keeps one call per GPU thread, and must give the same values.
#include "cpudevice_scopes.h"
#include "device_array.h"
#include "launch_shape.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cpu = zudediv::cpudevice;
using testkit::device_array;

__device__ unsigned long long global_thread()
{
    const unsigned long long block = blockIdx.x + gridDim.x * (blockIdx.y + 1ull * gridDim.y * blockIdx.z);
    const unsigned per_block = blockDim.x * blockDim.y * blockDim.z;
    return block * per_block + threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
}

// Each thread changes its own parameter before it writes: a thread that saw another's change, or
// the wrong index, writes a different value.
__global__ void indices_and_own_parameter(unsigned* out, unsigned base)
{
    base += threadIdx.x + 3 * threadIdx.y + 5 * threadIdx.z;
    base += 7 * (blockIdx.x + blockIdx.y + blockIdx.z);
    out[global_thread()] = base;
}

// Threads past n return before the barrier; the others reverse their block's values and add their
// warp's sum.
__global__ void reverse_then_warp_sum(const int* in, int* out, unsigned n)
{
    __shared__ int tile[1024];
    const unsigned t = threadIdx.x;
    const unsigned i = blockIdx.x * blockDim.x + t;
    if (i >= n) return;
    tile[t] = in[i];
    __syncthreads();
    const unsigned live = min(blockDim.x, n - blockIdx.x * blockDim.x);
    int v = tile[live - 1 - t];
    const unsigned warp_live = min(32u, live - t / 32 * 32);
    const unsigned mask = warp_live == 32 ? 0xffffffffu : (1u << warp_live) - 1u;
    int sum = v;
    for (unsigned k = 0; k < warp_live; ++k) {
        const int lane_value = __shfl_sync(mask, v, int(k));
        if (k != t % 32) sum += lane_value;
    }
    out[i] = sum;
}

// Only some blocks meet: those before them in a worker's run did not.
__global__ void meets_in_some_blocks(unsigned* out, unsigned every)
{
    __shared__ unsigned s[256];
    const unsigned t = threadIdx.x;
    if (blockIdx.x % every == every - 1) {
        s[t] = blockIdx.x * 1000 + t;
        __syncthreads();
        out[blockIdx.x * blockDim.x + t] = s[blockDim.x - 1 - t];
        return;
    }
    out[blockIdx.x * blockDim.x + t] = blockIdx.x * 1000 + blockDim.x - 1 - t;
}

// Counts each thread's runs, and meets in the blocks `every` names.
__global__ void count_runs_meeting_in_some_blocks(unsigned* runs, unsigned every)
{
    atomicAdd(&runs[blockIdx.x * blockDim.x + threadIdx.x], 1u);
    if (blockIdx.x % every == every - 1) __syncthreads();
}

__global__ void barriers_of_two_kinds()
{
    if (threadIdx.x % 2 == 0) {
        __syncthreads_count(1);
    } else {
        __syncthreads();
    }
}

__global__ void mask_without_own_lane() { __shfl_sync(0x2u, int(threadIdx.x), 0); }

// Nearly the most parameter bytes a kernel may take (32764), read before and after a barrier.
struct large_parameter {
    int values[8000];
};
__global__ void meets_with_large_parameter(large_parameter in, int* out)
{
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    const int before = in.values[i % 8000];
    __syncthreads();
    out[i] = before + in.values[7999];
}

// Only thread (5, 0, 0) of block (2, 0, 0) stores, far past its allocation; the others store nothing.
__global__ void store_in_one_thread(int* p, int value)
{
    if (blockIdx.x == 2 && threadIdx.x == 5) p[1ll << 40] = value;
}

TEST(InlinedLaunches, EveryThreadSeesItsOwnIndicesAndParameters)
{
    const shape shapes[] = {
        {dim3(1), dim3(1)},
        {dim3(300), dim3(1)},
        {dim3(5), dim3(33)},
        {dim3(2), dim3(1024)},
        {dim3(3), dim3(256)},
        {dim3(2, 3), dim3(8, 4, 2)},
        {dim3(2, 1, 2), dim3(7, 5, 3)},
        {dim3(1), dim3(1, 1, 64)},
    };
    for (unsigned workers : {1u, 3u}) {
        const worker_count_scope scope(workers);
        for (const shape& s : shapes) {
            SCOPED_TRACE(describe(s) + ", workers " + std::to_string(workers));
            const std::size_t n = std::size_t(s.grid.x) * s.grid.y * s.grid.z * s.block.x * s.block.y * s.block.z;
            device_array<unsigned> inlined(n), by_address(n), named(n), named_with_options(n);
            indices_and_own_parameter<<<s.grid, s.block>>>(inlined.get(), 100u);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            zudediv::launch(indices_and_own_parameter, s.grid, s.block, by_address.get(), 100u);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            zudediv::launch<indices_and_own_parameter>(s.grid, s.block, named.get(), 100);  // 100 converted
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            zudediv::launch<indices_and_own_parameter>(s.grid, s.block, zudediv::launch_options{},
                                                       named_with_options.get(), 100u);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            const std::vector<unsigned> got = inlined.values();
            EXPECT_EQ(got, by_address.values());
            EXPECT_EQ(got, named.values());
            EXPECT_EQ(got, named_with_options.values());
            // Spot values: the first thread of the grid and the last.
            EXPECT_EQ(got.front(), 100u);
            const dim3 b = s.block, g = s.grid;
            EXPECT_EQ(got.back(), 100u + (b.x - 1) + 3 * (b.y - 1) + 5 * (b.z - 1) + 7 * (g.x - 1 + g.y - 1 + g.z - 1));
        }
    }
}

TEST(InlinedLaunches, KernelsThatMeetStillWaitAsFibers)
{
    // Full blocks, a partial last block (early returns count as arrived), a partial last warp.
    const struct {
        unsigned n;
        unsigned block;
    } cases[] = {{1024, 256}, {1000, 256}, {77, 64}, {5, 1024}, {1, 1}};
    for (unsigned workers : {1u, 3u}) {
        const worker_count_scope scope(workers);
        for (const auto& c : cases) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", block " + std::to_string(c.block) + ", workers " +
                         std::to_string(workers));
            std::vector<int> host(c.n);
            for (unsigned i = 0; i < c.n; ++i) host[i] = int(i * 7 % 13) - 6;
            const device_array<int> in(host);
            device_array<int> inlined(c.n), by_address(c.n);
            const unsigned blocks = (c.n + c.block - 1) / c.block;
            reverse_then_warp_sum<<<blocks, c.block>>>(in.get(), inlined.get(), c.n);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            zudediv::launch(reverse_then_warp_sum, dim3(blocks), dim3(c.block), in.get(), by_address.get(), c.n);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            std::vector<int> want(c.n);
            for (unsigned i = 0; i < c.n; ++i) {
                const unsigned base = i / c.block * c.block, t = i - base;
                const unsigned live = std::min(c.block, c.n - base);
                const unsigned warp = t / 32 * 32, warp_live = std::min(32u, live - warp);
                int sum = 0;
                for (unsigned k = 0; k < warp_live; ++k) sum += host[base + live - 1 - (warp + k)];
                want[i] = sum;
            }
            EXPECT_EQ(inlined.values(), want);
            EXPECT_EQ(by_address.values(), want);
        }
    }
}

TEST(InlinedLaunches, BlocksThatMeetAfterBlocksThatDidNot)
{
    for (unsigned workers : {1u, 2u}) {
        const worker_count_scope scope(workers);
        for (unsigned every : {1u, 2u, 5u, 40u}) {
            for (unsigned block : {2u, 64u, 256u}) {
                SCOPED_TRACE("every " + std::to_string(every) + " block, " + std::to_string(block) +
                             " threads, workers " + std::to_string(workers));
                const unsigned blocks = 80;
                device_array<unsigned> inlined(blocks * block), by_address(blocks * block);
                meets_in_some_blocks<<<blocks, block>>>(inlined.get(), every);
                ASSERT_EQ(cudaGetLastError(), cudaSuccess);
                zudediv::launch(meets_in_some_blocks, dim3(blocks), dim3(block), by_address.get(), every);
                ASSERT_EQ(cudaGetLastError(), cudaSuccess);
                std::vector<unsigned> want(blocks * block);
                for (unsigned b = 0; b < blocks; ++b) {
                    for (unsigned t = 0; t < block; ++t) want[b * block + t] = b * 1000 + block - 1 - t;
                }
                EXPECT_EQ(inlined.values(), want);
                EXPECT_EQ(by_address.values(), want);
                // Every thread runs once, whichever blocks before it in its worker's run met (a
                // block that met after blocks that did not once ran twice).
                device_array<unsigned> runs_inlined(blocks * block), runs_by_address(blocks * block);
                count_runs_meeting_in_some_blocks<<<blocks, block>>>(runs_inlined.get(), every);
                ASSERT_EQ(cudaGetLastError(), cudaSuccess);
                zudediv::launch(count_runs_meeting_in_some_blocks, dim3(blocks), dim3(block), runs_by_address.get(),
                                every);
                ASSERT_EQ(cudaGetLastError(), cudaSuccess);
                const std::vector<unsigned> once(blocks * block, 1u);
                EXPECT_EQ(runs_inlined.values(), once);
                EXPECT_EQ(runs_by_address.values(), once);
            }
        }
    }
}

TEST(InlinedLaunches, ALaunchOfANamedKernelIsRefusedAsAnyOther)
{
    device_array<unsigned> out(4, 7u);
    zudediv::launch<indices_and_own_parameter>(dim3(1), dim3(1025), out.get(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    zudediv::launch<indices_and_own_parameter>(dim3(1), dim3(4), zudediv::launch_options{std::size_t(1) << 20, nullptr},
                                               out.get(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(out.values(), std::vector<unsigned>(4, 7u)) << "a refused launch runs nothing";
    constexpr void (*no_kernel)(unsigned*, unsigned) = nullptr;
    zudediv::launch<no_kernel>(dim3(1), dim3(4), out.get(), 0u);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
}

TEST(InlinedLaunches, BrokenMeetingsStillStopTheLaunchWithTheirDescription)
{
    const struct {
        void (*launch)(dim3);
        const char* says;
    } cases[] = {
        {[](dim3 block) { barriers_of_two_kinds<<<1, block>>>(); },
         "thread (1, 0, 0) of block (0, 0, 0) waits at __syncthreads() where other threads of its block wait at "
         "__syncthreads_count()"},
        {[](dim3 block) { mask_without_own_lane<<<1, block>>>(); },
         "thread (0, 0, 0) of block (0, 0, 0) calls __shfl_sync() with mask 0x00000002, which leaves out its own "
         "lane 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        testing::internal::CaptureStderr();
        c.launch(dim3(32));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    }
}

TEST(InlinedLaunches, ALargeParameterFitsTheSmallestStack)
{
    // Every waiting thread holds its own parameters on its fiber's stack: one copy, not two.
    (void)cudaGetLastError();  // what an earlier test's failed synchronisation left
    std::size_t stack = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&stack, cudaLimitStackSize), cudaSuccess);
    // Raised to the smallest; the sanitizers' frames are several times larger, so they keep theirs.
    if (!under_sanitizer()) {
        ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, 1024), cudaSuccess);
    }
    large_parameter in{};
    for (int k = 0; k < 8000; ++k) in.values[k] = 3 * k;
    const unsigned blocks = 2, threads = 64;
    std::vector<int> want(blocks * threads);
    for (unsigned i = 0; i < want.size(); ++i) want[i] = 3 * int(i) + 3 * 7999;
    device_array<int> inlined(want.size()), named(want.size());
    meets_with_large_parameter<<<blocks, threads>>>(in, inlined.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    zudediv::launch<meets_with_large_parameter>(dim3(blocks), dim3(threads), in, named.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, stack), cudaSuccess);
    EXPECT_EQ(inlined.values(), want);
    EXPECT_EQ(named.values(), want);
}

TEST(InlinedLaunchesDeathTest, AFaultIsReportedWithTheThreadThatFaulted)
{
    if (under_sanitizer()) GTEST_SKIP() << "the sanitizers report faults themselves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The store that names the thread must not be sunk past the inlined bodies that fault.
    const struct {
        const char* form;
        void (*launch)(int*);
    } cases[] = {
        {"<<<>>>", [](int* p) { store_in_one_thread<<<4, 32>>>(p, 1); }},
        {"launch<kernel>", [](int* p) { zudediv::launch<store_in_one_thread>(dim3(4), dim3(32), p, 1); }},
        {"launch(kernel)", [](int* p) { zudediv::launch(store_in_one_thread, dim3(4), dim3(32), p, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_DEATH(c.launch(nullptr), "SIGSEGV in kernel .*, block \\(2, 0, 0\\), thread \\(5, 0, 0\\) of a grid");
    }
}

}  // namespace
