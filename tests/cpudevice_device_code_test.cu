// What the CPU device does with kernels that stop themselves, and with its clock: a failed assert
// prints what a GPU prints and fails the launch with cudaErrorAssert, and the process goes on
// (also when the kernel catches what stops its thread, or other threads wait at a barrier); a
// request a group cannot meet and __trap fail the launch; a kernel's clock() and clock64() read
// one monotonic nanosecond counter while host code's clock() stays the C library's. Each failing
// launch runs in a child process of its own, so that the failed device it leaves behind is no
// other case's.
#undef NDEBUG  // the asserts under test stay in whatever the build type
#include <cassert>
#include <cooperative_groups.h>

#include "device_array.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

namespace cg = cooperative_groups;
using testkit::device_array;

__global__ void asserting_kernel(int* seen)
{
    atomicAdd(seen, 1);
    assert(blockIdx.x != 1 || threadIdx.x != 5);
}

__global__ void asserting_kernel_that_catches(int* seen)
{
    try {
        assert(threadIdx.x != 3);
    } catch (...) {
        atomicAdd(seen, 1);  // swallowed; the launch has failed all the same
    }
}

__global__ void asserting_while_others_wait(int* seen)
{
    if (threadIdx.x == 40) assert(threadIdx.x == 0);
    __syncthreads();
    atomicAdd(seen, 1);
}

__global__ void tile_of_three(int* seen)
{
    const cg::thread_group tile = cg::tiled_partition(cg::this_thread_block(), 3);
    tile.sync();
    atomicAdd(seen, 1);
}

__global__ void trapping_kernel(int* seen)
{
    if (threadIdx.x == 2) __trap();
    atomicAdd(seen, 1);
}

struct stopping_case {
    const char* name;
    void (*kernel)(int*);
    cudaError_t want;
    const char* standard_error;  // a regular expression
};

// Launches the case and exits 0 when the launch failed as it should and the host went on.
void launch_and_go_on(const stopping_case& c)
{
    device_array<int> seen(1, 0);
    zudediv::launch(c.kernel, dim3(2), dim3(64), seen.get());
    const cudaError_t last = cudaGetLastError();
    const cudaError_t synchronised = cudaDeviceSynchronize();
    std::fprintf(stderr, "host went on\n");
    // The launch's error, then (a GPU's context being lost) the same again, or nothing more.
    std::exit(last == c.want && (synchronised == c.want || synchronised == cudaSuccess) ? 0 : 1);
}

TEST(DeviceCode, AKernelThatStopsItselfFailsItsLaunchAndTheProcessGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const stopping_case cases[] = {
        {"a failed assert", asserting_kernel, cudaErrorAssert,
         "cpudevice_device_code_test\\.cu:[0-9]+: .*asserting_kernel.*: block: \\[1,0,0\\], thread: \\[5,0,0\\] "
         "Assertion `blockIdx\\.x != 1 \\|\\| threadIdx\\.x != 5` failed\\.\n.*host went on"},
        {"an assert the kernel catches", asserting_kernel_that_catches, cudaErrorAssert,
         // Either block may reach its thread 3 first.
         "block: \\[[01],0,0\\], thread: \\[3,0,0\\] Assertion `threadIdx\\.x != 3` failed\\..*host went on"},
        {"an assert while others wait at a barrier", asserting_while_others_wait, cudaErrorAssert,
         "thread: \\[40,0,0\\] Assertion `threadIdx\\.x == 0` failed\\..*host went on"},
        {"a tile of three threads", tile_of_three, cudaErrorLaunchFailure,
         "tiled_partition: a tile has a power of two from 1 to 32 threads.*host went on"},
        {"__trap", trapping_kernel, cudaErrorLaunchFailure, "__trap\\(\\) called.*host went on"},
    };
    for (const stopping_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(launch_and_go_on(c), ::testing::ExitedWithCode(0), c.standard_error);
    }
}

TEST(DeviceCode, HostCodesAssertIsTheCLibrarys)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(assert(std::getenv("PATH") == nullptr && "host"), "Assertion `.*host.*' failed");
}

struct clock_reading {
    long long before, after_sleep, after_clock;
    long long clock_value;
};

__global__ void read_clocks(clock_reading* out)
{
    clock_reading r{};
    r.before = clock64();
    __nanosleep(200000);
    r.after_sleep = clock64();
    r.clock_value = (long long)clock();
    r.after_clock = clock64();
    out[threadIdx.x] = r;
}

// The C library's own clock(), behind the one the CPU device defines for the program.
using clock_function = clock_t (*)();
clock_function c_library_clock() { return reinterpret_cast<clock_function>(dlsym(RTLD_NEXT, "clock")); }

TEST(DeviceCode, KernelClocksReadOneNanosecondCounterAndHostClockStaysTheCLibrarys)
{
    device_array<clock_reading> out(4);
    zudediv::launch(read_clocks, dim3(1), dim3(4), out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (const clock_reading& r : out.values()) {
        EXPECT_GE(r.after_sleep - r.before, 200000);  // the sleep lasted at least what it asked for
        EXPECT_LE(r.after_sleep, r.clock_value);      // clock() reads the same counter, unwrapped
        EXPECT_LE(r.clock_value, r.after_clock);
    }
    // Host code's clock() is the process's processor time, as the C library counts it.
    const clock_function library = c_library_clock();
    ASSERT_NE(library, nullptr);
    const clock_t host_before = clock();
    const clock_t reference = library();
    const clock_t host_after = std::clock();
    EXPECT_LE(host_before, reference);
    EXPECT_LE(reference, host_after);
}

}  // namespace
