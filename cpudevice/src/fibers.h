// Fibers of the CPU device: execution contexts with stacks of their own on one worker thread, made
// with Boost.Context, so that a GPU thread can stop at a barrier and let the other threads of its
// block run. A fiber runs task after task while its worker runs a launch, so that each thread that
// meets pays for switching into a fiber, not for making one; its stack comes from one cache for the
// whole process, which it goes back to when the fiber ends. Every switch is announced to AddressSanitizer
// and ThreadSanitizer in builds that use them, so they follow the stack that runs.
#pragma once

#include "sanitizers.h"

#include <boost/context/fiber.hpp>

#include <cstddef>
#include <memory>
#include <vector>

// On x86-64 Linux, outside the sanitizers (which follow Boost.Context's switches through their
// fiber hooks), fibers switch with a few instructions of our own that save only the registers the
// System V ABI has callees keep: Boost.Context's switch also saves and restores the x87 and SSE
// control words, which costs more than the rest of the switch. A worker's fibers share its
// floating-point control state, which no kernel changes.
#if defined(__x86_64__) && defined(__linux__) && !defined(ZUDEDIV_CPUDEVICE_ASAN) && !defined(ZUDEDIV_CPUDEVICE_TSAN)
#define ZUDEDIV_CPUDEVICE_OWN_SWITCH 1
#endif

namespace zudediv {
namespace cpudevice {

/// Stacks cached, for any thread's fibers: at most this many wait in the cache between launches.
constexpr std::size_t most_idle_stacks = 2048;

/// Stacks in the cache now (for tests).
std::size_t idle_stacks();

/// The worker thread's own context, to which its fibers switch back.
struct fiber_home {
    fiber_home();
    ~fiber_home();
    fiber_home(const fiber_home&) = delete;
    fiber_home& operator=(const fiber_home&) = delete;
    void* tsan_fiber = nullptr;    // the thread's context for ThreadSanitizer
    unsigned tsan_contexts = 0;    // fibers with a context of their own
    std::vector<void*> tsan_idle;  // contexts of fibers that ended, kept for the next ones
    const void* bottom = nullptr;  // the thread's stack, for AddressSanitizer, learned on the first switch
    std::size_t size = 0;
    boost::context::fiber worker;            // the suspended worker, while one of its fibers runs
    void* worker_sp = nullptr;               // the same for the own switch: its saved stack pointer
    class fiber_slot* yielded = nullptr;     // the fiber that last switched back to the worker
    class fiber_slot* passer = nullptr;      // the fiber switching straight to another, until it has
    class fiber_slot* after_task = nullptr;  // where the fiber whose task ends goes (null: the worker)
};

/// One fiber, with a stack of `stack_bytes` and a guard page below it (an overflow faults instead
/// of overwriting a neighbour's stack).
class fiber_slot {
public:
    using task = void (*)(void* arg);

    fiber_slot(fiber_home& home, std::size_t stack_bytes);
    ~fiber_slot();  // ends the fiber, which must be between tasks
    fiber_slot(const fiber_slot&) = delete;
    fiber_slot& operator=(const fiber_slot&) = delete;

    /// Worker side: gives the fiber a task and switches to it until a fiber of this worker yields
    /// or ends its task; returns that fiber. The task must not throw.
    fiber_slot* start(task work, void* arg);

    /// Gives the fiber, between tasks, its next task, which it starts when it is next switched to
    /// (by its worker's resume, or by another fiber's pass_to).
    void assign(task work, void* arg)
    {
        work_ = work;
        arg_ = arg;
    }

    /// Worker side: switches to the fiber until a fiber of this worker (this one, or one it passed
    /// to) yields or ends its task; returns that fiber.
    fiber_slot* resume();

    /// Fiber side: switches back to the worker. (Inline with the own switch: every meeting
    /// switches, and a frame less on each waiting fiber's stack is a cache line less to bring back.)
    void yield();

    /// Fiber side: switches straight to another suspended fiber of the same worker, which yields
    /// to the worker in its turn; this one waits until it is resumed or passed to.
    void pass_to(fiber_slot& next);

    /// Fiber side, from its task: when the task ends, switch straight to `next` (another suspended
    /// fiber of the same worker) instead of back to the worker.
    void pass_after_task(fiber_slot& next) { home_.after_task = &next; }

    /// True between tasks.
    bool idle() const { return work_ == nullptr; }

    std::size_t stack_bytes() const { return stack_bytes_; }

private:
    boost::context::fiber main(boost::context::fiber&& home);
    static void entry(fiber_slot* self);
    [[noreturn]] void run_tasks();
    void end_task();
    void switched_in(boost::context::fiber&& from);
    void enter_tsan();
    void leave_tsan();
    void release_tsan_context();

    fiber_home& home_;
    const std::size_t stack_bytes_;
    boost::context::fiber self_;  // the suspended fiber, while another context runs
    void* sp_ = nullptr;          // the same for the own switch: its saved stack pointer
    char* stack_low_ = nullptr;   // the own switch's stack, from the cache
    task work_ = nullptr;
    void* arg_ = nullptr;
    bool stopping_ = false;
    const void* bottom_ = nullptr;  // the usable stack, above the guard page
    std::size_t usable_bytes_ = 0;
    bool cut_ = false;  // the stack shares a mapping with others
    void* tsan_fiber_ = nullptr;
    void* fake_stack_ = nullptr;  // AddressSanitizer's record of the fiber's frames while it is suspended
};

#if defined(ZUDEDIV_CPUDEVICE_OWN_SWITCH)
// switch_stacks(save, to): pushes the registers a callee keeps, stores the stack pointer in *save,
// and pops the same from the stack `to` points at, returning where that context called it (or,
// for a fiber not yet entered, into fiber_trampoline: fibers.cpp).
extern "C" void zudediv_cpudevice_switch_stacks(void** save, void* to);

inline void fiber_slot::yield()
{
    home_.yielded = this;
    zudediv_cpudevice_switch_stacks(&sp_, home_.worker_sp);
}

inline void fiber_slot::pass_to(fiber_slot& next) { zudediv_cpudevice_switch_stacks(&sp_, next.sp_); }
#endif

/// The fibers one worker thread holds while it runs its part of a launch: made on demand, each
/// reused task after task, and ended by release_all, which gives their stacks back to the
/// process's cache.
class fiber_reserve {
public:
    /// An idle fiber with a stack of stack_bytes, or null when none can be made.
    fiber_slot* take(std::size_t stack_bytes);
    /// A fiber between tasks, for the next take.
    void give_back(fiber_slot* slot) { idle_.push_back(slot); }
    /// Ends every fiber; each must be between tasks.
    void release_all();

private:
    fiber_home home_;
    std::vector<std::unique_ptr<fiber_slot>> slots_;
    std::vector<fiber_slot*> idle_;
};

}  // namespace cpudevice
}  // namespace zudediv
