// Runs kernel grids on a pool of worker threads.
//
// A job is a count of units that the pool spreads over its workers in contiguous runs. For the
// library's grid-stride kernels, whose GPU threads are independent, the units are GPU threads: each
// worker takes a contiguous run of indices, so that neighbouring GPU threads, which touch
// neighbouring elements, share a worker and its cache lines, and a grid of a few blocks still uses
// every core. Plain launches (block.cpp) spread blocks, or the warps of blocks, the same way.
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

namespace zudediv {
namespace cpudevice {

namespace {

// Each worker's share is cut into a few runs, so that a worker that wakes late, or a core that is
// busy elsewhere, does not hold up the whole grid.
constexpr unsigned chunks_per_worker = 8;

struct grid_job {
    range_body range = nullptr;  // runs a contiguous run of units at once
    void* ctx = nullptr;
    std::uint64_t total;  // units in the job
    unsigned chunks;
    std::atomic<unsigned> next_chunk{0};
    std::atomic<bool> failed{false};  // a GPU thread threw: the chunks not yet started are skipped
};

// Takes chunks of the job until none is left. A kernel (a user's, or a body whose state cannot be
// allocated) may throw; the exception must not leave a worker thread, where it would end the
// process, nor the launching thread, while the workers still use the job. It marks the job failed.
void run_chunks(grid_job& job)
{
    const std::uint64_t share = job.total / job.chunks;
    const std::uint64_t extra = job.total % job.chunks;
    for (unsigned c = job.next_chunk.fetch_add(1); c < job.chunks && !job.failed.load(std::memory_order_relaxed);
         c = job.next_chunk.fetch_add(1)) {
        const std::uint64_t begin = c * share + std::min<std::uint64_t>(c, extra);
        const std::uint64_t end = begin + share + (c < extra ? 1 : 0);
        try {
            job.range(job.ctx, begin, end, job.total);
        } catch (...) {
            job.failed.store(true, std::memory_order_relaxed);
        }
    }
}

// Waits until ready() holds: spins for a short while (a launch often follows the last one within
// microseconds, and waking a sleeping thread costs tens of them), then sleeps on cv. `sleepers`
// counts the threads asleep, so that the side that makes ready() true knows whether to notify.
template <typename Ready>
void spin_then_wait(Ready ready, std::mutex& lock, std::condition_variable& cv, std::atomic<unsigned>& sleepers)
{
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    for (unsigned k = 0; !ready(); ++k) {
        if (k % 64 == 63 && std::chrono::steady_clock::now() > spin_until) {
            std::unique_lock<std::mutex> guard(lock);
            ++sleepers;
            cv.wait(guard, ready);
            --sleepers;
            return;
        }
        std::this_thread::yield();
    }
}

// Wakes the threads asleep on cv after the state they wait for has changed.
void notify_sleepers(std::mutex& lock, std::condition_variable& cv, const std::atomic<unsigned>& sleepers)
{
    if (sleepers.load() == 0) return;
    const std::lock_guard<std::mutex> guard(lock);
    cv.notify_all();
}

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

    // Every worker takes part in every grid (finding no chunk left is fine), and the caller waits
    // for all of them, so no worker can still hold the job once this returns.
    void run(grid_job& job)
    {
        const unsigned workers = size_ - 1;
        finished_.store(0);
        job_.store(&job);
        generation_.fetch_add(1);
        notify_sleepers(lock_, wake_, worker_sleepers_);
        run_chunks(job);
        spin_then_wait([&] { return finished_.load() == workers; }, lock_, idle_, caller_sleepers_);
    }

private:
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
        std::uint64_t seen = 0;
        for (;;) {
            spin_then_wait([&] { return stopping_.load() || generation_.load() != seen; }, lock_, wake_,
                           worker_sleepers_);
            if (stopping_.load()) return;
            seen = generation_.load();
            run_chunks(*job_.load());
            finished_.fetch_add(1);
            notify_sleepers(lock_, idle_, caller_sleepers_);
        }
    }

    const unsigned size_;
    std::vector<std::thread> threads_;
    std::atomic<grid_job*> job_{nullptr};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<unsigned> finished_{0};
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::atomic<unsigned> worker_sleepers_{0};
    std::atomic<unsigned> caller_sleepers_{0};
};

struct pool_state {
    std::mutex lock;  // one grid at a time, as on one device
    unsigned requested = 0;
    std::unique_ptr<worker_pool> pool;
};

pool_state& pool()
{
    static pool_state state;
    return state;
}

unsigned resolved_size(unsigned requested)
{
    if (requested != 0) return requested;
    // Asked once: the query is a system call, too slow to repeat on every launch.
    static const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    return hardware;
}

bool valid_configuration(dim3 grid, dim3 block)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) return false;
    if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return false;
    if (block.x > 1024u || block.y > 1024u || block.z > 64u) return false;
    return std::uint64_t(block.x) * block.y * block.z <= 1024u;
}

// Runs every chunk of the job on the calling thread.
void run_inline(grid_job& job)
{
    job.chunks = 1;
    run_chunks(job);
}

// Spreads the job's units over the pool (or runs them inline); true when every run returned.
bool run_job(grid_job& job)
{
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    const unsigned size = resolved_size(state.requested);
    if (job.total != 1 && size != 1 && (!state.pool || state.pool->size() != size)) {
        state.pool.reset();
        try {
            state.pool = std::make_unique<worker_pool>(size);
        } catch (...) {
            // No threads to be had: this grid runs on the calling thread; the next launch tries again.
        }
    }
    // A single unit, a one-worker pool, or a pool that could not start runs inline without waking
    // anyone.
    if (job.total == 1 || size == 1 || !state.pool) {
        run_inline(job);
    } else {
        job.chunks = unsigned(std::min<std::uint64_t>(std::uint64_t(size) * chunks_per_worker, job.total));
        state.pool->run(job);
    }
    return !job.failed.load();
}

}  // namespace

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

cudaError_t run_thread_ranges(dim3 grid, dim3 block, range_body body, void* ctx)
{
    std::uint64_t threads = 0;
    const cudaError_t refused = check_grid(grid, block, &threads);
    if (refused != cudaSuccess) return refused;
    if (!run_units(threads, body, ctx)) {
        record_error(cudaErrorLaunchFailure);
        keep_stream_failure(nullptr, cudaErrorLaunchFailure);
        return cudaErrorLaunchFailure;
    }
    return cudaSuccess;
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
    state.requested = count;
}

unsigned worker_count()
{
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    return resolved_size(state.requested);
}

}  // namespace cpudevice
}  // namespace zudediv
