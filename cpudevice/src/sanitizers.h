// Which sanitizers this part of the CPU device is built with. Under them the CPU device changes
// how it allocates (exact sizes, so AddressSanitizer sees every byte past an allocation), how big
// fiber stacks are (instrumented frames are larger), and leaves fatal signals to the sanitizer.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZUDEDIV_CPUDEVICE_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ZUDEDIV_CPUDEVICE_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUDEDIV_CPUDEVICE_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define ZUDEDIV_CPUDEVICE_TSAN 1
#endif
#endif

namespace zudediv {
namespace cpudevice {

#if defined(ZUDEDIV_CPUDEVICE_ASAN) || defined(ZUDEDIV_CPUDEVICE_TSAN)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

}  // namespace cpudevice
}  // namespace zudediv
