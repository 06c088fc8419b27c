// Whose errors are whose on the CPU device: a kernel that fails leaves the device failed for every
// host thread and stream until cudaDeviceReset, errors of a call stay the calling thread's, and no
// library operation takes or hides an error that is not its own. And the limits, counts and sizes a
// caller sets: refused or clamped, never wrapped.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/exact_sum.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cpu = zudediv::cpudevice;

__global__ void fail_in_thread(int thrower, int* ran)
{
    if (int(threadIdx.x) == thrower) throw std::runtime_error("a GPU thread faults");
    atomicAdd(ran, 1);
}

// Fails the device from a host thread of its own, which then exits: the failure must outlive it.
void fail_device_elsewhere(cudaStream_t stream)
{
    std::thread failing([stream] {
        int ran = 0;
        zudediv::launch(fail_in_thread, dim3(2), dim3(32), zudediv::launch_options{0, stream}, 5, &ran);
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    });
    failing.join();
}

// Runs f on a host thread of its own and returns what it returned.
template <typename F>
cudaError_t on_other_thread(F f)
{
    cudaError_t got = cudaErrorUnknown;
    std::thread other([&] { got = f(); });
    other.join();
    return got;
}

// What the calls below work on: made before the device fails.
struct handles {
    cudaStream_t stream = nullptr;    // the failing kernel's stream
    cudaStream_t other = nullptr;     // a stream that ran nothing
    cudaEvent_t on_stream = nullptr;  // recorded on stream
    cudaEvent_t orphan = nullptr;     // recorded on a stream destroyed since
    cudaEvent_t elsewhere = nullptr;  // recorded by another thread on its default stream
    int* device = nullptr;            // 8 ints of device memory, 0x11 bytes
    int host[8] = {};                 // 0x22 bytes
    int pinned[8] = {};               // registered with cudaHostRegister
    int unpinned[8] = {};             // registered by a call of the table only
    int ran = 0;                      // GPU threads and host functions run after the failure
};

__device__ int device_words[8];  // 0x33 bytes

__global__ void count_threads(int* ran) { atomicAdd(ran, 1); }

// Launches count_threads from an argument array, over blocks of threads.
template <typename Launch>
cudaError_t launch_counting(Launch launch, handles& x, unsigned threads)
{
    int* ran = &x.ran;
    void* args[] = {&ran};
    return launch(dim3(1), dim3(threads), args);
}

void add_one(void* ran) { ++*static_cast<int*>(ran); }

void prepare(handles& h)
{
    ASSERT_EQ(cudaStreamCreate(&h.stream), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&h.other), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&h.on_stream), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&h.orphan), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&h.elsewhere), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(h.on_stream, h.stream), cudaSuccess);
    cudaStream_t doomed = nullptr;
    ASSERT_EQ(cudaStreamCreate(&doomed), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(h.orphan, doomed), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(doomed), cudaSuccess);
    ASSERT_EQ(on_other_thread([&] { return cudaEventRecord(h.elsewhere, nullptr); }), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&h.device, sizeof h.host), cudaSuccess);
    ASSERT_EQ(cudaHostRegister(h.pinned, sizeof h.pinned, cudaHostRegisterDefault), cudaSuccess);
}

// Ends the registrations of h's host memory, which cudaDeviceReset keeps, before h goes away.
void unregister(handles& h)
{
    cudaHostUnregister(h.pinned);
    cudaHostUnregister(h.unpinned);
    cudaGetLastError();
}

void mark(handles& h)
{
    ASSERT_EQ(cudaMemset(h.device, 0x11, sizeof h.host), cudaSuccess);
    std::memset(h.host, 0x33, sizeof h.host);
    ASSERT_EQ(cudaMemcpyToSymbol(device_words, h.host, sizeof h.host), cudaSuccess);
    std::memset(h.host, 0x22, sizeof h.host);
    h.ran = 0;
}

TEST(Errors, AFailedKernelFailsEveryCallOfEveryThreadUntilReset)
{
    struct call_case {
        const char* name;
        cudaError_t (*call)(handles&);
    };
    const call_case cases[] = {
        {"cudaDeviceSynchronize", [](handles&) { return cudaDeviceSynchronize(); }},
        {"cudaStreamSynchronize, failing stream", [](handles& x) { return cudaStreamSynchronize(x.stream); }},
        {"cudaStreamSynchronize, another stream", [](handles& x) { return cudaStreamSynchronize(x.other); }},
        {"cudaStreamSynchronize(0)", [](handles&) { return cudaStreamSynchronize(nullptr); }},
        {"cudaStreamSynchronize(cudaStreamPerThread)",
         [](handles&) { return cudaStreamSynchronize(cudaStreamPerThread); }},
        {"cudaStreamQuery", [](handles& x) { return cudaStreamQuery(x.other); }},
        {"cudaEventSynchronize, failing stream", [](handles& x) { return cudaEventSynchronize(x.on_stream); }},
        {"cudaEventSynchronize, destroyed stream", [](handles& x) { return cudaEventSynchronize(x.orphan); }},
        {"cudaEventSynchronize, another thread's default stream",
         [](handles& x) { return cudaEventSynchronize(x.elsewhere); }},
        {"cudaEventQuery", [](handles& x) { return cudaEventQuery(x.on_stream); }},
        {"cudaEventRecord", [](handles& x) { return cudaEventRecord(x.on_stream, x.other); }},
        {"cudaMemcpy", [](handles& x) { return cudaMemcpy(x.host, x.device, sizeof x.host, cudaMemcpyDeviceToHost); }},
        {"cudaMemcpyAsync",
         [](handles& x) { return cudaMemcpyAsync(x.host, x.device, sizeof x.host, cudaMemcpyDeviceToHost, x.other); }},
        {"cudaMemset", [](handles& x) { return cudaMemset(x.device, 0, sizeof x.host); }},
        {"cudaMemsetAsync", [](handles& x) { return cudaMemsetAsync(x.device, 0, sizeof x.host, x.other); }},
        {"cudaMalloc",
         [](handles&) {
             void* p = nullptr;
             return cudaMalloc(&p, 64);
         }},
        {"cudaMallocHost",
         [](handles&) {
             void* p = nullptr;
             return cudaMallocHost(&p, 64);
         }},
        {"cudaStreamCreate",
         [](handles&) {
             cudaStream_t s = nullptr;
             return cudaStreamCreate(&s);
         }},
        {"cudaEventCreate",
         [](handles&) {
             cudaEvent_t e = nullptr;
             return cudaEventCreate(&e);
         }},
        {"cudaDeviceSetLimit", [](handles&) { return cudaDeviceSetLimit(cudaLimitPrintfFifoSize, 1 << 20); }},
        {"a launch",
         [](handles& x) {
             zudediv::launch(count_threads, dim3(4), dim3(64), &x.ran);
             return cudaPeekAtLastError();
         }},
        {"a grid-stride launch (it takes its error: the device's answers)",
         [](handles& x) {
             testing::internal::CaptureStdout();
             zudediv::dbuff_setall<float>(reinterpret_cast<float*>(x.device), 8, 1.0f, 1, 8);
             testing::internal::GetCapturedStdout();
             return cudaDeviceSynchronize();
         }},
        // The launches from argument arrays report a kernel's failure later, but a failed device at once.
        {"cudaLaunchKernel",
         [](handles& x) {
             return launch_counting([](dim3 g, dim3 b, void** a) { return cudaLaunchKernel(count_threads, g, b, a); },
                                    x, 16);
         }},
        {"cudaLaunchKernel, untyped",
         [](handles& x) {
             return launch_counting(
                 [](dim3 g, dim3 b, void** a) {
                     return cudaLaunchKernel(reinterpret_cast<const void*>(count_threads), g, b, a);
                 },
                 x, 8);
         }},
        {"cudaLaunchCooperativeKernel",
         [](handles& x) {
             return launch_counting(
                 [](dim3 g, dim3 b, void** a) { return cudaLaunchCooperativeKernel(count_threads, g, b, a); }, x, 4);
         }},
        {"cudaLaunchCooperativeKernel, untyped",
         [](handles& x) {
             return launch_counting(
                 [](dim3 g, dim3 b, void** a) {
                     return cudaLaunchCooperativeKernel(reinterpret_cast<const void*>(count_threads), g, b, a);
                 },
                 x, 2);
         }},
        {"cudaLaunchHostFunc", [](handles& x) { return cudaLaunchHostFunc(x.other, add_one, &x.ran); }},
        {"cudaStreamAddCallback",
         [](handles& x) {
             return cudaStreamAddCallback(
                 x.other, [](cudaStream_t, cudaError_t, void* ran) { add_one(ran); }, &x.ran, 0);
         }},
        {"cudaMallocManaged",
         [](handles&) {
             void* p = nullptr;
             return cudaMallocManaged(&p, 64);
         }},
        {"cudaMallocPitch",
         [](handles&) {
             void* p = nullptr;
             std::size_t pitch = 0;
             return cudaMallocPitch(&p, &pitch, 16, 4);
         }},
        {"cudaMallocAsync",
         [](handles& x) {
             void* p = nullptr;
             return cudaMallocAsync(&p, 64, x.other);
         }},
        {"cudaHostAlloc",
         [](handles&) {
             void* p = nullptr;
             const cudaError_t e = cudaHostAlloc(&p, 64, cudaHostAllocMapped);
             if (e == cudaSuccess) cudaFreeHost(p);  // the reset keeps page-locked memory
             return e;
         }},
        {"cudaHostRegister",
         [](handles& x) { return cudaHostRegister(x.unpinned, sizeof x.unpinned, cudaHostRegisterDefault); }},
        {"cudaHostGetDevicePointer",
         [](handles& x) {
             void* p = nullptr;
             return cudaHostGetDevicePointer(&p, x.pinned, 0);
         }},
        {"cudaHostGetFlags",
         [](handles& x) {
             unsigned flags = 0;
             return cudaHostGetFlags(&flags, x.pinned);
         }},
        {"cudaMemcpy2D", [](handles& x) { return cudaMemcpy2D(x.host, 8, x.device, 8, 8, 4, cudaMemcpyDeviceToHost); }},
        {"cudaMemcpy2DAsync",
         [](handles& x) { return cudaMemcpy2DAsync(x.host, 8, x.device, 8, 8, 4, cudaMemcpyDeviceToHost, x.other); }},
        {"cudaMemset2D", [](handles& x) { return cudaMemset2D(x.device, 8, 0, 8, 4); }},
        {"cudaMemcpyToSymbol", [](handles& x) { return cudaMemcpyToSymbol(device_words, x.host, sizeof x.host); }},
        {"cudaMemcpyToSymbolAsync",
         [](handles& x) {
             return cudaMemcpyToSymbolAsync(device_words, x.host, sizeof x.host, 0, cudaMemcpyHostToDevice, x.other);
         }},
        {"cudaMemcpyFromSymbol", [](handles& x) { return cudaMemcpyFromSymbol(x.host, device_words, sizeof x.host); }},
        {"cudaMemcpyFromSymbolAsync",
         [](handles& x) {
             return cudaMemcpyFromSymbolAsync(x.host, device_words, sizeof x.host, 0, cudaMemcpyDeviceToHost, x.other);
         }},
        {"cudaGetSymbolAddress",
         [](handles&) {
             void* p = nullptr;
             return cudaGetSymbolAddress(&p, device_words);
         }},
        {"cudaGetSymbolSize",
         [](handles&) {
             std::size_t size = 0;
             return cudaGetSymbolSize(&size, device_words);
         }},
        {"cudaMemGetInfo",
         [](handles&) {
             std::size_t free = 0, total = 0;
             return cudaMemGetInfo(&free, &total);
         }},
        {"cudaPointerGetAttributes",
         [](handles& x) {
             cudaPointerAttributes a{};
             return cudaPointerGetAttributes(&a, x.device);
         }},
        {"cudaFuncGetAttributes",
         [](handles&) {
             cudaFuncAttributes a{};
             return cudaFuncGetAttributes(&a, count_threads);
         }},
        {"cudaFuncSetAttribute",
         [](handles&) {
             return cudaFuncSetAttribute(count_threads, cudaFuncAttributeMaxDynamicSharedMemorySize, 1024);
         }},
        {"cudaFuncSetCacheConfig",
         [](handles&) { return cudaFuncSetCacheConfig(count_threads, cudaFuncCachePreferShared); }},
        {"cudaOccupancyMaxActiveBlocksPerMultiprocessor",
         [](handles&) {
             int blocks = 0;
             return cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, count_threads, 64, 0);
         }},
        {"cudaOccupancyMaxPotentialBlockSize",
         [](handles&) {
             int grid = 0, block = 0;
             return cudaOccupancyMaxPotentialBlockSize(&grid, &block, count_threads);
         }},
        {"cudaSetDeviceFlags", [](handles&) { return cudaSetDeviceFlags(cudaDeviceScheduleYield); }},
        {"cudaGetDeviceFlags",
         [](handles&) {
             unsigned flags = 0;
             return cudaGetDeviceFlags(&flags);
         }},
        {"cudaDeviceSetCacheConfig", [](handles&) { return cudaDeviceSetCacheConfig(cudaFuncCachePreferL1); }},
        {"cudaDeviceGetCacheConfig",
         [](handles&) {
             cudaFuncCache config = cudaFuncCachePreferNone;
             return cudaDeviceGetCacheConfig(&config);
         }},
        {"cudaProfilerStart", [](handles&) { return cudaProfilerStart(); }},
        {"cudaProfilerStop", [](handles&) { return cudaProfilerStop(); }},
    };
    // Every call works on a usable device, and works again after the reset.
    const auto expect_usable = [&cases](const char* when) {
        handles h;
        prepare(h);
        for (const call_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + when);
            EXPECT_EQ(c.call(h), cudaSuccess);
        }
        EXPECT_EQ(h.ran, 256 + 16 + 8 + 4 + 2 + 1 + 1) << "the launches and host functions ran";
        EXPECT_EQ(cudaDeviceReset(), cudaSuccess);  // releases what the calls made
        unregister(h);
    };
    expect_usable(", usable device");

    handles h;
    prepare(h);
    mark(h);
    int* released = nullptr;
    ASSERT_EQ(cudaMalloc(&released, 64), cudaSuccess);
    void* released_async = nullptr;
    ASSERT_EQ(cudaMalloc(&released_async, 64), cudaSuccess);
    const std::size_t live_before = cpu::live_allocations();
    fail_device_elsewhere(h.stream);
    for (const call_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cudaError_t first = c.call(h);
        const cudaError_t recorded = cudaGetLastError();
        const cudaError_t again = c.call(h);
        cudaGetLastError();
        const cudaError_t elsewhere = on_other_thread([&] { return c.call(h); });
        EXPECT_EQ(first, cudaErrorLaunchFailure);
        EXPECT_EQ(recorded, cudaErrorLaunchFailure) << "recorded as the caller's last error";
        EXPECT_EQ(again, cudaErrorLaunchFailure) << "every time";
        EXPECT_EQ(elsewhere, cudaErrorLaunchFailure) << "on every host thread";
    }
    std::vector<unsigned char> bytes(sizeof h.host);
    std::memcpy(bytes.data(), h.host, sizeof h.host);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0x22) << "a failed device copies nothing";
    std::memcpy(bytes.data(), device_words, sizeof device_words);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0x33) << "into a variable neither";
    EXPECT_EQ(*reinterpret_cast<unsigned char*>(h.device), 0x11) << "nor sets anything";
    EXPECT_EQ(h.ran, 0) << "nor runs anything";
    EXPECT_EQ(cpu::live_allocations(), live_before) << "nor allocates anything";
    // Releasing still releases (a program cleaning up after a fault leaks nothing), and says so.
    EXPECT_EQ(cudaFree(released), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaFreeAsync(released_async, h.other), cudaErrorLaunchFailure);
    EXPECT_EQ(cpu::live_allocations(), live_before - 2);
    EXPECT_EQ(cudaEventDestroy(h.elsewhere), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaEventDestroy(h.elsewhere), cudaErrorInvalidResourceHandle) << "released";
    EXPECT_EQ(cudaHostUnregister(h.pinned), cudaErrorLaunchFailure);
    // Questions about the device rather than its context, and the build's constants, still answer
    // and record nothing.
    cudaGetLastError();
    struct answer_case {
        const char* name;
        cudaError_t (*call)();
    };
    const answer_case answers[] = {
        {"cudaGetDevice",
         [] {
             int device = -1;
             return cudaGetDevice(&device);
         }},
        {"cudaGetDeviceCount",
         [] {
             int count = 0;
             return cudaGetDeviceCount(&count);
         }},
        {"cudaGetDeviceProperties",
         [] {
             cudaDeviceProp prop{};
             return cudaGetDeviceProperties(&prop, 0);
         }},
        {"cudaDeviceGetAttribute",
         [] {
             int warp = 0;
             const cudaError_t e = cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, 0);
             return e == cudaSuccess && warp != 32 ? cudaErrorUnknown : e;
         }},
        {"cudaRuntimeGetVersion",
         [] {
             int version = 0;
             return cudaRuntimeGetVersion(&version);
         }},
        {"cudaDriverGetVersion",
         [] {
             int version = 0;
             return cudaDriverGetVersion(&version);
         }},
    };
    for (const answer_case& a : answers) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.call(), cudaSuccess);
        EXPECT_EQ(on_other_thread(a.call), cudaSuccess);
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    }
    EXPECT_STREQ(cudaGetErrorString(cudaErrorLaunchFailure), "kernel failed while running");
    EXPECT_STREQ(cudaGetErrorName(cudaErrorLaunchFailure), "cudaErrorLaunchFailure");

    // The reset releases the device's memory, streams and events and makes it usable again.
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaGetLastError();
    EXPECT_EQ(cpu::live_allocations(), 0u);
    EXPECT_EQ(cudaStreamSynchronize(h.stream), cudaErrorInvalidResourceHandle) << "streams are gone";
    EXPECT_EQ(cudaEventSynchronize(h.on_stream), cudaErrorInvalidResourceHandle) << "events are gone";
    unsigned flags = 0;
    EXPECT_EQ(cudaHostGetFlags(&flags, h.pinned), cudaErrorInvalidValue) << "the registration ended";
    EXPECT_EQ(cudaHostGetFlags(&flags, h.unpinned), cudaErrorInvalidValue) << "and none was made";
    cudaGetLastError();
    EXPECT_EQ(on_other_thread([] { return cudaDeviceSynchronize(); }), cudaSuccess);
    expect_usable(", after the reset");
}

// Errors of a call belong to the calling thread: another thread's device operations neither see
// them nor take them; the caller's own earlier error is printed and leaves the result intact; a
// failed device is printed by every operation and stays failed for everyone.
TEST(Errors, LibraryOperationsTakeNoErrorThatIsNotTheirs)
{
    struct operation_case {
        const char* name;
        const char* message;
        float (*run)(float* ones, int n);  // 1000 ones; the result for the table
        float want;
    };
    const operation_case cases[] = {
        {"dbuff_sum", "didad::dbuff_sum error: ", [](float* b, int n) { return zudediv::dbuff_sum<float>(b, n); },
         1000.0f},
        {"dbuff_minmax", "didad::dbuff_minmax error: ",
         [](float* b, int n) {
             float lo = -1, hi = -1;
             zudediv::dbuff_minmax<float>(b, n, &lo, &hi);
             return lo + hi;
         },
         2.0f},
        {"dbuff_setall", "didad::dbuff_setall error: ",
         [](float* b, int n) {
             zudediv::dbuff_setall<float>(b, n, 1.0f, 4, 32);
             return 7.0f;
         },
         7.0f},
        {"dbuff_sum_exact",
         "didad::dbuff_sum_exact error: ", [](float* b, int n) { return zudediv::dbuff_sum_exact(b, n); }, 1000.0f},
        {"dbuff_sum_exact_double", "didad::dbuff_sum_exact error: ",
         [](float* b, int n) { return float(zudediv::dbuff_sum_exact_double(b, n)); }, 1000.0f},
        {"dbuff_dot_exact",
         "didad::dbuff_dot_exact error: ", [](float* b, int n) { return zudediv::dbuff_dot_exact(b, b, n); }, 1000.0f},
    };
    const int n = 1000;
    const std::vector<float> ones(n, 1.0f);
    float* buf = nullptr;
    ASSERT_EQ(cudaMalloc(&buf, sizeof(float) * n), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(buf, ones.data(), sizeof(float) * n, cudaMemcpyHostToDevice), cudaSuccess);
    const std::string invalid_device = cudaGetErrorString(cudaErrorInvalidDevice);
    for (const operation_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another thread's pending error: not seen, not taken.
        std::thread other([&] {
            EXPECT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
            std::thread op([&] {
                testing::internal::CaptureStdout();
                const float got = c.run(buf, n);
                EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
                EXPECT_EQ(got, c.want);
                EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            });
            op.join();
            EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice) << "still pending on its own thread";
        });
        other.join();
        // The caller's own earlier error: printed with the operation's message, the result stands.
        EXPECT_EQ(cudaSetDevice(99), cudaErrorInvalidDevice);
        testing::internal::CaptureStdout();
        const float got = c.run(buf, n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.message) + invalid_device + "\n");
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }

    // A failed device: every operation says so, and takes the failure from nobody.
    fail_device_elsewhere(nullptr);
    const std::string failed = cudaGetErrorString(cudaErrorLaunchFailure);
    for (const operation_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", failed device");
        testing::internal::CaptureStdout();
        c.run(buf, n);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(std::string(c.message) + failed), std::string::npos) << said;
        EXPECT_EQ(on_other_thread([] { return cudaDeviceSynchronize(); }), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaStreamSynchronize(nullptr), cudaErrorLaunchFailure);
        cudaGetLastError();
    }
    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);  // releases buf
    cudaGetLastError();
}

__global__ void meet_and_count(int* ran)
{
    __syncthreads();
    atomicAdd(ran, 1);
}

// Runs a block of 64 threads that meet at a barrier: every one gets a fiber of the set stack.
cudaError_t barrier_launch()
{
    int ran = 0;
    zudediv::launch(meet_and_count, dim3(2), dim3(64), &ran);
    const cudaError_t error = cudaGetLastError();
    return error == cudaSuccess && ran != 128 ? cudaErrorUnknown : error;
}

TEST(Limits, SettingsAreRefusedOrClampedNeverWrapped)
{
    std::size_t stack_before = 0;
    ASSERT_EQ(cudaDeviceGetLimit(&stack_before, cudaLimitStackSize), cudaSuccess);
    const std::size_t min = cpu::minimum_stack_bytes;
    const std::size_t max = cpu::maximum_stack_bytes;
    struct limit_case {
        cudaLimit limit;
        std::size_t value;
        cudaError_t want;
        std::size_t reported;  // what cudaDeviceGetLimit gives afterwards
    };
    const limit_case cases[] = {
        {cudaLimitStackSize, 0, cudaSuccess, min},
        {cudaLimitStackSize, min - 1, cudaSuccess, min},
        {cudaLimitStackSize, min + 1, cudaSuccess, min + 1},  // not a whole page
        {cudaLimitStackSize, max, cudaSuccess, max},
        {cudaLimitStackSize, max + 1, cudaErrorInvalidValue, max},
        {cudaLimitStackSize, SIZE_MAX - 4095, cudaErrorInvalidValue, max},  // rounds up to 0 pages
        {cudaLimitStackSize, SIZE_MAX, cudaErrorInvalidValue, max},
        {cudaLimitPrintfFifoSize, SIZE_MAX, cudaSuccess, SIZE_MAX},
        {cudaLimitMallocHeapSize, SIZE_MAX, cudaSuccess, SIZE_MAX},
        {cudaLimitMallocHeapSize, 0, cudaSuccess, 0},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(int(c.limit)) + ", value " + std::to_string(c.value));
        EXPECT_EQ(cudaDeviceSetLimit(c.limit, c.value), c.want);
        EXPECT_EQ(cudaGetLastError(), c.want);
        std::size_t got = 0;
        EXPECT_EQ(cudaDeviceGetLimit(&got, c.limit), cudaSuccess);
        EXPECT_EQ(got, c.reported);
        EXPECT_EQ(barrier_launch(), cudaSuccess) << "fibers of the stack that is set";
    }
    ASSERT_EQ(cudaDeviceSetLimit(cudaLimitStackSize, stack_before), cudaSuccess);

    // Sizes and counts of the other requests, at the edges of their types.
    const std::size_t capacity_before = cpu::capacity();
    struct request_case {
        const char* name;
        cudaError_t (*request)();
        cudaError_t want;
    };
    const request_case requests[] = {
        {"cudaMalloc(SIZE_MAX) within an unbounded capacity",
         [] {
             cpu::set_capacity(SIZE_MAX);
             void* p = nullptr;
             const cudaError_t e = cudaMalloc(&p, SIZE_MAX);
             cpu::set_capacity(cpu::default_capacity);
             return p == nullptr ? e : cudaErrorUnknown;
         },
         cudaErrorMemoryAllocation},
        {"cudaMalloc(SIZE_MAX - 2 MiB + 1) within an unbounded capacity",
         [] {
             cpu::set_capacity(SIZE_MAX);
             void* p = nullptr;
             const cudaError_t e = cudaMalloc(&p, SIZE_MAX - (std::size_t(2) << 20) + 1);
             cpu::set_capacity(cpu::default_capacity);
             return p == nullptr ? e : cudaErrorUnknown;
         },
         cudaErrorMemoryAllocation},
        {"cudaMalloc beyond the capacity",
         [] {
             void* p = nullptr;
             return cudaMalloc(&p, cpu::capacity() + 1);
         },
         cudaErrorMemoryAllocation},
        {"cudaMallocHost(SIZE_MAX)",
         [] {
             void* p = nullptr;
             return cudaMallocHost(&p, SIZE_MAX);
         },
         cudaErrorMemoryAllocation},
        {"dynamic shared memory of SIZE_MAX bytes",
         [] {
             int ran = 0;
             zudediv::launch(meet_and_count, dim3(1), dim3(64), zudediv::launch_options{SIZE_MAX, nullptr}, &ran);
             return ran == 0 ? cudaGetLastError() : cudaErrorUnknown;
         },
         cudaErrorInvalidValue},
        {"one byte of dynamic shared memory beyond the most",
         [] {
             int ran = 0;
             zudediv::launch(meet_and_count, dim3(1), dim3(64),
                             zudediv::launch_options{cpu::max_dynamic_shared_bytes + 1, nullptr}, &ran);
             return ran == 0 ? cudaGetLastError() : cudaErrorUnknown;
         },
         cudaErrorInvalidValue},
        {"the most dynamic shared memory",
         [] {
             int ran = 0;
             zudediv::launch(meet_and_count, dim3(1), dim3(64),
                             zudediv::launch_options{cpu::max_dynamic_shared_bytes, nullptr}, &ran);
             return ran == 64 ? cudaGetLastError() : cudaErrorUnknown;
         },
         cudaSuccess},
        {"a grid of more than 2^64 threads",
         [] {
             int ran = 0;
             zudediv::launch(meet_and_count, dim3(2147483647u, 65535u, 65535u), dim3(1024), &ran);
             return ran == 0 ? cudaGetLastError() : cudaErrorUnknown;
         },
         cudaErrorInvalidConfiguration},
        {"UINT_MAX workers",
         [] {
             cpu::set_worker_count(UINT_MAX);
             const unsigned got = cpu::worker_count();
             cpu::set_worker_count(0);
             return got == 4096u ? cudaSuccess : cudaErrorUnknown;
         },
         cudaSuccess},
        {"INT_MAX devices, the last one current",
         [] {
             cpu::set_device_count(INT_MAX);
             cudaDeviceProp prop{};
             cudaError_t e = cudaGetDeviceProperties(&prop, INT_MAX - 1);
             if (e == cudaSuccess) e = cudaSetDevice(INT_MAX - 1);
             void* p = nullptr;
             if (e == cudaSuccess) e = cudaMalloc(&p, 16);
             const int device = cpu::allocation_device(p);
             cudaFree(p);
             cudaSetDevice(0);
             cpu::set_device_count(1);
             return e == cudaSuccess && device != INT_MAX - 1 ? cudaErrorUnknown : e;
         },
         cudaSuccess},
        {"a negative device count",
         [] {
             cpu::set_device_count(INT_MIN);
             int count = 0;
             const cudaError_t e = cudaGetDeviceCount(&count);
             cpu::set_device_count(1);
             return e == cudaSuccess && count != 1 ? cudaErrorUnknown : e;
         },
         cudaSuccess},
        {"a failure injected INT_MAX calls ahead",
         [] {
             cpu::fail_nth_call(INT_MAX);
             void* p = nullptr;
             const cudaError_t e = cudaMalloc(&p, 16);
             cudaFree(p);
             cpu::fail_nth_call(0);
             return e;
         },
         cudaSuccess},
    };
    for (const request_case& r : requests) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.request(), r.want);
        cudaGetLastError();
    }
    EXPECT_EQ(cpu::capacity(), capacity_before);
    EXPECT_EQ(cpu::live_allocations(), 0u);
}

}  // namespace
