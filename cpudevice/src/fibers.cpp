// Fibers on Boost.Context, announced to the sanitizers at every switch.
#include "fibers.h"
#include "sanitizers.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(ZUDEDIV_CPUDEVICE_ASAN)
#include <sanitizer/asan_interface.h>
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

void asan_unpoison(const void* low, std::size_t bytes)
{
#if defined(ZUDEDIV_CPUDEVICE_ASAN)
    __asan_unpoison_memory_region(low, bytes);
#else
    (void)low;
    (void)bytes;
#endif
}

// Stacks for Boost.Context, mapped on demand (only the pages a fiber touches take memory). Each
// has an inaccessible page below it, so that an overflow faults instead of overwriting a
// neighbour's frames; that costs two memory mappings a stack. Under the sanitizers, whose shadow
// memory multiplies the mappings, and where the process runs short of mappings, stacks are cut
// from slabs of many without guard pages. Fibers end when their launch does and give their stacks
// back here, so the stacks in use are those of the launches running now, whichever host threads
// launched them; the cache keeps a bounded number between launches.
class stack_cache {
public:
    struct stack {
        char* low;
        std::size_t bytes;
        bool cut;  // from a slab: no guard page, no mapping of its own
    };

    // A stack of at least `bytes` (rounded up to pages); throws std::bad_alloc when the system has
    // none to give.
    stack take(std::size_t bytes)
    {
        const std::size_t page = page_bytes();
        if (bytes > (std::size_t(1) << 40)) throw std::bad_alloc();  // no page rounding can wrap below this
        const std::size_t usable = (bytes + page - 1) / page * page;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            for (std::size_t k = idle_.size(); k-- > 0;) {
                if (idle_[k].bytes != usable) continue;
                const stack s = idle_[k];
                idle_[k] = idle_.back();
                idle_.pop_back();
                return s;
            }
        }
        if (!under_sanitizer) {
            if (char* low = map_guarded(usable)) return stack{low, usable, false};
            // Out of mappings or memory: what the cache holds goes first, then stacks share mappings.
            trim(0);
            if (char* low = map_guarded(usable)) return stack{low, usable, false};
        }
        const std::lock_guard<std::mutex> guard(lock_);
        return stack{cut(usable), usable, true};
    }

    void give_back(const stack& s) noexcept
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (idle_.size() < most_idle_stacks) {
            try {
                idle_.push_back(s);
                return;
            } catch (...) {
                // No room to keep it: it goes back to the system.
            }
        }
        release(s);
    }

    // Releases idle stacks until at most `keep` remain.
    void trim(std::size_t keep) noexcept
    {
        const std::lock_guard<std::mutex> guard(lock_);
        while (idle_.size() > keep) {
            release(idle_.back());
            idle_.pop_back();
        }
    }

    std::size_t idle() const
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return idle_.size();
    }

private:
    static constexpr unsigned per_slab = 64;
    struct slab {
        char* base;
        std::size_t stack;
        unsigned handed;
        unsigned live;
    };

    static char* map_guarded(std::size_t usable)
    {
        const std::size_t page = page_bytes();
        void* base =
            mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        if (mprotect(base, page, PROT_NONE) != 0) {
            munmap(base, usable + page);
            return nullptr;
        }
        return static_cast<char*>(base) + page;
    }

    // Under the lock: a stack cut from the newest slab of its size, or from a new slab.
    char* cut(std::size_t usable)
    {
        if (slabs_.empty() || slabs_.back().stack != usable || slabs_.back().handed == per_slab) {
            void* base = mmap(nullptr, usable * per_slab, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (base == MAP_FAILED) throw std::bad_alloc();
            try {
                slabs_.push_back(slab{static_cast<char*>(base), usable, 0, 0});
            } catch (...) {
                munmap(base, usable * per_slab);
                throw;
            }
        }
        slab& s = slabs_.back();  // cppcheck-suppress containerOutOfBounds ; made just above when empty
        char* low = s.base + s.stack * s.handed;
        ++s.handed;
        ++s.live;
        return low;
    }

    // Under the lock: returns a stack to the system (a slab once all its stacks are back).
    void release(const stack& st) noexcept
    {
        // The mapping's addresses may come back as another thread's stack and thread-locals:
        // AddressSanitizer's marks of the frames that ran here must not go with them.
        asan_unpoison(st.low, st.bytes);
        if (!st.cut) {
            const std::size_t page = page_bytes();
            munmap(st.low - page, st.bytes + page);
            return;
        }
        for (std::size_t k = 0; k < slabs_.size(); ++k) {
            slab& s = slabs_[k];
            if (st.low < s.base || st.low >= s.base + s.stack * per_slab) continue;
            // A slab goes once every stack it handed out is back and no more will be cut from it.
            if (--s.live == 0 && (s.handed == per_slab || k + 1 != slabs_.size())) {
                munmap(s.base, s.stack * per_slab);
                slabs_.erase(slabs_.begin() + std::ptrdiff_t(k));
            }
            return;
        }
    }

    mutable std::mutex lock_;
    std::vector<stack> idle_;
    std::vector<slab> slabs_;
};

// Never destroyed: fibers of threads that end after static destruction still give stacks back.
stack_cache& stacks()
{
    static stack_cache* const cache = new stack_cache;  // NOLINT(cppcoreguidelines-owning-memory)
    return *cache;
}

// Stacks are page-aligned, so their tops, where every switch saves and restores registers, would
// share one set of the first-level cache: a block of hundreds of waiting threads would then evict
// its own frames at every switch. Each fiber starts a little lower.
std::size_t next_stagger()
{
    thread_local unsigned made = 0;
    return std::size_t(made++ % 32) * 128;
}

// Boost.Context's view of the cache, for one fiber.
struct cached_stack {
    std::size_t bytes;
    const void** bottom;
    std::size_t* usable_bytes;
    bool* cut;

    boost::context::stack_context allocate()
    {
        const stack_cache::stack s = stacks().take(bytes);
        // A stack from the cache may still carry AddressSanitizer's marks of frames that another
        // fiber left behind when it switched away for good.
        asan_unpoison(s.low, s.bytes);
        const std::size_t stagger = next_stagger();
        boost::context::stack_context stack;
        stack.size = s.bytes - stagger;
        stack.sp = s.low + s.bytes - stagger;
        *bottom = s.low;
        *usable_bytes = s.bytes;
        *cut = s.cut;
        return stack;
    }

    void deallocate(boost::context::stack_context& stack) noexcept
    {
        stacks().give_back(stack_cache::stack{static_cast<char*>(stack.sp) - stack.size, *usable_bytes, *cut});
    }
};

// The announcements; each is nothing in a build without the sanitizer.
[[maybe_unused]] void* tsan_current()
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

[[maybe_unused]] void* tsan_create()
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

// ThreadSanitizer's context of a fiber costs several memory mappings, and a worker may hold a
// thousand fibers (one per thread of a block that waits at a barrier): with every one its own
// context, a machine's workers exhaust the process's mappings. The first fibers of a worker get
// contexts of their own; the others run in the worker's, which keeps their accesses in order with
// the worker's and their stack traces less exact, and finds the same races between workers.
constexpr unsigned tsan_contexts_per_worker = 64;
// And a bound for the whole process, idle contexts included: each is a thread to ThreadSanitizer,
// and hundreds of host threads that each kept 64 exhausted its threads (it crashed in a thread
// started afterwards).
constexpr unsigned tsan_contexts_per_process = 512;
std::atomic<unsigned> tsan_contexts_made{0};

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
[[maybe_unused]] void tsan_switch(void* fiber)
{
#if defined(ZUDEDIV_CPUDEVICE_TSAN)
    __tsan_switch_to_fiber(fiber, 0);
#else
    (void)fiber;
#endif
}

[[maybe_unused]] void asan_start(void** fake_stack, const void* bottom, std::size_t size)
{
#if defined(ZUDEDIV_CPUDEVICE_ASAN)
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack;
    (void)bottom;
    (void)size;
#endif
}

[[maybe_unused]] void asan_finish(void* fake_stack, const void** old_bottom, std::size_t* old_size)
{
#if defined(ZUDEDIV_CPUDEVICE_ASAN)
    __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#else
    (void)fake_stack;
    (void)old_bottom;
    (void)old_size;
#endif
}

#if defined(ZUDEDIV_CPUDEVICE_OWN_SWITCH)
// switch_stacks (fibers.h). fiber_trampoline calls r12(rbx); its frame ends the stack for
// unwinders.
extern "C" void zudediv_cpudevice_fiber_trampoline();
asm(R"(
    .pushsection .text
    .p2align 4
    .hidden zudediv_cpudevice_switch_stacks
    .globl zudediv_cpudevice_switch_stacks
    .type zudediv_cpudevice_switch_stacks, @function
zudediv_cpudevice_switch_stacks:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size zudediv_cpudevice_switch_stacks, .-zudediv_cpudevice_switch_stacks

    .p2align 4
    .hidden zudediv_cpudevice_fiber_trampoline
    .globl zudediv_cpudevice_fiber_trampoline
    .type zudediv_cpudevice_fiber_trampoline, @function
zudediv_cpudevice_fiber_trampoline:
    .cfi_startproc
    .cfi_undefined rip
    movq %rbx, %rdi
    callq *%r12
    ud2
    .cfi_endproc
    .size zudediv_cpudevice_fiber_trampoline, .-zudediv_cpudevice_fiber_trampoline
    .popsection
)");

// Registers the switch saves, in the order it pops them, then its return address.
constexpr std::size_t saved_words = 7;
#endif

}  // namespace

std::size_t idle_stacks() { return stacks().idle(); }

fiber_home::fiber_home() : tsan_fiber(tsan_current()) {}

fiber_home::~fiber_home()
{
    for (void* context : tsan_idle) {
        tsan_destroy(context);
        tsan_contexts_made.fetch_sub(1);
    }
}

#if defined(ZUDEDIV_CPUDEVICE_OWN_SWITCH)
fiber_slot::fiber_slot(fiber_home& home, std::size_t stack_bytes) : home_(home), stack_bytes_(stack_bytes)
{
    const stack_cache::stack s = stacks().take(stack_bytes);
    stack_low_ = s.low;
    usable_bytes_ = s.bytes;
    cut_ = s.cut;
    bottom_ = s.low;
    // The first switch here "returns" into the trampoline with rbx = this and r12 = entry, and a
    // stack pointer aligned as a call needs it (the top is page-aligned less a multiple of 128).
    char* const top = s.low + s.bytes - next_stagger() - 16;
    void** frame = reinterpret_cast<void**>(top) - saved_words;
    for (std::size_t k = 0; k < saved_words; ++k) frame[k] = nullptr;
    frame[3] = reinterpret_cast<void*>(&fiber_slot::entry);                   // r12
    frame[4] = this;                                                          // rbx
    frame[6] = reinterpret_cast<void*>(&zudediv_cpudevice_fiber_trampoline);  // return address
    sp_ = frame;
}

fiber_slot::~fiber_slot()
{
    stopping_ = true;
    resume();  // the fiber leaves its loop of tasks and switches back for good
    stacks().give_back(stack_cache::stack{stack_low_, usable_bytes_, cut_});
}

void fiber_slot::entry(fiber_slot* self) { self->run_tasks(); }

void fiber_slot::run_tasks()
{
    while (!stopping_) {
        work_(arg_);
        work_ = nullptr;
        arg_ = nullptr;
        end_task();
    }
    home_.yielded = this;
    void* gone = nullptr;  // nothing resumes this context again
    zudediv_cpudevice_switch_stacks(&gone, home_.worker_sp);
    __builtin_unreachable();
}

fiber_slot* fiber_slot::start(task work, void* arg)
{
    assign(work, arg);
    return resume();
}

fiber_slot* fiber_slot::resume()
{
    zudediv_cpudevice_switch_stacks(&home_.worker_sp, sp_);
    return home_.yielded;
}

#else
fiber_slot::fiber_slot(fiber_home& home, std::size_t stack_bytes) : home_(home), stack_bytes_(stack_bytes)
{
    tsan_fiber_ = home_.tsan_fiber;
    if (home_.tsan_fiber != nullptr && home_.tsan_contexts < tsan_contexts_per_worker) {
        // Fibers end with each launch: their contexts are kept, not made again.
        if (!home_.tsan_idle.empty()) {
            tsan_fiber_ = home_.tsan_idle.back();
            home_.tsan_idle.pop_back();
            ++home_.tsan_contexts;
        } else if (tsan_contexts_made.fetch_add(1) < tsan_contexts_per_process) {
            tsan_fiber_ = tsan_create();
            ++home_.tsan_contexts;
        } else {
            tsan_contexts_made.fetch_sub(1);
        }
    }
    // Making a Boost.Context fiber enters its stack once and comes back: to ThreadSanitizer that
    // is the new fiber running. The maker is the worker, or a waiting thread's fiber that makes
    // the next runner: ThreadSanitizer goes back to whichever context was running.
    void* const maker = tsan_current();
    const auto back_to_maker = [this, maker] {
        if (tsan_fiber_ != maker) tsan_switch(maker);
    };
    if (tsan_fiber_ != maker) tsan_switch(tsan_fiber_);
    try {
        self_ = boost::context::fiber(std::allocator_arg, cached_stack{stack_bytes, &bottom_, &usable_bytes_, &cut_},
                                      [this](boost::context::fiber&& home_side) { return main(std::move(home_side)); });
    } catch (...) {
        back_to_maker();
        release_tsan_context();
        throw;
    }
    back_to_maker();
}

fiber_slot::~fiber_slot()
{
    if (self_) {
        stopping_ = true;
        resume();  // the fiber returns from main, and Boost.Context releases its stack
        // The fiber's last frames returned in its own context; the switch back is announced only
        // now, so that ThreadSanitizer pops each frame from the stack it was pushed on.
        leave_tsan();
    }
    release_tsan_context();
}

void fiber_slot::enter_tsan()
{
    if (tsan_fiber_ != home_.tsan_fiber) tsan_switch(tsan_fiber_);
}

void fiber_slot::leave_tsan()
{
    if (tsan_fiber_ != home_.tsan_fiber) tsan_switch(home_.tsan_fiber);
}

void fiber_slot::release_tsan_context()
{
    if (tsan_fiber_ == home_.tsan_fiber) return;
    --home_.tsan_contexts;
    try {
        home_.tsan_idle.push_back(tsan_fiber_);
    } catch (...) {
        tsan_destroy(tsan_fiber_);
        tsan_contexts_made.fetch_sub(1);
    }
}

boost::context::fiber fiber_slot::main(boost::context::fiber&& from)
{
    // A fiber starts from its worker, whose stack it learns, or from a fiber that passed to it (a
    // waiting thread handing its block on to a fresh runner).
    const bool from_worker = home_.passer == nullptr;
    asan_finish(nullptr, from_worker ? &home_.bottom : nullptr, from_worker ? &home_.size : nullptr);
    switched_in(std::move(from));
    while (!stopping_) {
        work_(arg_);
        work_ = nullptr;
        arg_ = nullptr;
        end_task();
    }
    home_.yielded = this;
    asan_start(nullptr, home_.bottom, home_.size);  // this fiber's frames are gone for good
    return std::move(home_.worker);
}

fiber_slot* fiber_slot::start(task work, void* arg)
{
    assign(work, arg);
    return resume();
}

fiber_slot* fiber_slot::resume()
{
    void* fake_stack = nullptr;
    asan_start(&fake_stack, bottom_, usable_bytes_);
    enter_tsan();
    boost::context::fiber back = std::move(self_).resume();
    asan_finish(fake_stack, nullptr, nullptr);
    // The continuation is the fiber's that yielded (none once a fiber has ended).
    fiber_slot* const from = home_.yielded;
    from->self_ = std::move(back);
    return from;
}

// Back on this fiber: the context that switched here is the worker, or a fiber that passed, whose
// continuation is then its own.
void fiber_slot::switched_in(boost::context::fiber&& from)
{
    fiber_slot* const passer = home_.passer;
    if (passer != nullptr) {
        home_.passer = nullptr;
        passer->self_ = std::move(from);
    } else {
        home_.worker = std::move(from);
    }
}

void fiber_slot::yield()
{
    home_.yielded = this;
    asan_start(&fake_stack_, home_.bottom, home_.size);
    leave_tsan();
    boost::context::fiber from = std::move(home_.worker).resume();
    asan_finish(fake_stack_, nullptr, nullptr);
    switched_in(std::move(from));
}

void fiber_slot::pass_to(fiber_slot& next)
{
    home_.passer = this;
    asan_start(&fake_stack_, next.bottom_, next.usable_bytes_);
    if (next.tsan_fiber_ != tsan_fiber_) tsan_switch(next.tsan_fiber_);
    boost::context::fiber from = std::move(next.self_).resume();
    asan_finish(fake_stack_, nullptr, nullptr);
    switched_in(std::move(from));
}

#endif

// Between tasks: back to the worker, or on to the fiber the task named.
void fiber_slot::end_task()
{
    fiber_slot* const next = home_.after_task;
    if (next == nullptr) {
        yield();
        return;
    }
    home_.after_task = nullptr;
    pass_to(*next);
}

fiber_slot* fiber_reserve::take(std::size_t stack_bytes)
{
    while (!idle_.empty()) {
        fiber_slot* slot = idle_.back();
        idle_.pop_back();
        if (slot->stack_bytes() == stack_bytes) return slot;
    }
    try {
        idle_.reserve(slots_.size() + 1);  // so that give_back cannot fail
        slots_.push_back(std::make_unique<fiber_slot>(home_, stack_bytes));
    } catch (...) {
        return nullptr;
    }
    return slots_.back().get();
}

void fiber_reserve::release_all()
{
    idle_.clear();
    slots_.clear();
}

}  // namespace cpudevice
}  // namespace zudediv
