// The fatal-signal handler that names the running kernel, block and thread before the signal's
// default action ends the process. It writes with write(2) only, from a buffer on its own stack.
#include "fault_report.h"
#include "internal.h"
#include "sanitizers.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

namespace zudediv {
namespace cpudevice {

namespace {

constexpr int reported_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A line built in a fixed buffer, as a signal handler must.
class line {
public:
    line& text(const char* s)
    {
        while (*s != '\0' && used_ < sizeof buffer_) buffer_[used_++] = *s++;
        return *this;
    }
    line& number(std::uint64_t v, unsigned base = 10)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0);
        while (n > 0 && used_ < sizeof buffer_) buffer_[used_++] = digits[--n];
        return *this;
    }
    line& triple(unsigned x, unsigned y, unsigned z)
    {
        return text("(").number(x).text(", ").number(y).text(", ").number(z).text(")");
    }
    void write_out() const
    {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(STDERR_FILENO, buffer_ + done, used_ - done);
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }

private:
    char buffer_[1024] = {};
    std::size_t used_ = 0;
};

const char* signal_name(int sig)
{
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "a fatal signal";
    }
}

void report(int sig)
{
    const void* kernel = running_kernel();
    if (kernel != nullptr) {
        line out;
        out.text("zudediv CPU device: ").text(signal_name(sig)).text(" in kernel ");
        Dl_info info{};
        char module[512] = {};
        if (dladdr(kernel, &info) != 0 && info.dli_fbase != nullptr) {
            if (info.dli_sname != nullptr) out.text(info.dli_sname).text(" ");
            if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
                std::strncpy(module, info.dli_fname, sizeof module - 1);
            } else {
                const ssize_t n = readlink("/proc/self/exe", module, sizeof module - 1);
                if (n > 0) module[n] = '\0';
            }
            const auto offset =
                reinterpret_cast<std::uintptr_t>(kernel) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            out.text("at ").text(module).text("+0x").number(offset, 16);
        } else {
            out.text("at 0x").number(reinterpret_cast<std::uintptr_t>(kernel), 16);
        }
        const uint3 b = blockIdx;
        const uint3 t = threadIdx;
        out.text(", block ").triple(b.x, b.y, b.z).text(", thread ").triple(t.x, t.y, t.z);
        const dim3 g = gridDim;
        const dim3 e = blockDim;
        out.text(" of a grid of ").triple(g.x, g.y, g.z).text(" blocks of ").triple(e.x, e.y, e.z).text(" threads");
        if (module[0] != '\0') {
            out.text("\n  (addr2line -Cf -e ").text(module).text(" 0x");
            out.number(reinterpret_cast<std::uintptr_t>(kernel) - reinterpret_cast<std::uintptr_t>(info.dli_fbase), 16);
            out.text(" names the kernel)");
        }
        out.text("\n").write_out();
    }
    // The handler was reset to the default action on entry: returning re-runs the faulting
    // instruction (or abort() raises again), and the default action ends the process.
}

void install_handlers()
{
    for (int sig : reported_signals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = report;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

// The calling thread's alternate signal stack, if it had none; released when the thread ends.
class alternate_stack {
public:
    alternate_stack()
    {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
        memory_ = std::malloc(bytes);
        if (memory_ == nullptr) return;
        stack_t mine{};
        mine.ss_sp = memory_;
        mine.ss_size = bytes;
        if (sigaltstack(&mine, nullptr) != 0) {
            std::free(memory_);
            memory_ = nullptr;
        }
    }
    ~alternate_stack()
    {
        if (memory_ == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory_);
    }
    alternate_stack(const alternate_stack&) = delete;
    alternate_stack& operator=(const alternate_stack&) = delete;

private:
    static constexpr std::size_t bytes = std::size_t(64) << 10;
    void* memory_ = nullptr;
};

}  // namespace

void prepare_fault_report()
{
    if (under_sanitizer) return;  // the sanitizers report faults better, with stacks
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    thread_local alternate_stack stack;
}

}  // namespace cpudevice
}  // namespace zudediv
