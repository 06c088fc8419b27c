// assert for programs built for the CPU device: the C library's, except that a failed assert in
// a kernel prints what a GPU prints (file, line, function, block and thread, the expression) and
// fails the launch with cudaErrorAssert instead of ending the process. Like the C library's
// header it may be included again, with NDEBUG set otherwise, and redefines assert each time.
#include_next <assert.h>

#if defined(__cplusplus) && !defined(NDEBUG)
namespace zudediv {
namespace cpudevice {
/// In a kernel: prints the failed assertion, fails the launch and stops the GPU thread; in host
/// code: the C library's failed assert.
[[noreturn]] void assertion_failed(const char* expression, const char* file, unsigned line, const char* function);
}  // namespace cpudevice
}  // namespace zudediv
#undef assert
#define assert(expression)         \
    (static_cast<bool>(expression) \
         ? void(0)                 \
         : ::zudediv::cpudevice::assertion_failed(#expression, __FILE__, __LINE__, __PRETTY_FUNCTION__))
#endif
