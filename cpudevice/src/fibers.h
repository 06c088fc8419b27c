// Fibers of the CPU device: execution contexts with stacks of their own on one worker thread, made
// with Boost.Context, so that a GPU thread can stop at a barrier and let the other threads of its
// block run. A fiber lives as long as its worker and runs task after task, so that a launch pays
// for switching into a fiber, not for making one. Every switch is announced to AddressSanitizer
// and ThreadSanitizer in builds that use them, so they follow the stack that runs.
#pragma once

#include <boost/context/fiber.hpp>

#include <cstddef>
#include <vector>

namespace zudediv {
namespace cpudevice {

/// Stacks cut from shared mappings, for builds whose sanitizers shadow every mapping.
class stack_slabs {
public:
    stack_slabs() = default;
    ~stack_slabs();
    stack_slabs(const stack_slabs&) = delete;
    stack_slabs& operator=(const stack_slabs&) = delete;
    char* take(std::size_t stack_bytes);  // the low end of a stack of stack_bytes
    void give_back(char* low) noexcept;

private:
    static constexpr unsigned per_slab = 64;
    struct slab {
        char* base;
        std::size_t stack;
        unsigned handed;
        unsigned live;
    };
    std::vector<slab> slabs_;
};

/// The worker thread's own context, to which its fibers switch back.
struct fiber_home {
    fiber_home();
    stack_slabs slabs;
    void* tsan_fiber = nullptr;    // the thread's context for ThreadSanitizer
    unsigned tsan_contexts = 0;    // fibers with a context of their own
    const void* bottom = nullptr;  // the thread's stack, for AddressSanitizer, learned on the first switch
    std::size_t size = 0;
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

    /// Worker side: gives the fiber a task and switches to it until it yields or ends the task. The
    /// task must not throw.
    void start(task work, void* arg);

    /// Worker side: switches to the fiber until it yields or ends its task.
    void resume();

    /// Fiber side: switches back to the worker.
    void yield();

    /// True between tasks.
    bool idle() const { return work_ == nullptr; }

    std::size_t stack_bytes() const { return stack_bytes_; }

private:
    boost::context::fiber main(boost::context::fiber&& home);
    void enter_tsan();
    void leave_tsan();
    void release_tsan_context();

    fiber_home& home_;
    const std::size_t stack_bytes_;
    boost::context::fiber self_;       // the suspended fiber, while the worker runs
    boost::context::fiber home_side_;  // the suspended worker, while the fiber runs
    task work_ = nullptr;
    void* arg_ = nullptr;
    bool stopping_ = false;
    const void* bottom_ = nullptr;  // the usable stack, above the guard page
    std::size_t usable_bytes_ = 0;
    void* tsan_fiber_ = nullptr;
    void* fake_stack_ = nullptr;  // AddressSanitizer's record of the fiber's frames while it is suspended
};

}  // namespace cpudevice
}  // namespace zudediv
