// How the CPU device runs the blocks of a plain launch, and the meeting points where the threads
// of a block wait for each other.
//
// A worker runs a run of blocks on a runner fiber: GPU thread after GPU thread in linear order,
// each until it finishes. A kernel that never reaches a meeting point costs one switch into the
// runner per run of blocks, not per thread; blocks of one thread, which never wait, run without a
// fiber, and a grid of one thread without the pool. When a thread reaches a meeting point (a barrier, a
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
#include "cooperation.h"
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
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace zudediv {
namespace cpudevice {

namespace {

// A grid with fewer blocks than this many per worker has its blocks' thread 0 timed.
constexpr unsigned probing_blocks_per_worker = 8;
// A block whose remaining threads would take longer than this on one worker is spread over all.
constexpr double spread_after_seconds = 200e-6;

// The stack each fiber gets (cudaLimitStackSize). Instrumented frames take several times the space.
constexpr std::size_t default_stack_bytes = under_sanitizer ? std::size_t(512) << 10 : std::size_t(128) << 10;
std::atomic<std::size_t> stack_bytes_setting{default_stack_bytes};

// Thrown from a meeting point to unwind a waiting thread of a block that stopped.
struct block_abandoned {};

// Thrown out of a run of blocks that failed, so that the pool skips the runs not yet started.
struct launch_stopped {};

// Runs GPU threads t, t + 1, ... of a one-dimensional block until end, or until the block turns
// cooperative (a thread met): returns the thread after which it did, or end. Out of line, so that
// its six live values stay in registers across the kernel's calls (GCC's noipa also keeps it from
// specialising the loop for the thread-local slot, whose address it would then recompute per thread).
#if defined(__clang__)
#define ZUDEDIV_OWN_LOOP [[gnu::noinline]]
#else
#define ZUDEDIV_OWN_LOOP [[gnu::noipa]]
#endif
ZUDEDIV_OWN_LOOP unsigned run_threads_1d(thread_body body, void* ctx, uint3* thread_index, unsigned t, unsigned end,
                                         const bool* block_meets)
{
    for (; t < end; ++t) {
        thread_index->x = t;
        body(ctx);
        if (*block_meets) return t;
    }
    return end;
}
#undef ZUDEDIV_OWN_LOOP

// Advances a three-dimensional index by one in x-fastest order within extents, wrapping to 0.
inline void advance(uint3& index, const dim3& extent)
{
    if (++index.x < extent.x) return;
    index.x = 0;
    if (++index.y < extent.y) return;
    index.y = 0;
    if (++index.z < extent.z) return;
    index.z = 0;
}

inline uint3 unlinear(std::uint64_t linear, const dim3& extent)
{
    if (linear == 0) return uint3{0, 0, 0};  // most runs start there; divisions cost more than many kernels
    const std::uint64_t xy = std::uint64_t(extent.x) * extent.y;
    return uint3{unsigned(linear % extent.x), unsigned(linear / extent.x % extent.y), unsigned(linear / xy)};
}

inline unsigned linear_thread()
{
    const uint3 t = threadIdx;
    const dim3 e = blockDim;
    return t.x + e.x * (t.y + e.y * t.z);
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
    std::string diagnostic;               // the first broken rule, for standard error
    std::vector<std::uint64_t> deferred;  // blocks left for the second pass

    cudaError_t error = cudaErrorLaunchFailure;  // what the first failure makes of the launch

    void fail(std::string why, cudaError_t code = cudaErrorLaunchFailure)
    {
        if (!why.empty()) {
            const std::lock_guard<std::mutex> guard(lock);
            if (diagnostic.empty()) diagnostic = std::move(why);
        }
        // Read once the workers are done; only the thread that fails the launch first writes it.
        if (!failed.exchange(true)) error = code;
    }
};

// What one worker thread keeps for running blocks: its fibers, its dynamic shared memory, the
// meeting state of its block, and where its runner is.
class worker {
public:
    worker() { prepare_fault_report(); }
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
    void fail_launch(cudaError_t code)
    {
        if (run_ != nullptr) run_->fail({}, code);
    }
    const void* kernel() const { return run_ != nullptr ? run_->kernel : nullptr; }

private:
    static void runner_task(void* self);
    void run_guarded(fiber_slot* self);
    template <typename Work>
    void guarded(Work work);
    void run_sequence(fiber_slot* self);
    void run_lone_threads();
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
    uint3 start_index_{0, 0, 0};     // the index of thread_begin_
    unsigned cursor_ = 0;            // the thread a runner starts at
    uint3 cursor_index_{0, 0, 0};    // and its index
    unsigned handed_over_ = 0;       // the thread a runner stopped at when it handed over
    fiber_slot* runner_ = nullptr;   // the fiber running threads in order; null once it handed over
    fiber_slot* running_ = nullptr;  // the fiber the worker switched to last
};

worker& this_worker()
{
    // Made on first use (not every thread runs kernels), released when the thread ends. The
    // analyzer takes the thread-local's destructor to run on return.
    thread_local std::unique_ptr<worker> mine = std::make_unique<worker>();
    return *mine;  // NOLINT(clang-analyzer-cplusplus.NewDelete)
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
    const std::size_t wanted = under_sanitizer ? run.shared_bytes : max_optin_shared_bytes;
    if (shared_buffer_ == nullptr || (under_sanitizer ? shared_capacity_ != wanted : shared_capacity_ < wanted)) {
        shared_buffer_.reset();
        void* p = nullptr;
        if (posix_memalign(&p, 128, wanted) != 0) throw std::bad_alloc();
        shared_buffer_.reset(p);
        shared_capacity_ = wanted;
    }
    shared_ = shared_buffer_.get();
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
        ~driving_scope() { driving = nullptr; }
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
    start_index_ = unlinear(thread_begin, run.block);
    cursor_ = thread_begin;
    cursor_index_ = start_index_;
    coop_.reset();
    if (run.per_block == 1) {
        // A block of one thread never waits (every meeting point it reaches completes at once), so
        // it needs no fiber: its threads run on the worker's own stack.
        runner_ = nullptr;
        running_ = nullptr;
        guarded([this] { run_lone_threads(); });
        block_ = block_end_;
    }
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
    w.run_guarded(w.running_);
}

void worker::run_guarded(fiber_slot* self)
{
    guarded([this, self] { run_sequence(self); });
}

// Runs work, which runs GPU threads; what they throw stops the launch (an unwound thread of a
// stopped block does not: the block has stopped already) and goes no further.
template <typename Work>
void worker::guarded(Work work)
{
    try {
        work();
    } catch (const block_abandoned&) {
        // The block stopped; this thread has been unwound.
    } catch (const broken_meeting& broken) {
        run_->fail(broken.what);
    } catch (const kernel_assertion&) {
        run_->fail({}, cudaErrorAssert);
    } catch (...) {
        run_->fail({});
    }
}

// The runner: GPU threads one after another from cursor_, in this block and the next ones of the
// run, each until it finishes. The loop keeps its state in locals and checks one flag per thread
// (whether the block meets): for kernels that never meet it costs little more than the calls.
void worker::run_sequence(fiber_slot* self)
{
    const launch_run& run = *run_;
    const thread_body body = run.body;
    void* const ctx = run.ctx;
    const dim3 extent = run.block;
    const dim3 grid = run.grid;
    const bool one_dimensional = extent.y == 1 && extent.z == 1;
    const bool probing = run.probing;
    const unsigned end = thread_end_;
    uint3* const thread_index = grid_runner::thread_slot();  // this worker's: fibers never move
    uint3* const block_index = grid_runner::block_slot();
    std::uint64_t block = block_;
    const std::uint64_t blocks_end = block_end_;
    uint3 block_at = block_index_;
    unsigned t = cursor_;
    uint3 index = cursor_index_;
    // The worker and the meeting points read where the runner is.
    const auto leave = [&] {
        block_ = block;
        block_index_ = block_at;
    };
    for (;;) {
        if (probing && t == 0) {
            // Thread 0 of a grid of few blocks, timed: a block whose other threads would take long
            // is left for the second pass, which spreads its warps.
            *thread_index = index;
            const auto started = std::chrono::steady_clock::now();
            body(ctx);
            if (coop_.active()) {
                coop_.finished(0);
                if (runner_ != self) return leave();
            } else if (end > 1) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                if (took.count() * double(end - 1) > spread_after_seconds) {
                    const std::lock_guard<std::mutex> guard(run_->lock);
                    run_->deferred.push_back(block);
                    t = end;
                }
            }
            if (t == 0) {
                t = 1;
                advance(index, extent);
            }
        }
        if (one_dimensional) {
            // Only x changes from thread to thread (every index of such a block has y = z = 0).
            *thread_index = index;
            while (t < end) {
                t = run_threads_1d(body, ctx, thread_index, t, end, coop_.active_flag());
                if (t == end) break;
                coop_.finished(t);
                if (runner_ != self) return leave();  // this thread waited; the worker runs the rest
                ++t;
            }
        } else {
            for (; t < end; ++t) {
                *thread_index = index;
                body(ctx);
                if (coop_.active()) {
                    coop_.finished(t);
                    if (runner_ != self) return leave();  // this thread waited; the worker runs the rest
                }
                advance(index, extent);
            }
        }
        // Threads of a block that met may still wait: the worker finishes the block. Without a
        // fiber (a block of one thread) none can.
        if (coop_.active() && self != nullptr) return leave();
        coop_.reset();
        if (block + 1 >= blocks_end) return leave();
        ++block;
        advance(block_at, grid);
        *block_index = block_at;
        t = thread_begin_;
        index = start_index_;
        if (run.failed.load(std::memory_order_relaxed)) return leave();
    }
}

// Blocks of one thread each, on the worker's own stack.
void worker::run_lone_threads()
{
    const launch_run& run = *run_;
    const thread_body body = run.body;
    void* const ctx = run.ctx;
    const dim3 grid = run.grid;
    uint3* const block_index = grid_runner::block_slot();
    grid_runner::set_thread(uint3{0, 0, 0});
    uint3 block_at = block_index_;
    for (std::uint64_t block = block_; block < block_end_; ++block) {
        *block_index = block_at;
        body(ctx);
        if (coop_.active()) {
            coop_.finished(0);
            coop_.reset();
        }
        advance(block_at, grid);
        if ((block & 1023) == 1023 && run.failed.load(std::memory_order_relaxed)) return;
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
    cursor_index_ = start_index_;
}

void worker::finish_block()
{
    // The runner handed over (runner_ null), or ran to the end of the block.
    unsigned next = runner_ == nullptr ? handed_over_ + 1 : thread_end_;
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
            next = runner_ == nullptr ? handed_over_ + 1 : thread_end_;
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

void worker::begin_cooperation(unsigned t) { coop_.begin(run_->per_block, thread_end_, t, blockIdx); }

template <typename Arrive>
std::uint64_t worker::meet(Arrive arrive)
{
    fiber_slot* const self = running_;
    const unsigned t = linear_thread();
    if (!coop_.active()) begin_cooperation(t);
    if (coop_.aborting()) throw block_abandoned{};  // a kernel that caught the unwinding meets again
    thread_record& r = coop_.record(t);
    bool completed = false;
    try {
        completed = arrive(t);
    } catch (broken_meeting& broken) {
        // The launch has failed even if the kernel swallows what unwinds it.
        run_->fail(broken.what);
        throw;
    }
    if (!completed) {
        if (self == nullptr) throw broken_meeting{"a thread without a fiber had to wait"};  // cannot happen
        r.slot = self;
        r.index = threadIdx;
        if (runner_ == self) {
            runner_ = nullptr;  // the worker goes on with the next thread
            handed_over_ = t;
        }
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

bool running_gpu_thread() { return driving != nullptr || running_units(); }

const void* running_kernel()
{
    const worker* w = driving;
    return w != nullptr ? w->kernel() : nullptr;
}

void set_fiber_stack_bytes(std::size_t bytes) { stack_bytes_setting.store(std::max(bytes, minimum_stack_bytes)); }

cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx, const launch_settings& settings)
{
    if (running_gpu_thread()) {
        // A kernel that launches a kernel would wait for the pool it runs on.
        record_error(cudaErrorNotSupported);
        return cudaErrorNotSupported;
    }
    if (settings.stream != nullptr && !stream_is_live(settings.stream)) {
        record_error(cudaErrorInvalidResourceHandle);
        return cudaErrorInvalidResourceHandle;
    }
    std::uint64_t threads = 0;
    const cudaError_t refused = check_grid(grid, block, &threads);
    if (refused != cudaSuccess) return refused;
    if (settings.shared_bytes > max_dynamic_shared_bytes &&
        settings.shared_bytes > dynamic_shared_limit(settings.kernel)) {
        record_error(cudaErrorInvalidValue);
        return cudaErrorInvalidValue;
    }
    if (settings.cooperative) {
        const cudaError_t too_large = check_cooperative_grid(settings.kernel, grid, block, settings.shared_bytes);
        if (too_large != cudaSuccess) return too_large;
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
    // Blocks of one warp are not spread (warps are), so only larger ones need the worker count,
    // whose query takes a lock.
    // A cooperative grid runs every block on a thread of its own, whose blocks are never spread.
    run.probing = run.per_block > lanes_per_warp && !settings.cooperative;
    if (run.probing) {
        const unsigned workers = worker_count();
        run.probing = workers > 1 && blocks < std::uint64_t(workers) * probing_blocks_per_worker;
    }
    bool ran = true;
    if (threads == 1 && !settings.cooperative) {
        // A grid of one thread runs on the calling thread, without waking or waiting for the pool.
        try {
            this_worker().drive(run, 0, 1, 0, 1);
        } catch (...) {
            ran = false;
        }
    } else if (settings.cooperative) {
        ran = run_blocks_at_once(blocks, run_blocks, &run);
    } else {
        ran = run_units(blocks, run_blocks, &run);
    }
    if (ran && !run.failed.load() && !run.deferred.empty()) {
        std::sort(run.deferred.begin(), run.deferred.end());
        ran = run_units(run.deferred.size() * run.warps, run_deferred_warps, &run);
    }
    if (ran && !run.failed.load()) return cudaSuccess;
    if (!run.diagnostic.empty())
        std::fprintf(stderr, "zudediv CPU device: launch failed: %s\n", run.diagnostic.c_str());
    record_error(run.error);
    keep_stream_failure(settings.stream, run.error);
    return run.error;
}

int block_barrier(barrier_kind kind, int predicate)
{
    worker* w = kernel_worker();
    if (w == nullptr) {
        // Host code: a block of one thread, whose count, and and or are its own predicate.
        return kind == barrier_kind::plain || predicate == 0 ? 0 : 1;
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

void fail_running_launch(cudaError_t error)
{
    if (worker* w = kernel_worker()) w->fail_launch(error);
}

void* dynamic_shared_memory()
{
    worker* w = kernel_worker();
    return w == nullptr ? nullptr : w->dynamic_shared();
}

}  // namespace cpudevice
}  // namespace zudediv
