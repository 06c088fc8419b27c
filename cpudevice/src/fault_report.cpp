// The fatal-signal handler that names the running kernel, block and thread, then passes the signal
// on to the handler that was there before it (or to the default action, which ends the process).
// Everything it does is async-signal-safe: it writes with write(2) from a buffer on its own stack,
// and finds the kernel's module by reading /proc/self/maps with open(2) and read(2), since dladdr
// takes the loader's lock, which the faulting thread may hold.
#include "fault_report.h"
#include "internal.h"
#include "sanitizers.h"
#include "zudediv/cpudevice/controls.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zudediv {
namespace cpudevice {

namespace {

constexpr int reported_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t signal_count = sizeof reported_signals / sizeof reported_signals[0];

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

// Reads a hexadecimal field at *p, moving past it.
std::uintptr_t hex_field(const char*& p)
{
    std::uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            v = v * 16 + std::uintptr_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = v * 16 + std::uintptr_t(c - 'a' + 10);
        } else {
            return v;
        }
    }
}

// Moves from within a field, or the blanks before it, to the start of the next one.
const char* skip_field(const char* p)
{
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
    return p;
}

// Where an address lies: the file mapped there and the address's offset from the file's load
// base (its lowest mapping, the one of file offset 0), which addr2line takes.
struct module_place {
    char path[512] = {};
    std::uintptr_t offset = 0;
    bool found = false;
};

void copy_path(char (&to)[512], const char* from)
{
    std::size_t n = 0;
    while (from[n] != '\0' && from[n] != '\n' && n + 1 < sizeof to) {
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
}

// One line of /proc/self/maps: "start-end perms offset dev inode path". Tracks the base of the
// last file seen at offset 0 in base_path/base; fills place when the line holds address.
void read_maps_line(const char* l, std::uintptr_t address, char (&base_path)[512], std::uintptr_t& base,
                    module_place& place)
{
    const char* p = l;
    const std::uintptr_t start = hex_field(p);
    if (*p != '-') return;
    ++p;
    const std::uintptr_t end = hex_field(p);
    p = skip_field(p);  // to the permissions
    p = skip_field(p);  // to the offset
    const std::uintptr_t offset = hex_field(p);
    p = skip_field(p);      // to the device
    p = skip_field(p);      // to the inode
    p = skip_field(p);      // to the path
    if (*p != '/') return;  // anonymous, or [stack] and its kind
    if (offset == 0) {
        copy_path(base_path, p);
        base = start;
    }
    if (address < start || address >= end) return;
    char path[512];
    copy_path(path, p);
    place.found = true;
    copy_path(place.path, path);
    place.offset = std::strcmp(path, base_path) == 0 ? address - base : address - start + offset;
}

module_place find_module(const void* where)
{
    module_place place;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return place;
    const auto address = reinterpret_cast<std::uintptr_t>(where);
    char base_path[512] = {};
    std::uintptr_t base = 0;
    char chunk[4096];
    char current[1024];
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n && !place.found; ++k) {
            if (chunk[k] != '\n') {
                if (used + 1 < sizeof current) current[used++] = chunk[k];  // longer lines are cut
                continue;
            }
            current[used] = '\0';
            read_maps_line(current, address, base_path, base, place);
            used = 0;
        }
        if (place.found) break;
    }
    ::close(fd);
    return place;
}

void report(int sig)
{
    const void* kernel = running_kernel();
    if (kernel == nullptr) return;
    line out;
    out.text("zudediv CPU device: ").text(signal_name(sig)).text(" in kernel ");
    const module_place place = find_module(kernel);
    if (place.found) {
        out.text("at ").text(place.path).text("+0x").number(place.offset, 16);
    } else {
        out.text("at 0x").number(reinterpret_cast<std::uintptr_t>(kernel), 16);
    }
    const uint3 b = blockIdx;
    const uint3 t = threadIdx;
    out.text(", block ").triple(b.x, b.y, b.z).text(", thread ").triple(t.x, t.y, t.z);
    const dim3 g = gridDim;
    const dim3 e = blockDim;
    out.text(" of a grid of ").triple(g.x, g.y, g.z).text(" blocks of ").triple(e.x, e.y, e.z).text(" threads");
    if (place.found) {
        out.text("\n  (addr2line -Cf -e ").text(place.path).text(" 0x").number(place.offset, 16);
        out.text(" names the kernel)");
    }
    out.text("\n").write_out();
}

// What the process had for each signal before the handler was installed; written before the
// handler can run, read only by it and by uninstall.
struct sigaction previous[signal_count];
// Whether the handler is in the signal's chain: the current action, or one a later handler calls.
bool chained[signal_count] = {};

std::atomic<bool> reporting{false};

void on_fatal_signal(int sig, siginfo_t* info, void* context);

std::size_t slot_of(int sig)
{
    for (std::size_t k = 0; k < signal_count; ++k) {
        if (reported_signals[k] == sig) return k;
    }
    return 0;
}

bool ours(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_fatal_signal;
}

// Hands the signal to what was there before: a handler is called; the default action is put back
// and ends the process: a fault by re-running the faulting instruction when the handler returns,
// a signal that was sent (abort, kill) by sending it again, delivered when the handler returns.
void pass_on(int sig, siginfo_t* info, void* context)
{
    const struct sigaction& before = previous[slot_of(sig)];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction != nullptr) before.sa_sigaction(sig, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
    }
    sigaction(sig, &before, nullptr);
    if (before.sa_handler == SIG_DFL && (info == nullptr || info->si_code <= 0)) raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    if (reporting.load(std::memory_order_relaxed)) report(sig);
    errno = saved_errno;
    pass_on(sig, info, context);
}

// Installs the handler for every reported signal, keeping what was there; caller holds the lock.
// Where a later handler replaced it, it stays behind that one (which may call it): installing it
// again in front would make the two call each other.
void install()
{
    for (std::size_t k = 0; k < signal_count; ++k) {
        struct sigaction current {};
        if (chained[k] || sigaction(reported_signals[k], nullptr, &current) != 0) continue;
        previous[k] = current;
        chained[k] = true;
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(reported_signals[k], &action, nullptr);
    }
}

// Puts back what was there wherever the handler is still the current one (a handler installed
// after it stays, and keeps calling it). Caller holds the lock.
void uninstall()
{
    for (std::size_t k = 0; k < signal_count; ++k) {
        struct sigaction current {};
        if (chained[k] && sigaction(reported_signals[k], nullptr, &current) == 0 && ours(current)) {
            sigaction(reported_signals[k], &previous[k], nullptr);
            chained[k] = false;
        }
    }
}

// The switch: unset until the first kernel or set_fault_report decides it.
struct fault_report_state {
    std::mutex lock;
    bool decided = false;
    bool on = false;
};

fault_report_state& state()
{
    static fault_report_state* const s = new fault_report_state;  // kernels may run at exit
    return *s;
}

// On unless the environment turns it off with 0. Caller holds the lock.
bool on_by_environment()
{
    const char* value = std::getenv(fault_report_variable);
    return value == nullptr || std::strcmp(value, "0") != 0;
}

void apply(fault_report_state& s, bool on)
{
    s.decided = true;
    s.on = on;
    reporting.store(on);
    if (on) {
        install();
    } else {
        uninstall();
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
    fault_report_state& s = state();
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        if (!s.decided) apply(s, on_by_environment());
        if (!s.on) return;
    }
    thread_local alternate_stack stack;
}

void set_fault_report(bool on)
{
    if (under_sanitizer) return;
    fault_report_state& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    apply(s, on);
}

bool fault_report_installed()
{
    if (under_sanitizer) return false;
    fault_report_state& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return s.on;
}

}  // namespace cpudevice
}  // namespace zudediv
