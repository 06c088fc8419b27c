// What only the CPU device does with users' kernels: meeting points whose rules a kernel breaks
// stop the launch instead of hanging; threads waiting in a block that stops are unwound (and the
// device stays failed until it is reset); handles, limits and copies are checked;
// __activemask follows the lanes that reach it together; a grid of few blocks gives the same
// results however its warps are spread; a kernel that faults names itself before the process ends;
// atomics on a host thread-local are atomic on the launching thread too.
#include "cpudevice_scopes.h"
#include "device_array.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace cpu = zudediv::cpudevice;
using testkit::device_array;

// A kernel that fails leaves the device failed for every caller until it is reset: the suite
// checks that and resets it to go on. Kernels that fail write to host memory, which the reset
// leaves alone.
void expect_failed_then_reset()
{
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure) << "the device stays failed";
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    cudaGetLastError();
}

// Sets the strict barrier check, and turns it off at scope end.
struct strict_scope {
    explicit strict_scope(bool strict) { cpu::set_strict_barriers(strict); }
    ~strict_scope() { cpu::set_strict_barriers(false); }
    strict_scope(const strict_scope&) = delete;
    strict_scope& operator=(const strict_scope&) = delete;
};

__device__ unsigned linear_thread() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }

// Each kernel breaks one rule of CUDA's meeting points.
__global__ void first_thread_leaves_early()
{
    if (linear_thread() == 0) return;
    __syncthreads();
}

__global__ void last_thread_leaves_early()
{
    if (linear_thread() == blockDim.x * blockDim.y * blockDim.z - 1) return;
    __syncthreads();
}

__global__ void barriers_of_two_kinds()
{
    if (threadIdx.x % 2 == 0) {
        __syncthreads_count(1);
    } else {
        __syncthreads();
    }
}

__global__ void two_intrinsics_one_mask()
{
    if (threadIdx.x % 32 < 16) {
        __ballot_sync(0xffffffffu, 1);
    } else {
        __any_sync(0xffffffffu, 1);
    }
}

__global__ void mask_without_own_lane() { __shfl_sync(0x2u, int(threadIdx.x), 0); }

// The kernel swallows what unwinds it: the launch fails all the same.
__global__ void swallows_the_unwinding()
{
    try {
        __shfl_sync(0x2u, int(threadIdx.x), 0);
    } catch (...) {
    }
}

__global__ void warp_waits_for_a_thread_at_a_barrier()
{
    if (threadIdx.x == 0 || threadIdx.x >= 32) {
        __syncthreads();
    } else {
        __syncwarp();
    }
}

// Shuffles that read a lane their mask leaves out: the upper half of a half mask, and a widespread
// reduction that shuffles down under the mask of the lanes that keep the sum.
__global__ void reads_outside_half_mask()
{
    if (threadIdx.x < 16) __shfl_sync(0x0000ffffu, int(threadIdx.x), int(threadIdx.x) + 16);
}

__global__ void reduction_under_the_readers_mask()
{
    int v = 1;
    for (unsigned offset = 16; offset > 0; offset /= 2) {
        if (threadIdx.x < offset) v += __shfl_down_sync((1u << offset) - 1u, v, offset);
    }
}

struct broken_case {
    const char* name;
    void (*kernel)();
    dim3 block;
    const char* says;
    bool strict;  // the rule holds only under the strict barrier check
};

TEST(BrokenMeetings, StopTheLaunchAndSayWhichThreadsInsteadOfHanging)
{
    const broken_case cases[] = {
        // The thread named first is 1, or 32 when a slow thread 0 (a loaded machine) got the block's
        // warps spread over the workers: only the rule and the thread that broke it are pinned.
        {"a thread finishes before the others reach a barrier", first_thread_leaves_early, dim3(64),
         "of block (0, 0, 0) reached __syncthreads() after thread (0, 0, 0) of its block had finished without "
         "reaching it",
         true},
        {"the last thread never comes", last_thread_leaves_early, dim3(4, 2),
         "thread (3, 1, 0) of block (0, 0, 0) finished while other threads of its block wait at __syncthreads() for "
         "it",
         true},
        {"a shuffle reads a lane its mask leaves out", reads_outside_half_mask, dim3(32),
         "thread (0, 0, 0) of block (0, 0, 0) (lane 0) reads lane 16 with __shfl_sync() and mask 0x0000ffff, which "
         "leaves that lane out",
         false},
        {"a reduction shuffles down past its mask", reduction_under_the_readers_mask, dim3(48),
         "thread (0, 0, 0) of block (0, 0, 0) (lane 0) reads lane 16 with __shfl_down_sync() and mask 0x0000ffff, "
         "which leaves that lane out",
         false},
        {"two kinds of barrier", barriers_of_two_kinds, dim3(8),
         "thread (1, 0, 0) of block (0, 0, 0) waits at __syncthreads() where other threads of its block wait at "
         "__syncthreads_count()",
         false},
        {"two intrinsics under one mask", two_intrinsics_one_mask, dim3(32),
         "thread (0, 0, 0) of block (0, 0, 0) waits at __ballot_sync() with mask 0xffffffff, which lanes of that "
         "mask never reach with the same mask",
         false},
        {"a mask without the caller", mask_without_own_lane, dim3(32),
         "thread (0, 0, 0) of block (0, 0, 0) calls __shfl_sync() with mask 0x00000002, which leaves out its own "
         "lane 0",
         false},
        {"a kernel that swallows the unwinding", swallows_the_unwinding, dim3(32), "which leaves out its own lane 0",
         false},
        {"a warp waits for a lane at a barrier", warp_waits_for_a_thread_at_a_barrier, dim3(64),
         "thread (0, 0, 0) of block (0, 0, 0) waits at __syncthreads(), which other threads of its block never "
         "reach",
         false},
    };
    for (unsigned workers : {1u, 3u, 0u}) {
        const worker_count_scope scope(workers);
        for (const broken_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers));
            const strict_scope strict(c.strict);
            testing::internal::CaptureStderr();
            zudediv::launch(c.kernel, dim3(1), c.block);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            expect_failed_then_reset();
            // Many blocks: every worker that meets the broken rule stops; the launch fails once.
            testing::internal::CaptureStderr();
            zudediv::launch(c.kernel, dim3(50), c.block);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            expect_failed_then_reset();
        }
    }
}

// The environment turns the strict barrier check on before any launch reads it; "0" and empty
// leave it off, and a thread that returns early then counts as arrived.
TEST(BarrierCheckDeathTest, TheEnvironmentTurnsTheStrictCheckOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value;
        bool strict;
    } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ZUDEDIV_CPU_DEVICE_STRICT_BARRIERS=\"") + c.value + "\"");
        const auto launch_once = [&c] {
            setenv("ZUDEDIV_CPU_DEVICE_STRICT_BARRIERS", c.value, 1);
            zudediv::launch(first_thread_leaves_early, dim3(1), dim3(64));
            const bool failed = cudaGetLastError() == cudaErrorLaunchFailure;
            std::fprintf(stderr, "launch %s\n", failed ? "failed" : "ran");
            std::_Exit(failed == c.strict && cpu::strict_barriers() == c.strict ? 0 : 1);
        };
        EXPECT_EXIT(launch_once(), testing::ExitedWithCode(0),
                    c.strict ? "had finished without reaching it" : "launch ran");
    }
}

// Counts the frames of waiting threads that were unwound.
std::atomic<int> guards_made{0};
std::atomic<int> guards_gone{0};

struct frame_guard {
    frame_guard() { guards_made.fetch_add(1); }
    ~frame_guard() { guards_gone.fetch_add(1); }
    frame_guard(const frame_guard&) = delete;
    frame_guard& operator=(const frame_guard&) = delete;
};

__global__ void one_thread_throws_while_others_wait(int thrower, int meet_again, int* after)
{
    const frame_guard guard;
    if (int(linear_thread()) == thrower) throw std::runtime_error("a GPU thread gives up");
    try {
        __syncthreads();
    } catch (...) {
        // A kernel that swallows the unwinding and meets again is unwound again.
        if (meet_again != 0) __syncthreads();
        throw;
    }
    atomicAdd(after, 1);
}

TEST(BrokenMeetings, AThreadThatThrowsUnwindsTheThreadsWaitingForIt)
{
    struct throw_case {
        int thrower;
        int meet_again;
    };
    const throw_case cases[] = {{0, 0}, {100, 0}, {255, 0}, {37, 1}};
    for (unsigned workers : {1u, 3u, 0u}) {
        const worker_count_scope scope(workers);
        for (const throw_case& c : cases) {
            SCOPED_TRACE("thrower " + std::to_string(c.thrower) + ", workers " + std::to_string(workers));
            guards_made = 0;
            guards_gone = 0;
            int after = 0;
            zudediv::launch(one_thread_throws_while_others_wait, dim3(20), dim3(256), c.thrower, c.meet_again, &after);
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            EXPECT_EQ(after, 0) << "no thread passes a barrier its block cannot complete";
            EXPECT_GT(guards_made.load(), 0);
            EXPECT_EQ(guards_gone.load(), guards_made.load()) << "every waiting thread's frames were unwound";
            expect_failed_then_reset();
            // The fibers that were unwound serve the next launch.
            zudediv::launch(one_thread_throws_while_others_wait, dim3(20), dim3(256), -1, 0, &after);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            EXPECT_EQ(after, 20 * 256);
        }
    }
}

__global__ void fail_when(int fail, int* out)
{
    if (fail != 0 && threadIdx.x == 3) throw std::runtime_error("fault");
    out[threadIdx.x] = int(threadIdx.x);
}

TEST(Streams, HandlesThatNameNothingAreRefusedAndRunNothing)
{
    cudaStream_t gone = nullptr;
    ASSERT_EQ(cudaStreamCreate(&gone), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(gone), cudaSuccess);
    int made_up_object = 0;
    const auto made_up = reinterpret_cast<cudaStream_t>(&made_up_object);
    device_array<int> out(8, -1);
    int host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (cudaStream_t bad : {gone, made_up}) {
        zudediv::launch(fail_when, dim3(1), dim3(8), zudediv::launch_options{0, bad}, 0, out.get());
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaMemcpyAsync(out.get(), host, sizeof host, cudaMemcpyHostToDevice, bad),
                  cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaMemsetAsync(out.get(), 0, sizeof host, bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaStreamSynchronize(bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaStreamQuery(bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaStreamDestroy(bad), cudaErrorInvalidResourceHandle);
        cudaGetLastError();
    }
    for (int v : out.values()) EXPECT_EQ(v, -1) << "nothing ran, copied or set";
    for (cudaStream_t default_stream : {cudaStream_t(nullptr), cudaStreamLegacy, cudaStreamPerThread}) {
        EXPECT_EQ(cudaStreamDestroy(default_stream), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
        zudediv::launch(fail_when, dim3(1), dim3(8), zudediv::launch_options{0, default_stream}, 0, out.get());
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
    EXPECT_EQ(cudaStreamCreate(nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamCreateWithFlags(&gone, 0x8), cudaErrorInvalidValue);
    cudaGetLastError();

    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    cudaEvent_t untimed = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
    float ms = 0;
    EXPECT_EQ(cudaEventSynchronize(start), cudaSuccess) << "an event never recorded waits for nothing";
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle) << "neither recorded";
    ASSERT_EQ(cudaEventRecord(stop), cudaSuccess);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(cudaEventRecord(start), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(untimed), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_LT(ms, -1.0f) << "end recorded before start";
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, untimed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventElapsedTime(nullptr, start, stop), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventCreateWithFlags(&untimed, 0x40), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventCreate(nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventRecord(start, gone), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamWaitEvent(nullptr, start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    for (cudaEvent_t bad : {start, reinterpret_cast<cudaEvent_t>(&made_up_object)}) {
        EXPECT_EQ(cudaEventRecord(bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaEventSynchronize(bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaEventQuery(bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaEventElapsedTime(&ms, bad, stop), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaStreamWaitEvent(nullptr, bad), cudaErrorInvalidResourceHandle);
        EXPECT_EQ(cudaEventDestroy(bad), cudaErrorInvalidResourceHandle);
    }
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(untimed), cudaSuccess);
    cudaGetLastError();
}

TEST(Memory, PinnedHostMemoryIsCheckedHostMemory)
{
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(cudaMallocHost(&p, 0), cudaSuccess);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cudaMallocHost(static_cast<void**>(nullptr), 16), cudaErrorInvalidValue);
    double* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(&pinned, 100 * sizeof(double)), cudaSuccess);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pinned) % 4096, 0u);
    EXPECT_FALSE(cpu::inside_device_allocation(pinned, 8)) << "pinned memory is host memory";
    int on_stack = 0;
    EXPECT_EQ(cudaFreeHost(&on_stack), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaErrorInvalidValue) << "released once";
    EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
    cudaGetLastError();
}

TEST(Memory, DefaultCopiesFindTheirDirectionAndMemsetStaysInside)
{
    device_array<char> a(64, 'a');
    device_array<char> b(64, 'b');
    char host[64];
    char other[64];
    std::memset(host, 'h', sizeof host);
    std::memset(other, 'o', sizeof other);
    struct copy_case {
        void* dst;
        const void* src;
        std::size_t n;
        cudaError_t expected;
    };
    const copy_case cases[] = {
        {a.get(), host, 64, cudaSuccess},                // host to device
        {other, b.get(), 64, cudaSuccess},               // device to host
        {b.get() + 32, a.get(), 32, cudaSuccess},        // device to device
        {host, other, 16, cudaSuccess},                  // host to host
        {a.get() + 1, host, 64, cudaErrorInvalidValue},  // runs past the device allocation
        {host, b.get() + 63, 2, cudaErrorInvalidValue},
    };
    for (const copy_case& c : cases) {
        EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.n, cudaMemcpyDefault), c.expected);
        cudaGetLastError();
    }
    EXPECT_EQ(std::string(other, 16), std::string(16, 'b'));
    const std::vector<char> got = b.values();
    EXPECT_EQ(std::string(got.begin() + 32, got.end()), std::string(32, 'h'));
    EXPECT_EQ(cudaMemcpy(host, other, 4, static_cast<cudaMemcpyKind>(5)), cudaErrorInvalidMemcpyDirection);

    EXPECT_EQ(cudaMemset(a.get() + 60, 0, 5), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(host, 0, 4), cudaErrorInvalidValue) << "host memory is no device memory";
    EXPECT_EQ(cudaMemset(nullptr, 0, 0), cudaSuccess);
    EXPECT_EQ(cudaMemset(a.get() + 60, 'z', 4), cudaSuccess);
    const std::vector<char> set = a.values();
    EXPECT_EQ(std::string(set.begin() + 56, set.end()), "hhhhzzzz");
    cudaGetLastError();
}

TEST(Device, TheCpuDeviceDescribesItself)
{
    const worker_count_scope scope(5);
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_STREQ(prop.name, "zudediv CPU device");
    EXPECT_EQ(prop.totalGlobalMem, cpu::capacity());
    EXPECT_EQ(prop.multiProcessorCount, 5);
    EXPECT_EQ(prop.sharedMemPerBlock, cpu::max_dynamic_shared_bytes);
    EXPECT_EQ(prop.major, 7);
    EXPECT_EQ(prop.minor, 5);
    EXPECT_EQ(prop.integrated, 1);
    EXPECT_EQ(prop.unifiedAddressing, 1);
    EXPECT_EQ(prop.concurrentKernels, 0);
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
    cudaGetLastError();
}

__global__ void touch_dynamic(int* out)
{
    ZUDEDIV_DYNAMIC_SHARED(unsigned char, bytes);
    bytes[0] = 1;
    out[0] = bytes[0];
}

__global__ void launch_from_a_kernel(int* out)
{
    zudediv::launch(touch_dynamic, dim3(1), dim3(1), zudediv::launch_options{16}, out);
    out[1] = int(cudaGetLastError());
}

TEST(Launches, RefusalsRunNothing)
{
    device_array<int> out(2, -1);
    zudediv::launch(touch_dynamic, dim3(1), dim3(1), zudediv::launch_options{cpu::max_dynamic_shared_bytes + 1},
                    out.get());
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    EXPECT_EQ(out.values()[0], -1);
    zudediv::launch(touch_dynamic, dim3(1), dim3(1), zudediv::launch_options{cpu::max_dynamic_shared_bytes}, out.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(out.values()[0], 1);
    // A kernel that launches a kernel would wait for the pool it runs on: refused inside.
    device_array<int> nested(2, -1);
    zudediv::launch(launch_from_a_kernel, dim3(1), dim3(1), nested.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(nested.values()[0], -1);
    EXPECT_EQ(nested.values()[1], int(cudaErrorNotSupported));
}

// Host code has no block: there each meeting point treats the calling thread as a block of one.
TEST(Launches, MeetingPointsOutsideAKernelAreABlockOfOne)
{
    __syncthreads();
    __syncwarp();
    EXPECT_EQ(__syncthreads_count(5), 1);
    EXPECT_EQ(__syncthreads_and(0), 0);
    EXPECT_EQ(__ballot_sync(0x1u, 1), 1u);
    EXPECT_EQ(__shfl_sync(0xffffffffu, 42, 7), 42);
    EXPECT_EQ(__shfl_down_sync(0xffffffffu, 2.5, 1), 2.5);
    EXPECT_EQ(__activemask(), 1u);
    ZUDEDIV_DYNAMIC_SHARED(int, none);
    EXPECT_EQ(none, nullptr);
}

// ~4 KiB of stack per level, with a barrier at the bottom so that every thread holds its frames;
// gives levels + 1.
__device__ int deep(int levels)
{
    volatile char pad[4000];
    pad[0] = 1;
    if (levels == 0) {
        __syncthreads();
        return pad[0];
    }
    return deep(levels - 1) + pad[0];
}

__global__ void recurse(int levels, int* out) { out[blockIdx.x * blockDim.x + threadIdx.x] = deep(levels); }

TEST(Limits, TheStackLimitSizesEveryFiber)
{
    std::size_t before = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&before, cudaLimitStackSize), cudaSuccess);
    EXPECT_GE(before, cpu::minimum_stack_bytes);
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, 1024), cudaSuccess);
    std::size_t got = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&got, cudaLimitStackSize), cudaSuccess);
    EXPECT_EQ(got, cpu::minimum_stack_bytes) << "raised to what host code needs";
    // 150 levels need about 600 KiB: more than the default, well within 2 MiB.
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, std::size_t(2) << 20), cudaSuccess);
    device_array<int> out(3 * 64, -1);
    zudediv::launch(recurse, dim3(3), dim3(64), 150, out.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    for (int v : out.values()) EXPECT_EQ(v, 151);
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, before), cudaSuccess);
    std::size_t heap = 0;
    EXPECT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, 12345), cudaSuccess);
    EXPECT_EQ(cudaDeviceGetLimit(&heap, cudaLimitMallocHeapSize), cudaSuccess);
    EXPECT_EQ(heap, 12345u);
    EXPECT_EQ(cudaDeviceSetLimit(static_cast<cudaLimit>(99), 1), cudaErrorUnsupportedLimit);
    EXPECT_EQ(cudaDeviceGetLimit(&heap, static_cast<cudaLimit>(99)), cudaErrorUnsupportedLimit);
    EXPECT_EQ(cudaDeviceGetLimit(nullptr, cudaLimitStackSize), cudaErrorInvalidValue);
    cudaGetLastError();
}

// __activemask gives the lanes that reach the same call together. (The branches differ: a compiler
// may merge two identical calls into one, which is then one call site.)
__global__ void active_masks(unsigned* low, unsigned* high)
{
    const unsigned lane = threadIdx.x % 32;
    if (lane == 3) return;
    if (lane < 10) {
        low[threadIdx.x] = __activemask();
    } else {
        high[threadIdx.x] = __activemask() ^ 0x1u;
    }
}

TEST(Warps, ActiveMaskGivesTheLanesAtTheSameCall)
{
    device_array<unsigned> low(40, 0);
    device_array<unsigned> high(40, 0);
    zudediv::launch(active_masks, dim3(1), dim3(40), low.get(), high.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<unsigned> got_low = low.values();
    const std::vector<unsigned> got_high = high.values();
    for (unsigned t = 0; t < 40; ++t) {
        const unsigned lane = t % 32;
        const unsigned present = t < 32 ? 0xffffffffu : 0xffu;
        EXPECT_EQ(got_low[t], lane < 10 && lane != 3 ? present & 0x3ffu & ~(1u << 3) : 0u) << "thread " << t;
        EXPECT_EQ(got_high[t], lane >= 10 ? (present & ~0x3ffu) ^ 0x1u : 0u) << "thread " << t;
    }
}

// Threads 0 and 1 of each block take long, so the other threads of a grid of few blocks are spread
// over the workers; they meet within their warps (warp 0 without lanes 0 and 1, which have finished).
__global__ void slow_first_thread(int* out, int barrier_after)
{
    const unsigned t = threadIdx.x;
    if (t < 2) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {}
        out[blockIdx.x * blockDim.x + t] = -7;
        return;
    }
    const unsigned lane = t % 32;
    const unsigned mask = t < 32 ? 0xfffffffcu : 0xffffffffu;
    int v = int(t) + 1000 * int(blockIdx.x);
    for (unsigned offset = 16; offset > 0; offset /= 2) {
        // A lane whose partner is outside the mask reads itself: reading outside it fails the launch.
        const bool partner_takes_part = (mask >> (lane ^ offset) & 1u) != 0;
        const int other = __shfl_sync(mask, v, int(partner_takes_part ? lane ^ offset : lane));
        if (partner_takes_part) v += other;
    }
    if (barrier_after != 0) __syncthreads();
    out[blockIdx.x * blockDim.x + t] = v;
}

TEST(FewBlocks, ResultsDoNotDependOnHowTheirWarpsAreSpread)
{
    for (unsigned workers : {1u, 4u, 0u}) {
        const worker_count_scope scope(workers);
        SCOPED_TRACE("workers " + std::to_string(workers));
        std::vector<int> got;
        {
            device_array<int> out(2 * 256, 0);
            zudediv::launch(slow_first_thread, dim3(2), dim3(256), out.get(), 0);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            got = out.values();
        }
        for (unsigned b = 0; b < 2; ++b) {
            for (unsigned w = 0; w < 8; ++w) {
                // The butterfly of the lanes that take part, each round reading the partners' values
                // of the round before, as the shuffles do.
                int v[32];
                for (unsigned l = 0; l < 32; ++l) v[l] = int(w * 32 + l) + 1000 * int(b);
                const unsigned mask = w == 0 ? 0xfffffffcu : 0xffffffffu;
                for (unsigned offset = 16; offset > 0; offset /= 2) {
                    int next[32];
                    for (unsigned l = 0; l < 32; ++l)
                        next[l] = v[l] + ((mask >> (l ^ offset) & 1u) != 0 ? v[l ^ offset] : 0);
                    std::memcpy(v, next, sizeof v);
                }
                for (unsigned l = 0; l < 32; ++l) {
                    const unsigned t = w * 32 + l;
                    ASSERT_EQ(got[b * 256 + t], t < 2 ? -7 : v[l]) << "block " << b << " thread " << t;
                }
            }
        }
        // A barrier there is reached after threads 0 and 1 finished without it: under the strict check
        // that breaks the rule, however the block is spread. Otherwise they count as arrived, which
        // one worker honours; warps spread over workers cannot meet at a barrier (nor share memory),
        // and the launch says so instead of giving wrong values.
        // Host memory: the reset after a failure frees the device's.
        std::vector<int> host_out(2 * 256, 0);
        for (const bool strict : {true, false}) {
            const strict_scope check(strict);
            testing::internal::CaptureStderr();
            zudediv::launch(slow_first_thread, dim3(2), dim3(256), host_out.data(), 1);
            const std::string said = testing::internal::GetCapturedStderr();
            const bool spread = workers != 1;
            if (!strict && !spread) {
                EXPECT_EQ(cudaGetLastError(), cudaSuccess) << said;
                continue;
            }
            EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
            const char* const says = strict ? "after thread (0, 0, 0) of its block had finished without reaching it"
                                            : "which the CPU device cannot complete here: threads (0, 0, 0) and (1, "
                                              "0, 0) of its block finished without meeting and took long, so its "
                                              "warps run on different workers";
            EXPECT_NE(said.find(says), std::string::npos) << said;
            expect_failed_then_reset();
        }
    }
}

// Every GPU thread of a cooperative grid runs exactly once, whatever the shape and workers.
__global__ void count_visits_meeting(unsigned* visits)
{
    const unsigned per_block = blockDim.x * blockDim.y * blockDim.z;
    const unsigned long long block = blockIdx.x + gridDim.x * (blockIdx.y + 1ull * gridDim.y * blockIdx.z);
    __syncthreads();
    const unsigned votes = __ballot_sync(__activemask(), 1);
    if (votes != 0) ++visits[block * per_block + linear_thread()];
    __syncthreads();
}

TEST(Launches, EveryThreadOfACooperativeGridRunsOnce)
{
    struct grid_case {
        dim3 grid;
        dim3 block;
    };
    const grid_case cases[] = {
        {dim3(1), dim3(1)},    {dim3(2000), dim3(64)}, {dim3(7), dim3(1024)}, {dim3(3, 4, 2), dim3(5, 2, 3)},
        {dim3(257), dim3(33)},
    };
    for (unsigned workers : {1u, 3u, 0u}) {
        const worker_count_scope scope(workers);
        for (const grid_case& c : cases) {
            const std::size_t total = std::size_t(c.grid.x) * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z;
            std::vector<unsigned> visits(total, 0);
            zudediv::launch(count_visits_meeting, c.grid, c.block, visits.data());
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            for (std::size_t k = 0; k < total; ++k) ASSERT_EQ(visits[k], 1u) << "slot " << k << ", workers " << workers;
        }
    }
}

__global__ void reverse_pairs(int* data)
{
    __shared__ int tile[128];
    tile[threadIdx.x] = data[blockIdx.x * 128 + threadIdx.x];
    __syncthreads();
    data[blockIdx.x * 128 + threadIdx.x] = tile[127 - threadIdx.x];
}

TEST(Launches, HostThreadsLaunchCooperativeKernelsAtOnce)
{
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> launchers;
    for (std::size_t k = 0; k < wrong.size(); ++k) {
        launchers.emplace_back([&wrong, k] {
            std::vector<int> data(16 * 128);
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = int(i + k);
            for (int round = 0; round < 21; ++round) {
                zudediv::launch(reverse_pairs, dim3(16), dim3(128), data.data());
                if (cudaGetLastError() != cudaSuccess) ++wrong[k];
            }
            for (std::size_t i = 0; i < data.size(); ++i) {
                const std::size_t base = i / 128 * 128;
                if (data[i] != int(base + 127 - (i - base) + k)) ++wrong[k];
            }
        });
    }
    for (std::thread& t : launchers) t.join();
    for (std::size_t k = 0; k < wrong.size(); ++k) EXPECT_EQ(wrong[k], 0) << "launcher " << k;
}

// Mappings the process holds now.
std::size_t mapping_count()
{
    std::size_t lines = 0;
    if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
        for (int c = std::fgetc(maps); c != EOF; c = std::fgetc(maps)) lines += c == '\n' ? 1 : 0;
        std::fclose(maps);
    }
    return lines;
}

__global__ void rotate_full_block(int* data)
{
    __shared__ int tile[1024];
    const unsigned t = threadIdx.x;
    tile[t] = data[blockIdx.x * 1024 + t];
    __syncthreads();
    data[blockIdx.x * 1024 + t] = tile[(t + 1) % 1024];
}

// Hundreds of host threads that each launch blocks of 1024 threads that wait for each other: the
// fibers' stacks go back when a launch ends, so no launch runs out of them, and the process ends
// up holding a bounded number of mappings, not some per host thread that ever launched.
TEST(Launches, HundredsOfHostThreadsLaunchFullBlocksThatMeet)
{
    const std::size_t mappings_before = mapping_count();
    // ThreadSanitizer's runtime (clang 14) fails in threads started after some hundreds of
    // launching threads have come and gone, in a later test of the run; with 64 it failed inside
    // its own trace bookkeeping and hung on a loaded 2-core machine. Under it, 8 launching threads
    // check the results and the bound on mappings.
    const int launchers = __tsan_init != nullptr ? 8 : 256;
    constexpr int rounds = 2;
    std::vector<int> wrong(launchers, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < launchers; ++k) {
        threads.emplace_back([&wrong, k] {
            std::vector<int> data(2 * 1024);
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = int(i) + k;
            for (int round = 0; round < rounds; ++round) {
                zudediv::launch(rotate_full_block, dim3(2), dim3(1024), data.data());
                if (cudaGetLastError() != cudaSuccess) ++wrong[std::size_t(k)];
            }
            for (std::size_t i = 0; i < data.size(); ++i) {
                const std::size_t base = i / 1024 * 1024;
                if (data[i] != int(base + (i - base + rounds) % 1024) + k) ++wrong[std::size_t(k)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < launchers; ++k) EXPECT_EQ(wrong[std::size_t(k)], 0) << "launcher " << k;
    // Stacks wait in one cache of at most a few thousand (two mappings each without the
    // sanitizers), besides those each pool worker keeps from its last launch: none stay with the
    // host threads that launched.
    EXPECT_LT(mapping_count(), mappings_before + 5000 + 2 * 1024 * std::size_t(cpu::worker_count()));
}

__global__ void meet_once(int* out)
{
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

// With the address space capped, the fibers of a block of 1024 waiting threads cannot all be
// made: the launch fails and says why, the threads already waiting are unwound, and a block that
// needs fewer fibers runs afterwards.
TEST(LimitsDeathTest, ABlockWhoseFibersCannotBeMadeFailsItsLaunch)
{
    if (under_sanitizer()) GTEST_SKIP() << "the sanitizers need address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto capped_launch = [] {
        cpu::set_worker_count(1);
        std::vector<int> out(1024, 0);
        zudediv::launch(meet_once, dim3(1), dim3(32), out.data());  // the worker and its first fibers
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
        const rlimit limit{cap, cap};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        zudediv::launch(meet_once, dim3(1), dim3(1024), out.data());
        if (cudaGetLastError() != cudaErrorLaunchFailure) std::_Exit(3);
        if (cudaDeviceSynchronize() != cudaErrorLaunchFailure) std::_Exit(3);
        if (cudaDeviceReset() != cudaSuccess) std::_Exit(3);
        cudaGetLastError();
        for (int& v : out) v = 0;
        zudediv::launch(meet_once, dim3(4), dim3(32), out.data());
        if (cudaGetLastError() != cudaSuccess) std::_Exit(4);
        for (int k = 0; k < 128; ++k) {
            if (out[std::size_t(k)] != 1) std::_Exit(5);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(capped_launch(), testing::ExitedWithCode(0), "launch failed: no memory for the stack of a fiber");
}

// Kernels that fault: the process still ends by the signal, after a line naming the kernel.
__global__ void dereference(int* bad, int block_of_fault, int thread_of_fault)
{
    if (int(blockIdx.x) == block_of_fault && int(threadIdx.x) == thread_of_fault) *bad = 1;
}

__global__ void divide(int divisor, int* out) { out[threadIdx.x] = 100 / (divisor - int(threadIdx.x % 2)); }

__device__ int bottomless(int level)
{
    volatile char pad[1024];
    pad[0] = static_cast<char>(level);
    if (level == -1) return 0;  // never: every level goes deeper, until the stack ends
    return bottomless(level + 1) + pad[0];
}

__global__ void overflow(int* out)
{
    __syncthreads();
    out[threadIdx.x] = bottomless(0);
}

TEST(FaultReportDeathTest, AKernelThatFaultsIsNamedBeforeTheProcessEnds)
{
    if (under_sanitizer()) GTEST_SKIP() << "the sanitizers report faults themselves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zudediv::launch(dereference, dim3(4), dim3(8), static_cast<int*>(nullptr), 2, 5);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV),
        "zudediv CPU device: SIGSEGV in kernel .*, block \\(2, 0, 0\\), thread \\(5, 0, 0\\) of a grid of \\(4, 1, "
        "1\\) blocks of \\(8, 1, 1\\) threads");
    EXPECT_EXIT(
        {
            std::vector<int> out(8);
            zudediv::launch(divide, dim3(1), dim3(8), 1, out.data());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGFPE), "zudediv CPU device: SIGFPE in kernel .*thread \\(1, 0, 0\\)");
    EXPECT_EXIT(
        {
            std::vector<int> out(64);
            zudediv::launch(overflow, dim3(1), dim3(64), out.data());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "zudediv CPU device: SIGSEGV in kernel .*addr2line");
}

// A thread-local of the host program's own, not shared memory: the launching thread runs blocks
// too, and its atomics on it must be atomic against the other workers'.
thread_local unsigned host_tally = 0;
thread_local float host_sum = 0.0f;

__global__ void tally_everywhere(unsigned* tally, float* sum)
{
    atomicAdd(tally, 1u);
    atomicAdd(sum, 1.0f);
}

TEST(Atomics, AHostThreadLocalIsUpdatedAtomicallyByEveryWorker)
{
    const worker_count_scope scope(4);
    const unsigned blocks = 4000;
    const unsigned threads = 64;
    for (int round = 0; round < 5; ++round) {
        host_tally = 0;
        host_sum = 0.0f;
        tally_everywhere<<<blocks, threads>>>(&host_tally, &host_sum);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        ASSERT_EQ(host_tally, blocks * threads) << "round " << round;
        ASSERT_EQ(host_sum, float(blocks * threads)) << "round " << round;  // below 2^24: exact
    }
}

}  // namespace
