// A kernel launched with <<<>>> that faults is reported as one launched with zudediv::launch,
// with its block and thread before the process ends; a kernel with one address is named by it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Present only in a process that runs under AddressSanitizer or ThreadSanitizer.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));
bool under_sanitizer() { return __asan_init != nullptr || __tsan_init != nullptr; }

__global__ void dereference(int* p, int bad_block, int bad_thread)
{
    if (blockIdx.x == unsigned(bad_block) && threadIdx.x == unsigned(bad_thread)) p[0] = 1;
}

template <typename T>
__global__ void dereference_template(T* p, int bad_thread)
{
    if (threadIdx.x == unsigned(bad_thread)) p[0] = T(1);
}

// "+0x<offset>" of the function at f in its module, as the fault report writes it.
std::string offset_in_module(const void* f)
{
    Dl_info info{};
    if (dladdr(f, &info) == 0 || info.dli_fbase == nullptr) return "";
    std::ostringstream out;
    out << "\\+0x" << std::hex
        << (reinterpret_cast<std::uintptr_t>(f) - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    return out.str();
}

TEST(TranslatedLaunchDeathTest, AFaultIsReportedWithTheKernelBlockAndThread)
{
    if (under_sanitizer()) GTEST_SKIP() << "the sanitizers report faults themselves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string kernel_offset = offset_in_module(reinterpret_cast<const void*>(&dereference));
    ASSERT_FALSE(kernel_offset.empty());
    EXPECT_EXIT(
        {
            dereference<<<4, 8>>>(nullptr, 2, 5);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV),
        "zudediv CPU device: SIGSEGV in kernel .*" + kernel_offset +
            ", block \\(2, 0, 0\\), thread \\(5, 0, 0\\) of a grid of \\(4, 1, 1\\) blocks of \\(8, 1, 1\\) threads");
    // A template has no one address: the launch's own function stands in for it.
    EXPECT_EXIT(
        {
            dereference_template<<<1, 8>>>(static_cast<int*>(nullptr), 3);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV),
        "zudediv CPU device: SIGSEGV in kernel .*, block \\(0, 0, 0\\), thread \\(3, 0, 0\\)");
}

}  // namespace
