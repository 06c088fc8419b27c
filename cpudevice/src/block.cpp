// How the CPU device runs the blocks of a plain launch: the launch entry, and the order in which a
// worker runs blocks and their threads (worker.h says what a worker keeps).
//
// A kernel that never reaches a meeting point costs one switch into the runner per run of blocks,
// not per thread; blocks of one thread, which never wait, run without a fiber, and a grid of one
// thread without the pool. CUDA requires a barrier to be reached by every thread of the block that
// has not finished and a warp intrinsic by every thread of its mask, and the threads run in order;
// so a meeting that cannot complete when no thread can run broke the rule, which stops the launch
// with a description instead of hanging.
//
// A grid of few blocks would leave workers idle: there each block's threads 0 and 1 run first and
// are timed, and a block whose threads 0 and 1 reached no meeting point and whose other threads would take
// long is left for a second pass that spreads its warps over all workers. Its threads can then meet
// only within their warp: the block's other warps run elsewhere, so a barrier cannot complete.
#include "fault_report.h"
#include "sanitizers.h"
#include "worker.h"
#include "zudediv/cpudevice/controls.h"

#include <algorithm>
#include <atomic>
#include <ctime>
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

// A grid with fewer blocks than this many per worker has its blocks' thread 0 timed.
constexpr unsigned probing_blocks_per_worker = 8;
// A block whose remaining threads would take longer than this on one worker is spread over all.
constexpr double spread_after_seconds = 200e-6;
// And only one whose thread 0 itself took this much processor time: the rest of a spread block can
// no longer meet at a barrier, so a thread 0 that returns at once (`if (i >= n) return;`) and was
// slow only by chance (a first call through the loader, a loaded machine) must not spread it.
constexpr double spread_thread_seconds = 5e-6;

// The stack each fiber gets (cudaLimitStackSize). Instrumented frames take several times the space.
constexpr std::size_t default_stack_bytes = under_sanitizer ? std::size_t(512) << 10 : std::size_t(128) << 10;
std::atomic<std::size_t> stack_bytes_setting{default_stack_bytes};

// Whether threads that finish count as arrived at a barrier the rest of their block reaches (as on
// a GPU), or break the rule (the diagnostic): -1 until the environment is read.
std::atomic<int> strict_barriers_setting{-1};

// Seconds of processor time the calling thread has used: a thread 0 that is descheduled on a
// loaded machine does not look long for it.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Thrown out of a run of blocks that failed, so that the pool skips the runs not yet started.
struct launch_stopped {};

// Runs GPU threads t, t + 1, ... of a one-dimensional block one by one, for a launch that gives
// no row of its own (the contract of thread_row).
unsigned run_threads_one_by_one(const kernel_launch& launch, uint3* thread_index, unsigned t, unsigned end,
                                const bool* block_meets)
{
    for (; t < end; ++t) {
        thread_index->x = t;
        launch.thread(launch.args);
        if (*block_meets) return t;
    }
    return end;
}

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

// Counts the plain launches of the process, so that a worker tells one from the next.
std::atomic<std::uint64_t> launches_begun{0};

// The calling thread's worker: made on first use (not every thread runs kernels), released when
// the thread ends. The pointer has no destructor, so it stays usable after the thread-locals with
// one are gone: at exit, the main thread's are destroyed before the program's statics, whose
// destructors may still launch kernels; such a launch gets a worker that the exiting process keeps.
thread_local worker* mine = nullptr;
thread_local bool worker_released = false;

struct worker_release {
    worker_release() = default;
    ~worker_release()
    {
        delete mine;
        mine = nullptr;
        worker_released = true;
    }
    worker_release(const worker_release&) = delete;
    worker_release& operator=(const worker_release&) = delete;
};

worker& this_worker()
{
    if (mine == nullptr) {
        mine = new worker;
        if (!worker_released) {
            thread_local worker_release release;
            (void)release;
        }
    }
    return *mine;
}

// Counts the runs of blocks of the calling thread (block_run_serial).
thread_local std::uint64_t runs_driven = 1;

}  // namespace

worker::worker() { prepare_fault_report(); }

launch_state::launch_state(const kernel_launch& d) : launch(d), serial(launches_begun.fetch_add(1) + 1) {}

void worker::prepare(launch_state& launch)
{
    launch_ = &launch;
    // Fibers serve the runs of one launch (made again for every run, they cost more than the
    // barriers of a small block); those of an earlier launch go back to the process's cache.
    if (fibers_serve_ != launch.serial) {
        fibers_.release_all();
        fibers_serve_ = launch.serial;
    }
    stack_bytes_ = stack_bytes_setting.load();
    // Dynamic shared memory: under AddressSanitizer exactly the bytes asked for, so that an access
    // past them is reported; otherwise the most a launch may ask for, so that such an access stays
    // inside memory of ours.
    const std::size_t wanted = under_sanitizer ? launch.launch.shared_bytes : max_optin_shared_bytes;
    if (shared_buffer_ == nullptr || (under_sanitizer ? shared_capacity_ != wanted : shared_capacity_ < wanted)) {
        shared_buffer_.reset();
        void* p = nullptr;
        if (posix_memalign(&p, 128, wanted) != 0) throw std::bad_alloc();
        shared_buffer_.reset(p);
        shared_capacity_ = wanted;
    }
    shared_ = shared_buffer_.get();
}

void worker::drive(launch_state& launch, std::uint64_t first_block, std::uint64_t last_block, unsigned thread_begin,
                   unsigned thread_end)
{
    struct driving_scope {
        explicit driving_scope(worker* w) { driving_worker = w; }
        ~driving_scope()
        {
            driving_worker = nullptr;
            end_own_shared_run();
        }
        driving_scope(const driving_scope&) = delete;
        driving_scope& operator=(const driving_scope&) = delete;
    } scope(this);
    ++runs_driven;
    prepare(launch);
    begin_own_shared_run();  // after prepare, which may move the dynamic shared buffer
    grid_runner::set_extents(launch.launch.grid, launch.launch.block);
    block_ = first_block;
    block_end_ = last_block;
    block_index_ = unlinear(first_block, launch.launch.grid);
    grid_runner::set_block(block_index_);
    thread_begin_ = thread_begin;
    thread_end_ = thread_end;
    start_index_ = unlinear(thread_begin, launch.launch.block);
    cursor_ = thread_begin;
    cursor_index_ = start_index_;
    coop_.reset();
    if (launch.per_block == 1) {
        // A block of one thread never waits (every meeting point it reaches completes at once), so
        // it needs no fiber: its threads run on the worker's own stack.
        runner_ = nullptr;
        running_ = nullptr;
        guarded([this] { run_lone_threads(); });
        block_ = block_end_;
    }
    while (block_ < block_end_ && !launch.failed.load(std::memory_order_relaxed)) {
        start_runner();
        if (coop_.active()) {
            finish_block();
            next_block();
            continue;
        }
        if (runner_ != nullptr) break;  // the runner ran the whole range, or failed
    }
    launch_ = nullptr;
    running_ = nullptr;
    if (launch.failed.load()) throw launch_stopped{};
}

void worker::start_runner()
{
    fiber_slot* slot = fibers_.take(stack_bytes_);
    if (slot == nullptr) {
        launch_->fail("no memory for the stack of a fiber");
        runner_ = nullptr;
        return;
    }
    runner_ = slot;
    running_ = slot;
    fiber_slot* const back = slot->start(runner_task, this);
    if (back->idle()) fibers_.give_back(back);
}

void worker::runner_task(void* self)
{
    worker& w = *static_cast<worker*>(self);
    fiber_slot* const fiber = w.running_;
    w.guarded([&w, fiber] { w.run_in_order(fiber); });
    w.hand_on(*fiber);
}

// The runner handed over at thread t's meeting and no thread was released: a fiber made ready to
// run the block's threads on from t + 1, for the waiting thread to switch to without a trip through
// the worker. Null where the worker decides: no thread left to start, a failed launch, or no fiber
// to be had (the worker tries again, and fails the launch with its message).
fiber_slot* worker::next_runner(unsigned t)
{
    if (t + 1 >= thread_end_ || launch_->failed.load(std::memory_order_relaxed)) return nullptr;
    fiber_slot* const slot = fibers_.take(stack_bytes_);
    if (slot == nullptr) return nullptr;
    cursor_ = t + 1;
    cursor_index_ = unlinear(t + 1, launch_->launch.block);
    runner_ = slot;
    running_ = slot;
    slot->assign(runner_task, this);
    return slot;
}

// A thread that waited has finished: its fiber switches straight to a thread its block released,
// without a trip through the worker. Not once the launch has failed: the worker unwinds the block.
void worker::hand_on(fiber_slot& finished)
{
    if (runner_ == &finished || !coop_.active() || launch_->failed.load(std::memory_order_relaxed)) return;
    thread_record* const next = coop_.next_released();
    if (next == nullptr) return;
    running_ = next->slot;
    grid_runner::set_thread(next->index);
    fibers_.give_back(&finished);  // idle from the end of its task, which comes before any take
    finished.pass_after_task(*next->slot);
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
        launch_->fail(broken.what);
    } catch (const kernel_assertion&) {
        launch_->fail({}, cudaErrorAssert);
    } catch (...) {
        launch_->fail({});
    }
}

// The runner: GPU threads one after another from cursor_, in this block and the next ones of the
// run, each until it finishes. The loop keeps its state in locals and checks one flag per thread
// (whether the block meets): for kernels that never meet it costs little more than the calls.
void worker::run_in_order(fiber_slot* self)
{
    const launch_state& run = *launch_;
    const kernel_launch& launch = run.launch;
    const thread_body body = launch.thread;
    const thread_row row = launch.row;
    void* const args = launch.args;
    const dim3 extent = launch.block;
    const dim3 grid = launch.grid;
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
            double started = thread_seconds();
            body(args);
            bool slow = false;
            if (coop_.active()) {
                coop_.finished(0);
                if (runner_ != self) return leave();
            } else if (end > 2) {
                const double took = thread_seconds() - started;
                slow = took >= spread_thread_seconds && took * double(end - 1) > spread_after_seconds;
            }
            t = 1;
            advance(index, extent);
            if (slow) {
                // Thread 1 confirms: it pays none of thread 0's costs of first use (the loader, the
                // first touch of the block's memory).
                *thread_index = index;
                started = thread_seconds();
                body(args);
                if (coop_.active()) {
                    coop_.finished(1);
                    if (runner_ != self) return leave();
                } else if (thread_seconds() - started >= spread_thread_seconds) {
                    const std::lock_guard<std::mutex> guard(launch_->lock);
                    launch_->deferred.push_back(block);
                    t = end;
                }
                if (t == 1) {
                    t = 2;
                    advance(index, extent);
                }
            }
        }
        if (one_dimensional) {
            // Only x changes from thread to thread (every index of such a block has y = z = 0).
            *thread_index = index;
            while (t < end) {
                t = row != nullptr ? row(args, t, end, coop_.active_flag())
                                   : run_threads_one_by_one(launch, thread_index, t, end, coop_.active_flag());
                if (t == end) break;
                coop_.finished(t);
                if (runner_ != self) return leave();  // this thread waited; the worker runs the rest
                ++t;
            }
        } else {
            for (; t < end; ++t) {
                *thread_index = index;
                body(args);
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
    const launch_state& run = *launch_;
    const thread_body body = run.launch.thread;
    void* const args = run.launch.args;
    const dim3 grid = run.launch.grid;
    uint3* const block_index = grid_runner::block_slot();
    grid_runner::set_thread(uint3{0, 0, 0});
    uint3 block_at = block_index_;
    for (std::uint64_t block = block_; block < block_end_; ++block) {
        *block_index = block_at;
        body(args);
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
    advance(block_index_, launch_->launch.grid);
    grid_runner::set_block(block_index_);
    cursor_ = thread_begin_;
    cursor_index_ = start_index_;
}

void worker::finish_block()
{
    for (;;) {
        if (launch_->failed.load(std::memory_order_relaxed)) {
            abandon_block();
            break;
        }
        if (thread_record* r = coop_.next_released()) {
            resume_waiting(*r);
            continue;
        }
        // The runner handed over (runner_ null), or ran to the end of the block.
        const unsigned next = runner_ == nullptr ? handed_over_ + 1 : thread_end_;
        if (next < thread_end_) {
            cursor_ = next;
            cursor_index_ = unlinear(next, launch_->launch.block);
            start_runner();
            continue;
        }
        if (coop_.waiting() == 0) break;
        launch_->fail(coop_.describe_deadlock());
        abandon_block();
        break;
    }
    coop_.reset();
    cursor_ = thread_end_;
}

void worker::abandon_block()
{
    coop_.abandon([this](thread_record& r) { resume_waiting(r); });
}

// Switches to a thread that waited, until it (or a thread it passed to) waits again or finishes.
void worker::resume_waiting(thread_record& r)
{
    running_ = r.slot;
    grid_runner::set_thread(r.index);
    fiber_slot* const back = r.slot->resume();
    if (back->idle()) fibers_.give_back(back);
}

namespace {

// The first pass: whole blocks (thread 0 timed in a grid of few blocks).
void run_blocks(void* ctx, unsigned long long first, unsigned long long last, unsigned long long)
{
    launch_state& run = *static_cast<launch_state*>(ctx);
    this_worker().drive(run, first, last, 0, run.per_block);
}

// The second pass: the warps of the blocks left over, threads 0 and 1 excluded, in runs of whole warps.
void run_deferred_warps(void* ctx, unsigned long long first, unsigned long long last, unsigned long long)
{
    launch_state& run = *static_cast<launch_state*>(ctx);
    worker& w = this_worker();
    for (unsigned long long unit = first; unit < last;) {
        const std::uint64_t which = unit / run.warps;
        const unsigned first_warp = unsigned(unit % run.warps);
        const unsigned last_warp = unsigned(std::min<unsigned long long>(run.warps, first_warp + (last - unit)));
        const std::uint64_t block = run.deferred[std::size_t(which)];
        const unsigned begin = std::max(2u, first_warp * lanes_per_warp);
        const unsigned end = std::min(run.per_block, last_warp * lanes_per_warp);
        w.drive(run, block, block + 1, begin, end);
        unit += last_warp - first_warp;
    }
}

}  // namespace

std::size_t fiber_stack_bytes() { return stack_bytes_setting.load(); }

bool running_gpu_thread() { return driving_worker != nullptr || running_units(); }

const void* running_kernel()
{
    const worker* w = driving_worker;
    return w != nullptr ? w->kernel() : nullptr;
}

void set_strict_barriers(bool strict) { strict_barriers_setting.store(strict ? 1 : 0); }

bool strict_barriers()
{
    int strict = strict_barriers_setting.load(std::memory_order_relaxed);
    if (strict < 0) {
        const char* text = std::getenv("ZUDEDIV_CPU_DEVICE_STRICT_BARRIERS");
        const int from_environment = text != nullptr && text[0] != '\0' && std::strcmp(text, "0") != 0 ? 1 : 0;
        strict_barriers_setting.compare_exchange_strong(strict, from_environment);
        strict = strict_barriers_setting.load(std::memory_order_relaxed);
    }
    return strict == 1;
}

std::uint64_t block_run_serial() { return runs_driven; }

void set_fiber_stack_bytes(std::size_t bytes) { stack_bytes_setting.store(std::max(bytes, minimum_stack_bytes)); }

cudaError_t launch_kernel(const kernel_launch& launch)
{
    if (running_gpu_thread()) {
        // A kernel that launches a kernel would wait for the pool it runs on.
        record_error(cudaErrorNotSupported);
        return cudaErrorNotSupported;
    }
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    if (launch.stream != nullptr && !stream_is_live(launch.stream)) {
        record_error(cudaErrorInvalidResourceHandle);
        return cudaErrorInvalidResourceHandle;
    }
    std::uint64_t threads = 0;
    const cudaError_t refused = check_grid(launch.grid, launch.block, &threads);
    if (refused != cudaSuccess) return refused;
    if (launch.shared_bytes > max_dynamic_shared_bytes && launch.shared_bytes > dynamic_shared_limit(launch.kernel)) {
        record_error(cudaErrorInvalidValue);
        return cudaErrorInvalidValue;
    }
    if (launch.cooperative) {
        const cudaError_t too_large =
            check_cooperative_grid(launch.kernel, launch.grid, launch.block, launch.shared_bytes);
        if (too_large != cudaSuccess) return too_large;
    }
    launch_state run(launch);
    run.per_block = launch.block.x * launch.block.y * launch.block.z;
    run.warps = (run.per_block + lanes_per_warp - 1) / lanes_per_warp;
    run.strict_barriers = strict_barriers();
    const std::uint64_t blocks = threads / run.per_block;
    // Blocks of one warp are not spread (warps are), so only larger ones need the worker count,
    // whose query takes a lock.
    // A cooperative grid runs every block on a thread of its own, whose blocks are never spread.
    run.probing = run.per_block > lanes_per_warp && !launch.cooperative;
    if (run.probing) {
        const unsigned workers = worker_count();
        run.probing = workers > 1 && blocks < std::uint64_t(workers) * probing_blocks_per_worker;
    }
    bool ran = true;
    if (threads == 1 && !launch.cooperative) {
        // A grid of one thread runs on the calling thread, without waking or waiting for the pool.
        try {
            this_worker().drive(run, 0, 1, 0, 1);
        } catch (...) {
            ran = false;
        }
    } else if (launch.cooperative) {
        ran = run_blocks_at_once(blocks, run_blocks, &run);
    } else {
        ran = run_units(blocks, run_blocks, &run);
    }
    if (ran && !run.failed.load() && !run.deferred.empty()) {
        std::sort(run.deferred.begin(), run.deferred.end());
        ran = run_units(run.deferred.size() * run.warps, run_deferred_warps, &run);
    }
    // A launching thread may never launch again: its fibers go back now. Each of the pool's
    // workers (a bounded number) keeps those of the launch it ran last until its next one.
    if (mine != nullptr) mine->release_fibers();
    if (ran && !run.failed.load()) return cudaSuccess;
    if (!run.diagnostic.empty())
        std::fprintf(stderr, "zudediv CPU device: launch failed: %s\n", run.diagnostic.c_str());
    return fail_device(run.error);
}

cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx, const launch_settings& settings)
{
    kernel_launch launch;
    launch.grid = grid;
    launch.block = block;
    launch.shared_bytes = settings.shared_bytes;
    launch.stream = settings.stream;
    launch.kernel = settings.kernel;
    launch.thread = body;
    launch.args = ctx;
    launch.cooperative = settings.cooperative;
    return launch_kernel(launch);
}

void fail_running_launch(cudaError_t error)
{
    if (worker* w = kernel_worker()) w->fail_launch(error);
}

}  // namespace cpudevice
}  // namespace zudediv
