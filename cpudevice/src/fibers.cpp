// Fibers on Boost.Context, announced to the sanitizers at every switch.
#include "fibers.h"
#include "sanitizers.h"

#include <new>

#include <sys/mman.h>
#include <unistd.h>

#if defined(ZUDEDIV_CPUDEVICE_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace zudediv {
namespace cpudevice {

namespace {

std::size_t page_bytes()
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}

// Stacks for Boost.Context: mapped on demand (only the pages a fiber touches take memory), with an
// inaccessible page below each. It tells the slot where the usable stack starts.
struct guarded_stack {
    std::size_t bytes;
    const void** bottom;
    std::size_t* usable_bytes;

    boost::context::stack_context allocate()
    {
        const std::size_t page = page_bytes();
        const std::size_t usable = (bytes + page - 1) / page * page;
        void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        if (mprotect(base, page, PROT_NONE) != 0) {
            munmap(base, usable + page);
            throw std::bad_alloc();
        }
        boost::context::stack_context stack;
        stack.size = usable;
        stack.sp = static_cast<char*>(base) + page + usable;
        *bottom = static_cast<char*>(base) + page;
        *usable_bytes = usable;
        return stack;
    }

    void deallocate(boost::context::stack_context& stack) noexcept
    {
        const std::size_t page = page_bytes();
        munmap(static_cast<char*>(stack.sp) - stack.size - page, stack.size + page);
    }
};

// The announcements; each is nothing in a build without the sanitizer.
void* tsan_current()
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

void* tsan_create()
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

void tsan_destroy(void* fiber)
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    __tsan_destroy_fiber(fiber);
#else
    (void)fiber;
#endif
}

// A switch that orders what the two sides did: the threads of a block run one after another, so
// ThreadSanitizer sees no race between them (nor can a race between them show).
void tsan_switch(void* fiber)
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    __tsan_switch_to_fiber(fiber, 0);
#else
    (void)fiber;
#endif
}

void asan_start(void** fake_stack, const void* bottom, std::size_t size)
{
#if defined(ZUDEDIV_CPUDEVICE_ASAN)
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack;
    (void)bottom;
    (void)size;
#endif
}

void asan_finish(void* fake_stack, const void** old_bottom, std::size_t* old_size)
{
#if defined(ZUDEDIV_CPUDEVICE_ASAN)
    __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#else
    (void)fake_stack;
    (void)old_bottom;
    (void)old_size;
#endif
}

}  // namespace

fiber_home::fiber_home() : tsan_fiber(tsan_current()) {}

fiber_slot::fiber_slot(fiber_home& home, std::size_t stack_bytes)
    : home_(home), stack_bytes_(stack_bytes), tsan_fiber_(tsan_create())
{
    // Making a Boost.Context fiber enters its stack once and comes back: to ThreadSanitizer that
    // is the new fiber running.
    tsan_switch(tsan_fiber_);
    try {
        self_ = boost::context::fiber(std::allocator_arg, guarded_stack{stack_bytes, &bottom_, &usable_bytes_},
                                      [this](boost::context::fiber&& home_side) { return main(std::move(home_side)); });
    } catch (...) {
        tsan_switch(home_.tsan_fiber);
        tsan_destroy(tsan_fiber_);
        throw;
    }
    tsan_switch(home_.tsan_fiber);
}

fiber_slot::~fiber_slot()
{
    if (self_) {
        stopping_ = true;
        resume();  // the fiber returns from main, and Boost.Context releases its stack
    }
    tsan_destroy(tsan_fiber_);
}

boost::context::fiber fiber_slot::main(boost::context::fiber&& home_side)
{
    home_side_ = std::move(home_side);
    asan_finish(nullptr, &home_.bottom, &home_.size);
    while (!stopping_) {
        work_(arg_);
        work_ = nullptr;
        arg_ = nullptr;
        yield();
    }
    asan_start(nullptr, home_.bottom, home_.size);  // this fiber's frames are gone for good
    tsan_switch(home_.tsan_fiber);
    return std::move(home_side_);
}

void fiber_slot::start(task work, void* arg)
{
    work_ = work;
    arg_ = arg;
    resume();
}

void fiber_slot::resume()
{
    void* fake_stack = nullptr;
    asan_start(&fake_stack, bottom_, usable_bytes_);
    tsan_switch(tsan_fiber_);
    self_ = std::move(self_).resume();
    asan_finish(fake_stack, nullptr, nullptr);
}

void fiber_slot::yield()
{
    asan_start(&fake_stack_, home_.bottom, home_.size);
    tsan_switch(home_.tsan_fiber);
    home_side_ = std::move(home_side_).resume();
    asan_finish(fake_stack_, &home_.bottom, &home_.size);
}

}  // namespace cpudevice
}  // namespace zudediv
