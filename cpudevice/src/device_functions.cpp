// The device functions that need the runtime: the device's clock, a GPU thread's sleep, and what
// a kernel's failed assert does.
#include "zudediv/cpudevice/device_functions.h"

#include "cooperation.h"
#include "internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <time.h>

// The C library's failed assert; <assert.h> declares it only without NDEBUG.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept;

namespace zudediv {
namespace cpudevice {

namespace {

// The counter starts at its first reading (in a function, not at load: a global's constructor in
// another file may launch a kernel first, and the counter must never go back).
std::chrono::steady_clock::time_point clock_origin()
{
    static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    return origin;
}

// A GPU sleeps at most about a millisecond per call.
constexpr unsigned int longest_sleep_ns = 1000000;

}  // namespace

long long device_clock()
{
    const std::chrono::steady_clock::time_point origin = clock_origin();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
}

void device_sleep(unsigned int ns)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns < longest_sleep_ns ? ns : longest_sleep_ns));
}

void stop_launch(const char* why)
{
    if (!running_gpu_thread()) {
        std::fprintf(stderr, "zudediv CPU device: %s outside a kernel\n", why);
        std::abort();
    }
    throw broken_meeting{why};
}

void assertion_failed(const char* expression, const char* file, unsigned line, const char* function)
{
    if (!running_gpu_thread()) __assert_fail(expression, file, line, function);
    const uint3 block = blockIdx;
    const uint3 thread = threadIdx;
    std::fprintf(stderr, "%s:%u: %s: block: [%u,%u,%u], thread: [%u,%u,%u] Assertion `%s` failed.\n", file, line,
                 function, block.x, block.y, block.z, thread.x, thread.y, thread.z, expression);
    // Failed now, in case the kernel catches what stops its thread.
    fail_running_launch(cudaErrorAssert);
    throw kernel_assertion{};
}

}  // namespace cpudevice
}  // namespace zudediv

// The program's clock(), in place of the C library's (an archive member that defines it is linked
// before the C library is searched). Outside a kernel it computes what the C library's computes:
// the process's processor time in CLOCKS_PER_SEC ticks, or (clock_t)-1 where that is unknown.
extern "C" clock_t clock() noexcept
{
    if (zudediv::cpudevice::running_gpu_thread()) return clock_t(zudediv::cpudevice::device_clock());
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return clock_t(-1);
    return clock_t(now.tv_sec) * CLOCKS_PER_SEC + clock_t(now.tv_nsec / (1000000000l / CLOCKS_PER_SEC));
}
