// How the CPU device runs the blocks of a plain launch, and the meeting points where the threads
// of a block wait for each other.
//
// A worker runs a run of blocks on a runner fiber: GPU thread after GPU thread in linear order,
// each until it finishes. A kernel that never reaches a meeting point costs one switch into the
// runner per run of blocks, not per thread. When a thread reaches a meeting point (a barrier, a
// warp intrinsic), its block turns cooperative: that thread keeps the runner's fiber and waits, a
// fresh runner goes on with the next thread, and the worker resumes waiting threads as their
// meetings complete, until every thread of the block has finished. CUDA requires a barrier to be
// reached by every thread of the block and a warp intrinsic by every thread of its mask, and the
// threads run in order; so a thread that finishes before a later thread reaches a barrier broke the
// rule, and a meeting that cannot complete when no thread can run broke it too. Either stops the
// launch with a description instead of hanging.
//
// A grid of few blocks would leave workers idle: there each block's thread 0 runs first and is
// timed, and a block whose thread 0 reached no meeting point and whose other threads would take
// long is left for a second pass that spreads its warps over all workers. Its threads can then meet
// only within their warp: thread 0 has finished, so a barrier reached later could never complete.
#include "fault_report.h"
#include "fibers.h"
#include "internal.h"
#include "sanitizers.h"
#include "zudediv/cpudevice/controls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace zudediv {
namespace cpudevice {

namespace {

constexpr unsigned lanes_per_warp = 32;
constexpr unsigned max_block_threads = 1024;
constexpr unsigned full_mask = 0xffffffffu;

// A grid with fewer blocks than this many per worker has its blocks' thread 0 timed.
constexpr unsigned probing_blocks_per_worker = 8;
// A block whose remaining threads would take longer than this on one worker is spread over all.
constexpr double spread_after_seconds = 200e-6;

// The stack each fiber gets (cudaLimitStackSize). Instrumented frames take several times the space.
constexpr std::size_t default_stack_bytes = under_sanitizer ? std::size_t(512) << 10 : std::size_t(128) << 10;
std::atomic<std::size_t> stack_bytes_setting{default_stack_bytes};

// Thrown from a meeting point that cannot complete, and from a thread that finishes while others
// wait for it at a barrier; it stops the launch with its description.
struct broken_meeting {
    std::string what;
};

// Thrown from a meeting point to unwind a waiting thread of a block that stopped.
struct block_abandoned {
};

// Thrown out of a run of blocks that failed, so that the pool skips the runs not yet started.
struct launch_stopped {
};

std::string describe_index(const uint3& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

const char* barrier_name(barrier_kind kind)
{
    switch (kind) {
        case barrier_kind::plain: return "__syncthreads()";
        case barrier_kind::count: return "__syncthreads_count()";
        case barrier_kind::all: return "__syncthreads_and()";
        case barrier_kind::any: return "__syncthreads_or()";
    }
    return "a barrier";
}

const char* warp_name(warp_kind kind)
{
    switch (kind) {
        case warp_kind::sync: return "__syncwarp()";
        case warp_kind::ballot: return "__ballot_sync()";
        case warp_kind::any: return "__any_sync()";
        case warp_kind::all: return "__all_sync()";
        case warp_kind::shfl: return "__shfl_sync()";
        case warp_kind::shfl_up: return "__shfl_up_sync()";
        case warp_kind::shfl_down: return "__shfl_down_sync()";
        case warp_kind::shfl_xor: return "__shfl_xor_sync()";
    }
    return "a warp intrinsic";
}

std::string hex(unsigned mask)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", mask);
    return text;
}

// Advances a three-dimensional index by one in x-fastest order within extents; true on wrap-around.
inline bool advance(uint3& index, const dim3& extent)
{
    if (++index.x < extent.x) return false;
    index.x = 0;
    if (++index.y < extent.y) return false;
    index.y = 0;
    if (++index.z < extent.z) return false;
    index.z = 0;
    return true;
}

inline uint3 unlinear(std::uint64_t linear, const dim3& extent)
{
    const std::uint64_t xy = std::uint64_t(extent.x) * extent.y;
    return uint3{unsigned(linear % extent.x), unsigned(linear / extent.x % extent.y), unsigned(linear / xy)};
}

inline unsigned linear_thread()
{
    const uint3 t = threadIdx;
    const dim3 e = blockDim;
    return t.x + e.x * (t.y + e.y * t.z);
}

// The source lane of a shuffle, as the GPU computes it from the lane, the 5-bit argument and the
// width (for a power-of-two width: the caller's group of width lanes); the caller's own lane where
// the source would leave the group.
unsigned shuffle_source(warp_kind kind, unsigned lane, int arg, int width)
{
    const int b = int(unsigned(arg) & 31u);
    const int segment = int(unsigned(lanes_per_warp - unsigned(width)) & 31u);
    const int clamp = kind == warp_kind::shfl_up ? 0 : 31;
    const int me = int(lane);
    const int max_lane = (me & segment) | (clamp & ~segment);
    int source = me;
    bool inside = false;
    switch (kind) {
        case warp_kind::shfl_up:
            source = me - b;
            inside = source >= max_lane;
            break;
        case warp_kind::shfl_down:
            source = me + b;
            inside = source <= max_lane;
            break;
        case warp_kind::shfl_xor:
            source = me ^ b;
            inside = source <= max_lane;
            break;
        default:
            source = (me & segment) | (b & ~segment);
            inside = source <= max_lane;
            break;
    }
    return inside ? unsigned(source) : lane;
}

// Everything one launch shares among its workers.
struct launch_run {
    thread_body body = nullptr;
    void* ctx = nullptr;
    const void* kernel = nullptr;
    dim3 grid;
    dim3 block;
    unsigned per_block = 0;
    unsigned warps = 0;
    std::size_t shared_bytes = 0;
    bool probing = false;
    std::atomic<bool> failed{false};

    std::mutex lock;
    std::string diagnostic;              // the first broken rule, for standard error
    std::vector<std::uint64_t> deferred;  // blocks left for the second pass

    void fail(std::string why)
    {
        if (!why.empty()) {
            const std::lock_guard<std::mutex> guard(lock);
            if (diagnostic.empty()) diagnostic = std::move(why);
        }
        failed.store(true);
    }
};

enum class thread_state : unsigned char { not_started, running, waiting, released, finished, elsewhere };
enum class meeting : unsigned char { barrier, warp, active };

// One GPU thread of a cooperative block.
struct thread_record {
    thread_state state = thread_state::not_started;
    meeting where = meeting::barrier;
    barrier_kind barrier = barrier_kind::plain;
    warp_kind warp = warp_kind::sync;
    unsigned char bytes = 0;
    unsigned mask = 0;
    int arg = 0;
    int width = 0;
    std::uint64_t value = 0;
    std::uint64_t result = 0;
    const char* site_file = nullptr;  // where an __activemask call stands in the source
    std::uint64_t site_place = 0;     // its line
    fiber_slot* slot = nullptr;
    uint3 index{0, 0, 0};
};

// The meeting state of the block a worker runs, once one of its threads has reached a meeting point.
class cooperation {
public:
    bool active() const { return active_; }
    bool aborting() const { return aborting_; }
    void reset() { active_ = false; }

    cooperation() { released_.reserve(max_block_threads); }

    // Thread `first` is the first to meet. The threads before it have finished (or, in a second
    // pass, belong to warps another worker runs), and so has thread 0 whenever first > 0; threads
    // from `end` on run elsewhere.
    void begin(unsigned per_block, unsigned end, unsigned first, const uint3& block)
    {
        active_ = true;
        aborting_ = false;
        per_block_ = per_block;
        block_ = block;
        for (unsigned t = 0; t < per_block; ++t) {
            threads_[t] = thread_record{};
            threads_[t].state = t < first ? thread_state::finished
                                : t == first ? thread_state::running
                                : t < end    ? thread_state::not_started
                                             : thread_state::elsewhere;
        }
        for (unsigned w = 0; w * lanes_per_warp < per_block; ++w) {
            const unsigned lanes = std::min(lanes_per_warp, per_block - w * lanes_per_warp);
            warp_state& ws = warps_[w];
            ws.present = lanes == lanes_per_warp ? full_mask : (1u << lanes) - 1u;
            ws.finished = 0;
            ws.waiting = 0;
            ws.active_waiters = 0;
            for (unsigned l = 0; l < lanes; ++l) {
                if (threads_[w * lanes_per_warp + l].state == thread_state::finished) ws.finished |= 1u << l;
            }
        }
        finished_any_ = first > 0;
        first_finished_ = 0;
        barrier_arrived_ = 0;
        barrier_count_ = 0;
        waiting_ = 0;
        released_.clear();
        released_head_ = 0;
    }

    thread_record& record(unsigned t) { return threads_[t]; }
    unsigned waiting() const { return waiting_; }

    // A thread arrives at the block barrier. True when it completes the barrier: the caller goes on.
    bool arrive_barrier(unsigned t, barrier_kind kind, int predicate)
    {
        if (finished_any_) {
            throw broken_meeting{where_is(t) + " reached " + barrier_name(kind) + " after thread " +
                                 describe_index(index_of(first_finished())) +
                                 " of its block had finished without reaching it"};
        }
        if (barrier_arrived_ > 0 && kind != barrier_kind_) {
            throw broken_meeting{where_is(t) + " waits at " + barrier_name(kind) + " where other threads of its block wait at " +
                                 barrier_name(barrier_kind_)};
        }
        barrier_kind_ = kind;
        ++barrier_arrived_;
        if (predicate != 0) ++barrier_count_;
        thread_record& r = threads_[t];
        r.where = meeting::barrier;
        r.barrier = kind;
        if (barrier_arrived_ < per_block_) {
            wait(t);
            settle_active(t / lanes_per_warp, nullptr);
            return false;
        }
        const unsigned count = barrier_count_;
        std::uint64_t result = 0;
        switch (kind) {
            case barrier_kind::plain: result = 0; break;
            case barrier_kind::count: result = count; break;
            case barrier_kind::all: result = count == per_block_ ? 1 : 0; break;
            case barrier_kind::any: result = count > 0 ? 1 : 0; break;
        }
        barrier_arrived_ = 0;
        barrier_count_ = 0;
        for (unsigned u = 0; u < per_block_; ++u) {
            thread_record& other = threads_[u];
            other.result = result;
            if (u != t) release(u);
        }
        return true;
    }

    // A thread arrives at a warp intrinsic. True when it completes its group: the caller goes on.
    bool arrive_warp(unsigned t, warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width)
    {
        const unsigned lane = t % lanes_per_warp;
        if ((mask & (1u << lane)) == 0) {
            throw broken_meeting{where_is(t) + " calls " + warp_name(kind) + " with mask " + hex(mask) +
                                 ", which leaves out its own lane " + std::to_string(lane)};
        }
        thread_record& r = threads_[t];
        r.where = meeting::warp;
        r.warp = kind;
        r.bytes = static_cast<unsigned char>(bytes);
        r.mask = mask;
        r.value = value;
        r.arg = arg;
        r.width = width;
        wait(t);
        const unsigned w = t / lanes_per_warp;
        const bool done = complete_group(w, mask, &r);
        settle_active(w, &r);
        return done || threads_[t].state == thread_state::running;
    }

    // A thread arrives at __activemask. True when its group resolves at once.
    bool arrive_active(unsigned t, const char* file, std::uint64_t place)
    {
        thread_record& r = threads_[t];
        r.where = meeting::active;
        r.site_file = file;
        r.site_place = place;
        wait(t);
        ++warps_[t / lanes_per_warp].active_waiters;
        settle_active(t / lanes_per_warp, &r);
        return threads_[t].state == thread_state::running;
    }

    // A thread of the block finished its kernel.
    void finished(unsigned t)
    {
        threads_[t].state = thread_state::finished;
        const unsigned w = t / lanes_per_warp;
        warps_[w].finished |= 1u << (t % lanes_per_warp);
        if (!finished_any_ || t < first_finished_) first_finished_ = t;
        finished_any_ = true;
        if (barrier_arrived_ > 0) {
            throw broken_meeting{where_is(t) + " finished while other threads of its block wait at " +
                                 barrier_name(barrier_kind_) + " for it"};
        }
        // Fewer lanes take part now: a group may be complete.
        unsigned pending = warps_[w].waiting;
        while (pending != 0) {
            const unsigned lane = unsigned(__builtin_ctz(pending));
            pending &= pending - 1;
            const thread_record& r = threads_[w * lanes_per_warp + lane];
            if (r.where == meeting::warp && r.state == thread_state::waiting) complete_group(w, r.mask, nullptr);
        }
        settle_active(w, nullptr);
    }

    // The next released thread, now running, or null.
    thread_record* next_released()
    {
        while (released_head_ < released_.size()) {
            thread_record& r = threads_[released_[released_head_++]];
            if (r.state == thread_state::released) {
                r.state = thread_state::running;
                return &r;
            }
        }
        released_.clear();
        released_head_ = 0;
        return nullptr;
    }

    // Unwinds every thread that waits or was released: each throws block_abandoned when resumed.
    template <typename Resume>
    void abandon(Resume resume)
    {
        aborting_ = true;
        for (unsigned t = 0; t < per_block_; ++t) {
            thread_record& r = threads_[t];
            if (r.state == thread_state::waiting || r.state == thread_state::released) {
                r.state = thread_state::running;
                resume(r);
            }
        }
        aborting_ = false;
        waiting_ = 0;
    }

    // Why the waiting threads can never go on.
    std::string describe_deadlock() const
    {
        for (unsigned t = 0; t < per_block_; ++t) {
            const thread_record& r = threads_[t];
            if (r.state != thread_state::waiting) continue;
            switch (r.where) {
                case meeting::barrier:
                    return where_is(t) + " waits at " + barrier_name(r.barrier) +
                           ", which other threads of its block never reach";
                case meeting::warp:
                    return where_is(t) + " waits at " + warp_name(r.warp) + " with mask " + hex(r.mask) +
                           ", which lanes of that mask never reach with the same mask";
                case meeting::active:
                    return where_is(t) + " waits at __activemask() for lanes of its warp that never stop";
            }
        }
        return "threads of a block wait for each other";
    }

private:
    struct warp_state {
        unsigned present = 0;   // lanes that exist (the last warp of a block may be partial)
        unsigned finished = 0;  // lanes that finished
        unsigned waiting = 0;   // lanes waiting at a warp intrinsic or __activemask
        unsigned active_waiters = 0;
    };

    uint3 index_of(unsigned t) const
    {
        (void)t;
        const dim3 e = blockDim;
        return uint3{t % e.x, t / e.x % e.y, t / (e.x * e.y)};
    }

    std::string where_is(unsigned t) const
    {
        return "thread " + describe_index(index_of(t)) + " of block " + describe_index(block_);
    }

    unsigned first_finished() const { return first_finished_; }

    void wait(unsigned t)
    {
        threads_[t].state = thread_state::waiting;
        ++waiting_;
        if (threads_[t].where != meeting::barrier) {
            warps_[t / lanes_per_warp].waiting |= 1u << (t % lanes_per_warp);
        }
    }

    void release(unsigned t)
    {
        thread_record& r = threads_[t];
        if (r.state != thread_state::waiting) return;
        r.state = thread_state::released;
        --waiting_;
        released_.push_back(t);
    }

    // The caller (null when a finishing thread completes the group) goes on at once; the others of
    // the group are released.
    void finish_waiting(unsigned t, const thread_record* caller)
    {
        thread_record& r = threads_[t];
        warps_[t / lanes_per_warp].waiting &= ~(1u << (t % lanes_per_warp));
        if (&r == caller) {
            r.state = thread_state::running;
            --waiting_;
        } else {
            release(t);
        }
    }

    // Completes the group of warp w that meets with mask, if every lane it names that has not
    // finished waits there with the same intrinsic, size and mask.
    bool complete_group(unsigned w, unsigned mask, const thread_record* caller)
    {
        const warp_state& ws = warps_[w];
        const unsigned group = mask & ws.present & ~ws.finished;
        const thread_record* first = nullptr;
        for (unsigned pending = group; pending != 0; pending &= pending - 1) {
            const thread_record& r = threads_[w * lanes_per_warp + unsigned(__builtin_ctz(pending))];
            if (r.state != thread_state::waiting || r.where != meeting::warp || r.mask != mask) return false;
            if (first == nullptr) first = &r;
            if (r.warp != first->warp || r.bytes != first->bytes) return false;
        }
        if (first == nullptr) return false;
        std::uint64_t votes = 0;
        for (unsigned pending = group; pending != 0; pending &= pending - 1) {
            const unsigned lane = unsigned(__builtin_ctz(pending));
            if (threads_[w * lanes_per_warp + lane].value != 0) votes |= 1u << lane;
        }
        for (unsigned pending = group; pending != 0; pending &= pending - 1) {
            const unsigned lane = unsigned(__builtin_ctz(pending));
            thread_record& r = threads_[w * lanes_per_warp + lane];
            switch (r.warp) {
                case warp_kind::sync: r.result = 0; break;
                case warp_kind::ballot: r.result = votes; break;
                case warp_kind::any: r.result = votes != 0 ? 1 : 0; break;
                case warp_kind::all: r.result = votes == group ? 1 : 0; break;
                default: {
                    const unsigned source = shuffle_source(r.warp, lane, r.arg, r.width);
                    // A lane that takes no part has nothing to give: the reader keeps its own value.
                    r.result = (group & (1u << source)) != 0 ? threads_[w * lanes_per_warp + source].value : r.value;
                    break;
                }
            }
        }
        for (unsigned pending = group; pending != 0; pending &= pending - 1) {
            finish_waiting(w * lanes_per_warp + unsigned(__builtin_ctz(pending)), caller);
        }
        return true;
    }

    // Resolves the __activemask calls of warp w once every lane that has not finished waits at a
    // meeting point: each call site's lanes get the mask of that site's lanes.
    void settle_active(unsigned w, const thread_record* caller)
    {
        warp_state& ws = warps_[w];
        if (ws.active_waiters == 0) return;
        const unsigned live = ws.present & ~ws.finished;
        for (unsigned pending = live; pending != 0; pending &= pending - 1) {
            if (threads_[w * lanes_per_warp + unsigned(__builtin_ctz(pending))].state != thread_state::waiting) return;
        }
        unsigned unresolved = 0;
        for (unsigned pending = live; pending != 0; pending &= pending - 1) {
            const unsigned lane = unsigned(__builtin_ctz(pending));
            if (threads_[w * lanes_per_warp + lane].where == meeting::active) unresolved |= 1u << lane;
        }
        while (unresolved != 0) {
            const thread_record& first = threads_[w * lanes_per_warp + unsigned(__builtin_ctz(unresolved))];
            unsigned group = 0;
            for (unsigned pending = unresolved; pending != 0; pending &= pending - 1) {
                const unsigned lane = unsigned(__builtin_ctz(pending));
                const thread_record& r = threads_[w * lanes_per_warp + lane];
                if (r.site_place == first.site_place && std::strcmp(r.site_file, first.site_file) == 0) {
                    group |= 1u << lane;
                }
            }
            unresolved &= ~group;
            for (unsigned pending = group; pending != 0; pending &= pending - 1) {
                const unsigned t = w * lanes_per_warp + unsigned(__builtin_ctz(pending));
                threads_[t].result = group;
                --ws.active_waiters;
                finish_waiting(t, caller);
            }
        }
    }

    bool active_ = false;
    bool aborting_ = false;
    unsigned per_block_ = 0;
    uint3 block_{0, 0, 0};
    thread_record threads_[max_block_threads];
    warp_state warps_[max_block_threads / lanes_per_warp];
    bool finished_any_ = false;
    unsigned first_finished_ = 0;
    unsigned barrier_arrived_ = 0;
    unsigned barrier_count_ = 0;
    barrier_kind barrier_kind_ = barrier_kind::plain;
    unsigned waiting_ = 0;
    std::vector<unsigned> released_;
    std::size_t released_head_ = 0;
};

// What one worker thread keeps for running blocks: its fibers, its dynamic shared memory, the
// meeting state of its block, and where its runner is.
class worker {
public:
    worker() = default;
    ~worker() = default;
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    // Runs threads [thread_begin, thread_end) of blocks [first_block, last_block).
    void drive(launch_run& run, std::uint64_t first_block, std::uint64_t last_block, unsigned thread_begin,
               unsigned thread_end);

    std::uint64_t meet_barrier(barrier_kind kind, int predicate);
    std::uint64_t meet_warp(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width);
    unsigned meet_active(const char* file, std::uint64_t place);

    void* dynamic_shared() const { return shared_; }

private:
    static void runner_task(void* self);
    void run_sequence(fiber_slot* self);
    void next_block();
    void finish_block();
    void abandon_block();
    void begin_cooperation(unsigned t);
    template <typename Arrive>
    std::uint64_t meet(Arrive arrive);
    fiber_slot* take_slot();
    void give_back(fiber_slot* slot);
    void start_runner();
    void prepare(launch_run& run);

    fiber_home home_;
    std::vector<std::unique_ptr<fiber_slot>> slots_;
    std::vector<fiber_slot*> idle_;
    std::size_t stack_bytes_ = 0;
    struct shared_buffer_free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, shared_buffer_free> shared_buffer_;
    std::size_t shared_capacity_ = 0;
    void* shared_ = nullptr;
    cooperation coop_;

    // The drive in progress.
    launch_run* run_ = nullptr;
    std::uint64_t block_ = 0;  // linear index of the block being run
    std::uint64_t block_end_ = 0;
    uint3 block_index_{0, 0, 0};
    unsigned thread_begin_ = 0;
    unsigned thread_end_ = 0;
    unsigned cursor_ = 0;  // the thread the runner is at
    uint3 cursor_index_{0, 0, 0};
    fiber_slot* runner_ = nullptr;   // the fiber running threads in order; null once it handed over
    fiber_slot* running_ = nullptr;  // the fiber the worker switched to last
};

worker& this_worker()
{
    thread_local std::unique_ptr<worker> mine = std::make_unique<worker>();
    return *mine;
}

// The worker whose kernel runs on the calling thread; null in host code.
thread_local worker* driving = nullptr;

void worker::prepare(launch_run& run)
{
    run_ = &run;
    const std::size_t stack = stack_bytes_setting.load();
    if (stack != stack_bytes_) {
        idle_.clear();
        slots_.clear();
        stack_bytes_ = stack;
    }
    // Dynamic shared memory: under AddressSanitizer exactly the bytes asked for, so that an access
    // past them is reported; otherwise the most a launch may ask for, so that such an access stays
    // inside memory of ours.
    const std::size_t wanted = under_sanitizer ? run.shared_bytes : max_dynamic_shared_bytes;
    if (shared_buffer_ == nullptr || (under_sanitizer ? shared_capacity_ != wanted : shared_capacity_ < wanted)) {
        shared_buffer_.reset();
        void* p = nullptr;
        if (posix_memalign(&p, 128, wanted) != 0) throw std::bad_alloc();
        shared_buffer_.reset(p);
        shared_capacity_ = wanted;
    }
    shared_ = shared_buffer_.get();
    prepare_fault_report();
    note_running_kernel(run.kernel);
}

fiber_slot* worker::take_slot()
{
    if (!idle_.empty()) {
        fiber_slot* slot = idle_.back();
        idle_.pop_back();
        return slot;
    }
    try {
        slots_.push_back(std::make_unique<fiber_slot>(home_, stack_bytes_));
    } catch (...) {
        return nullptr;
    }
    return slots_.back().get();
}

void worker::give_back(fiber_slot* slot) { idle_.push_back(slot); }

void worker::drive(launch_run& run, std::uint64_t first_block, std::uint64_t last_block, unsigned thread_begin,
                   unsigned thread_end)
{
    struct driving_scope {
        explicit driving_scope(worker* w) { driving = w; }
        ~driving_scope()
        {
            driving = nullptr;
            note_running_kernel(nullptr);
        }
        driving_scope(const driving_scope&) = delete;
        driving_scope& operator=(const driving_scope&) = delete;
    } scope(this);
    prepare(run);
    grid_runner::set_extents(run.grid, run.block);
    block_ = first_block;
    block_end_ = last_block;
    block_index_ = unlinear(first_block, run.grid);
    grid_runner::set_block(block_index_);
    thread_begin_ = thread_begin;
    thread_end_ = thread_end;
    cursor_ = thread_begin;
    cursor_index_ = unlinear(thread_begin, run.block);
    coop_.reset();
    while (block_ < block_end_ && !run.failed.load(std::memory_order_relaxed)) {
        start_runner();
        if (coop_.active()) {
            finish_block();
            next_block();
            continue;
        }
        if (runner_ != nullptr) break;  // the runner ran the whole range, or failed
    }
    run_ = nullptr;
    running_ = nullptr;
    if (run.failed.load()) throw launch_stopped{};
}

void worker::start_runner()
{
    fiber_slot* slot = take_slot();
    if (slot == nullptr) {
        run_->fail("no memory for the stack of a fiber");
        runner_ = nullptr;
        return;
    }
    runner_ = slot;
    running_ = slot;
    slot->start(runner_task, this);
    if (slot->idle()) give_back(slot);
}

void worker::runner_task(void* self)
{
    worker& w = *static_cast<worker*>(self);
    fiber_slot* const slot = w.running_;
    try {
        w.run_sequence(slot);
    } catch (const block_abandoned&) {
        // The block stopped; this thread has been unwound.
    } catch (const broken_meeting& broken) {
        w.run_->fail(broken.what);
    } catch (...) {
        w.run_->fail({});
    }
}

void worker::run_sequence(fiber_slot* self)
{
    const launch_run& run = *run_;
    for (;;) {
        for (unsigned t = cursor_; t < thread_end_; ++t) {
            cursor_ = t;
            grid_runner::set_thread(cursor_index_);
            const bool timed = run.probing && t == 0;
            const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            run.body(run.ctx);
            if (coop_.active()) coop_.finished(t);
            if (runner_ != self) return;  // this thread waited at a meeting point; the worker runs the rest
            if (timed && thread_end_ > 1) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                if (took.count() * double(thread_end_ - 1) > spread_after_seconds) {
                    {
                        const std::lock_guard<std::mutex> guard(run_->lock);
                        run_->deferred.push_back(block_);
                    }
                    break;
                }
            }
            advance(cursor_index_, run.block);
        }
        cursor_ = thread_end_;
        if (coop_.active() || block_ + 1 >= block_end_) return;
        next_block();
        if (run.failed.load(std::memory_order_relaxed)) return;
    }
}

void worker::next_block()
{
    ++block_;
    coop_.reset();
    if (block_ >= block_end_) return;
    advance(block_index_, run_->grid);
    grid_runner::set_block(block_index_);
    cursor_ = thread_begin_;
    cursor_index_ = unlinear(thread_begin_, run_->block);
}

void worker::finish_block()
{
    // The runner handed over at thread cursor_ (runner_ null), or ran to the end of the block.
    unsigned next = runner_ == nullptr ? cursor_ + 1 : thread_end_;
    for (;;) {
        if (run_->failed.load(std::memory_order_relaxed)) {
            abandon_block();
            break;
        }
        if (thread_record* r = coop_.next_released()) {
            running_ = r->slot;
            grid_runner::set_thread(r->index);
            r->slot->resume();
            if (r->slot->idle()) give_back(r->slot);
            continue;
        }
        if (next < thread_end_) {
            cursor_ = next;
            cursor_index_ = unlinear(next, run_->block);
            start_runner();
            next = runner_ == nullptr ? cursor_ + 1 : thread_end_;
            continue;
        }
        if (coop_.waiting() == 0) break;
        run_->fail(coop_.describe_deadlock());
        abandon_block();
        break;
    }
    coop_.reset();
    cursor_ = thread_end_;
}

void worker::abandon_block()
{
    coop_.abandon([this](thread_record& r) {
        running_ = r.slot;
        grid_runner::set_thread(r.index);
        r.slot->resume();
        if (r.slot->idle()) give_back(r.slot);
    });
}

void worker::begin_cooperation(unsigned t)
{
    coop_.begin(run_->per_block, thread_end_, t, block_index_);
}

template <typename Arrive>
std::uint64_t worker::meet(Arrive arrive)
{
    fiber_slot* const self = running_;
    const unsigned t = linear_thread();
    if (!coop_.active()) begin_cooperation(t);
    if (coop_.aborting()) throw block_abandoned{};  // a kernel that caught the unwinding meets again
    thread_record& r = coop_.record(t);
    if (!arrive(t)) {
        r.slot = self;
        r.index = threadIdx;
        if (runner_ == self) runner_ = nullptr;  // the worker goes on with the next thread
        self->yield();
        if (coop_.aborting()) throw block_abandoned{};
    }
    return r.result;
}

std::uint64_t worker::meet_barrier(barrier_kind kind, int predicate)
{
    return meet([&](unsigned t) { return coop_.arrive_barrier(t, kind, predicate); });
}

std::uint64_t worker::meet_warp(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width)
{
    return meet([&](unsigned t) { return coop_.arrive_warp(t, kind, bytes, mask, value, arg, width); });
}

unsigned worker::meet_active(const char* file, std::uint64_t place)
{
    return unsigned(meet([&](unsigned t) { return coop_.arrive_active(t, file, place); }));
}

worker* kernel_worker() { return driving; }

// The first pass: whole blocks (thread 0 timed in a grid of few blocks).
void run_blocks(void* ctx, unsigned long long first, unsigned long long last, unsigned long long)
{
    launch_run& run = *static_cast<launch_run*>(ctx);
    this_worker().drive(run, first, last, 0, run.per_block);
}

// The second pass: the warps of the blocks left over, thread 0 excluded, in runs of whole warps.
void run_deferred_warps(void* ctx, unsigned long long first, unsigned long long last, unsigned long long)
{
    launch_run& run = *static_cast<launch_run*>(ctx);
    worker& w = this_worker();
    for (unsigned long long unit = first; unit < last;) {
        const std::uint64_t which = unit / run.warps;
        const unsigned first_warp = unsigned(unit % run.warps);
        const unsigned last_warp = unsigned(std::min<unsigned long long>(run.warps, first_warp + (last - unit)));
        const std::uint64_t block = run.deferred[std::size_t(which)];
        const unsigned begin = std::max(1u, first_warp * lanes_per_warp);
        const unsigned end = std::min(run.per_block, last_warp * lanes_per_warp);
        w.drive(run, block, block + 1, begin, end);
        unit += last_warp - first_warp;
    }
}

}  // namespace

std::size_t fiber_stack_bytes() { return stack_bytes_setting.load(); }

void set_fiber_stack_bytes(std::size_t bytes) { stack_bytes_setting.store(std::max(bytes, minimum_stack_bytes)); }

cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx, const launch_settings& settings)
{
    if (driving != nullptr) {
        // A kernel that launches a kernel would wait for the pool it runs on.
        record_error(cudaErrorNotSupported);
        return cudaErrorNotSupported;
    }
    if (!stream_is_live(settings.stream)) {
        record_error(cudaErrorInvalidResourceHandle);
        return cudaErrorInvalidResourceHandle;
    }
    std::uint64_t threads = 0;
    const cudaError_t refused = check_grid(grid, block, &threads);
    if (refused != cudaSuccess) return refused;
    if (settings.shared_bytes > max_dynamic_shared_bytes) {
        record_error(cudaErrorInvalidValue);
        return cudaErrorInvalidValue;
    }
    launch_run run;
    run.body = body;
    run.ctx = ctx;
    run.kernel = settings.kernel;
    run.grid = grid;
    run.block = block;
    run.per_block = block.x * block.y * block.z;
    run.warps = (run.per_block + lanes_per_warp - 1) / lanes_per_warp;
    run.shared_bytes = settings.shared_bytes;
    const std::uint64_t blocks = threads / run.per_block;
    const unsigned workers = worker_count();
    run.probing = workers > 1 && run.per_block > lanes_per_warp &&
                  blocks < std::uint64_t(workers) * probing_blocks_per_worker;
    bool ran = run_units(blocks, run_blocks, &run);
    if (ran && !run.failed.load() && !run.deferred.empty()) {
        std::sort(run.deferred.begin(), run.deferred.end());
        ran = run_units(run.deferred.size() * run.warps, run_deferred_warps, &run);
    }
    if (ran && !run.failed.load()) return cudaSuccess;
    if (!run.diagnostic.empty()) std::fprintf(stderr, "zudediv CPU device: launch failed: %s\n", run.diagnostic.c_str());
    record_error(cudaErrorLaunchFailure);
    keep_stream_failure(settings.stream, cudaErrorLaunchFailure);
    return cudaErrorLaunchFailure;
}

int block_barrier(barrier_kind kind, int predicate)
{
    worker* w = kernel_worker();
    if (w == nullptr) {
        // Host code: a block of one thread.
        switch (kind) {
            case barrier_kind::plain: return 0;
            case barrier_kind::count: return predicate != 0 ? 1 : 0;
            case barrier_kind::all:
            case barrier_kind::any: return predicate != 0 ? 1 : 0;
        }
        return 0;
    }
    return int(w->meet_barrier(kind, predicate));
}

std::uint64_t warp_meet(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width)
{
    worker* w = kernel_worker();
    if (w == nullptr) {
        // Host code: a warp of one lane, lane 0.
        switch (kind) {
            case warp_kind::ballot: return value != 0 && (mask & 1u) != 0 ? 1 : 0;
            case warp_kind::any:
            case warp_kind::all: return value != 0 ? 1 : 0;
            default: return kind == warp_kind::sync ? 0 : value;
        }
    }
    return w->meet_warp(kind, bytes, mask, value, arg, width);
}

unsigned active_lanes(const char* file, unsigned line)
{
    worker* w = kernel_worker();
    return w == nullptr ? 1u : w->meet_active(file, line);
}

void* dynamic_shared_memory()
{
    worker* w = kernel_worker();
    return w == nullptr ? nullptr : w->dynamic_shared();
}

}  // namespace cpudevice
}  // namespace zudediv
