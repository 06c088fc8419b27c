// Runs kernel grids on a pool of worker threads.
//
// A job is a count of units that the pool spreads over its workers in contiguous runs: GPU threads,
// blocks or warps of a plain launch (block.cpp), or the pieces a launch's caller cut its work into
// (run_launch_units). Neighbouring units share a worker and its cache lines, and a grid of a few
// blocks still uses every core.
//
// The launching thread publishes a grid as a ticket (generation, run count, next run) and takes
// runs itself; workers that are awake take the others. It waits only for runs that were taken, so
// a worker that wakes late, or is descheduled by other load on the machine, finds the grid done and
// delays nobody.
#include "cpu_budget.h"
#include "internal.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/cpudevice/grid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zudediv {
namespace cpudevice {

namespace {

// Runs per worker: several, so that a worker that wakes late or a core that is busy elsewhere
// does not hold up the grid (measured on a loaded machine: 8 beats 2 and 4).
constexpr unsigned runs_per_worker = 8;
// The ticket keeps the run count and the next run in 16 bits each.
constexpr unsigned long long most_runs = 0xFFFF;

// The counters that workers write start a cache line of their own, apart from the plan they only
// read: the padding is the point.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct grid_job {
    range_body range = nullptr;  // runs a contiguous run of units at once
    void* ctx = nullptr;
    std::uint64_t total = 0;  // units in the job
    unsigned runs = 1;
    // Every run gets `share` units and the first `extra` runs one more (set by plan_runs).
    std::uint64_t share = 0;
    std::uint64_t extra = 0;
    alignas(64) std::atomic<unsigned> done{0};
    std::atomic<bool> failed{false};  // a GPU thread threw: the runs not yet started are skipped
};

// Units [begin, end) of run r.
void run_bounds(const grid_job& job, unsigned r, std::uint64_t& begin, std::uint64_t& end)
{
    begin = r * job.share + std::min<std::uint64_t>(r, job.extra);
    end = begin + job.share + (r < job.extra ? 1 : 0);
}

// True while the calling thread runs units of a job (GPU threads, blocks or warps of a grid).
thread_local bool running_grid = false;

// Runs run r of the job and counts it done; the last count releases the launching thread, so the
// job must not be touched afterwards. A kernel (a user's, or a body whose state cannot be
// allocated) may throw; the exception must not leave a worker thread, where it would end the
// process, nor the launching thread, while the workers still use the job. It marks the job failed.
void run_one(grid_job& job, unsigned r)
{
    if (!job.failed.load(std::memory_order_relaxed)) {
        std::uint64_t begin = 0, end = 0;
        run_bounds(job, r, begin, end);
        running_grid = true;
        try {
            job.range(job.ctx, begin, end, job.total);
        } catch (...) {
            job.failed.store(true, std::memory_order_relaxed);
        }
        running_grid = false;
    }
    job.done.fetch_add(1, std::memory_order_acq_rel);
}

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Waits until ready() holds: spins for a short while (a launch often follows the last one within
// microseconds, and waking a sleeping thread costs tens of them), then sleeps on cv. `sleepers`
// counts the threads asleep, so that the side that makes ready() true knows whether to notify.
// The first microseconds spin on the core; later ones yield it, so that other threads of the
// machine, the launching thread among them, are not kept off it.
template <typename Ready>
void spin_then_wait(Ready ready, std::mutex& lock, std::condition_variable& cv, std::atomic<unsigned>& sleepers)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    const clock::time_point yield_from = start + std::chrono::microseconds(50);
    const clock::time_point sleep_from = start + std::chrono::microseconds(300);
    bool yielding = false;
    for (unsigned k = 1; !ready(); ++k) {
        if (k % 64 == 0) {
            const clock::time_point now = clock::now();
            if (now > sleep_from) {
                std::unique_lock<std::mutex> guard(lock);
                sleepers.fetch_add(1);
                // With the fence in notify_sleepers: either this thread's first look at ready()
                // sees the change, or the changing thread sees this sleeper and notifies under
                // the lock (store buffering, which acquire and release alone do not exclude).
                std::atomic_thread_fence(std::memory_order_seq_cst);
                cv.wait(guard, ready);
                sleepers.fetch_sub(1);
                return;
            }
            yielding = now > yield_from;
        }
        if (yielding) {
            std::this_thread::yield();
        } else {
            cpu_relax();
        }
    }
}

// Wakes the threads asleep on cv after the state they wait for has changed.
void notify_sleepers(std::mutex& lock, std::condition_variable& cv, const std::atomic<unsigned>& sleepers)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with the one in spin_then_wait
    if (sleepers.load(std::memory_order_relaxed) == 0) return;
    const std::lock_guard<std::mutex> guard(lock);
    cv.notify_all();
}

// Ticket fields: generation (high 32 bits), run count (16), next run to take (16).
inline unsigned ticket_runs(std::uint64_t t) { return unsigned(t >> 16) & 0xFFFFu; }
inline unsigned ticket_next(std::uint64_t t) { return unsigned(t) & 0xFFFFu; }

// The ticket and the stop flag each start a cache line, apart from what is only read.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
class worker_pool {
public:
    // The calling thread works too, so the pool starts one thread fewer than its size. If a thread
    // cannot be started, the ones already running are stopped before the failure is passed on.
    explicit worker_pool(unsigned size) : size_(size)
    {
        try {
            threads_.reserve(size);
            for (unsigned k = 1; k < size; ++k) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }

    ~worker_pool() { stop(); }

    unsigned size() const { return size_; }

    // Publishes the job, takes runs until none is left, and waits for the runs taken by workers.
    void run(grid_job& job)
    {
        job_.store(&job, std::memory_order_relaxed);
        const std::uint64_t generation = (ticket_.load(std::memory_order_relaxed) >> 32) + 1;
        ticket_.store(generation << 32 | std::uint64_t(job.runs) << 16);
        notify_sleepers(lock_, wake_, worker_sleepers_);
        while (take_one()) {}
        const auto finished = [&job] { return job.done.load(std::memory_order_acquire) == job.runs; };
        if (!finished()) spin_then_wait(finished, lock_, idle_, caller_sleepers_);
    }

private:
    // Takes the next run of the published job and runs it; false when none is left. The job and
    // the run count are read before the ticket is advanced and belong to it only if the advance
    // succeeds: a job cannot finish, and a new one cannot be published, while a run is untaken.
    bool take_one()
    {
        std::uint64_t t = ticket_.load(std::memory_order_acquire);
        for (;;) {
            if (ticket_next(t) >= ticket_runs(t)) return false;
            grid_job* job = job_.load(std::memory_order_acquire);
            if (ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                run_one(*job, ticket_next(t));
                return true;
            }
        }
    }

    bool work_waiting() const
    {
        const std::uint64_t t = ticket_.load();
        return ticket_next(t) < ticket_runs(t);
    }

    void stop()
    {
        stopping_.store(true);
        {
            const std::lock_guard<std::mutex> guard(lock_);
            wake_.notify_all();
        }
        for (std::thread& t : threads_) t.join();
    }

    void work()
    {
        mark_block_thread();
        for (;;) {
            spin_then_wait([&] { return stopping_.load() || work_waiting(); }, lock_, wake_, worker_sleepers_);
            if (stopping_.load()) return;
            bool took = false;
            while (take_one()) took = true;
            if (took) notify_sleepers(lock_, idle_, caller_sleepers_);
        }
    }

    const unsigned size_;
    std::vector<std::thread> threads_;
    alignas(64) std::atomic<std::uint64_t> ticket_{0};
    std::atomic<grid_job*> job_{nullptr};
    alignas(64) std::atomic<bool> stopping_{false};
    std::atomic<unsigned> worker_sleepers_{0};
    std::atomic<unsigned> caller_sleepers_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
};

struct pool_state {
    std::mutex lock;  // one grid at a time, as on one device
    unsigned requested = 0;
    unsigned detected = 0;  // default_workers(), asked once: it reads files and makes system calls
    std::unique_ptr<worker_pool> pool;
};

// Made on first use and never destroyed: users' globals may launch kernels in their destructors.
// Its workers are never stopped at exit; they sleep, holding nothing a destructor needs.
pool_state& pool()
{
    static pool_state* const state = new pool_state;
    return *state;
}

unsigned resolved_size(pool_state& state)
{
    if (state.requested != 0) return state.requested;
    if (state.detected == 0) state.detected = default_workers();
    return state.detected;
}

bool valid_configuration(dim3 grid, dim3 block)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) return false;
    if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return false;
    if (block.x > 1024u || block.y > 1024u || block.z > 64u) return false;
    return std::uint64_t(block.x) * block.y * block.z <= 1024u;
}

// Cuts the job into runs of contiguous units, several per worker (any unit may be a whole
// kernel's worth of work), once per launch rather than once per run.
void plan_runs(grid_job& job, unsigned workers)
{
    job.runs = unsigned(std::min<std::uint64_t>({std::uint64_t(workers) * runs_per_worker, job.total, most_runs}));
    job.share = job.total / job.runs;
    job.extra = job.total % job.runs;
}

// Cuts the job into runs, then spreads them over the pool or runs them inline; true when every
// run returned.
bool run_job(grid_job& job)
{
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    const unsigned size = resolved_size(state);
    plan_runs(job, size);
    if (job.runs > 1 && (!state.pool || state.pool->size() != size)) {
        state.pool.reset();
        try {
            state.pool = std::make_unique<worker_pool>(size);
        } catch (...) {
            // No threads to be had: this grid runs on the calling thread; the next launch tries again.
        }
    }
    // A single run, or a pool that could not start, runs inline without waking anyone.
    if (job.runs <= 1 || !state.pool) {
        for (unsigned r = 0; r < job.runs; ++r) run_one(job, r);
    } else {
        state.pool->run(job);
    }
    return !job.failed.load();
}

}  // namespace

bool running_units() { return running_grid; }

cudaError_t check_grid(dim3 grid, dim3 block, std::uint64_t* threads)
{
    if (!valid_configuration(grid, block)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
    const std::uint64_t per_block = std::uint64_t(block.x) * block.y * block.z;
    const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y;
    std::uint64_t grid_blocks = 0;
    // Grids past 2^64 threads would never finish on a CPU; refuse them like any other bad size.
    if (__builtin_mul_overflow(blocks, std::uint64_t(grid.z), &grid_blocks) ||
        __builtin_mul_overflow(grid_blocks, per_block, threads)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
    return cudaSuccess;
}

bool run_units(std::uint64_t units, range_body body, void* ctx)
{
    if (units == 0) return true;
    grid_job job;
    job.range = body;
    job.ctx = ctx;
    job.total = units;
    return run_job(job);
}

cudaError_t run_launch_units(dim3 grid, dim3 block, unit_plan plan, range_body body, void* ctx)
{
    // A kernel that launches a kernel would wait for the pool it runs on.
    if (running_gpu_thread()) return refuse_launch(cudaErrorNotSupported);
    const cudaError_t failed = device_failure();
    if (failed != cudaSuccess) return failed;
    std::uint64_t threads = 0;
    const cudaError_t refused = check_grid(grid, block, &threads);
    if (refused != cudaSuccess) return refused;
    return run_units(plan(ctx, threads, worker_count()), body, ctx) ? cudaSuccess : fail_device(cudaErrorLaunchFailure);
}

cudaError_t refuse_launch(cudaError_t error)
{
    record_error(error);
    return error;
}

void set_worker_count(unsigned count)
{
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.requested = std::min(count, max_workers);
    if (count == 0) state.detected = 0;  // asked again at the next launch
}

unsigned worker_count()
{
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    return resolved_size(state);
}

}  // namespace cpudevice
}  // namespace zudediv
