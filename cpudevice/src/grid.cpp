// Runs kernel grids on a pool of worker threads.
//
// Library kernels are independent per GPU thread (no shared memory, barriers or atomics), so a grid
// is split by global thread index, not only by block: each worker takes a contiguous run of
// indices, so that neighbouring GPU threads, which touch neighbouring elements, share a worker and
// its cache lines, and a grid of a few blocks still uses every core.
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

// The one writer of the built-in indices that kernels read.
class grid_runner {
public:
    static void set_extents(const dim3& grid, const dim3& block)
    {
        builtin_indices::grid_extent_ = grid;
        builtin_indices::block_extent_ = block;
    }
    static void set_indices(const uint3& block, const uint3& thread)
    {
        builtin_indices::block_index_ = block;
        builtin_indices::thread_index_ = thread;
    }
};

namespace {

// Each worker's share is cut into a few runs, so that a worker that wakes late, or a core that is
// busy elsewhere, does not hold up the whole grid.
constexpr unsigned chunks_per_worker = 8;

struct grid_job {
    thread_body body = nullptr;  // runs one GPU thread; or
    range_body range = nullptr;  // runs a contiguous run of GPU threads at once
    void* ctx = nullptr;
    dim3 grid;
    dim3 block;
    std::uint64_t total;      // GPU threads in the grid
    std::uint64_t per_block;  // GPU threads in one block
    unsigned chunks;
    std::atomic<unsigned> next_chunk{0};
    std::atomic<bool> failed{false};  // a GPU thread threw: the chunks not yet started are skipped
};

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

// Runs GPU threads [begin, end) of the grid, one after another, on the calling worker. The indices
// are stepped, not divided out, per GPU thread: a division per index would cost more than many
// kernels' whole body.
void run_range(const grid_job& job, std::uint64_t begin, std::uint64_t end)
{
    if (begin >= end) return;
    grid_runner::set_extents(job.grid, job.block);
    const std::uint64_t block_linear = begin / job.per_block;
    const std::uint64_t thread_linear = begin % job.per_block;
    const std::uint64_t grid_xy = std::uint64_t(job.grid.x) * job.grid.y;
    const unsigned block_xy = job.block.x * job.block.y;
    uint3 block{unsigned(block_linear % job.grid.x), unsigned(block_linear / job.grid.x % job.grid.y),
                unsigned(block_linear / grid_xy)};
    uint3 thread{unsigned(thread_linear % job.block.x), unsigned(thread_linear / job.block.x % job.block.y),
                 unsigned(thread_linear / block_xy)};
    for (std::uint64_t g = begin; g < end; ++g) {
        grid_runner::set_indices(block, thread);
        job.body(job.ctx);
        if (advance(thread, job.block)) advance(block, job.grid);
    }
}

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
            if (job.range != nullptr) {
                job.range(job.ctx, begin, end, job.total);
            } else {
                run_range(job, begin, end);
            }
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

// Validates the launch, then spreads its GPU threads over the pool (or runs them inline).
cudaError_t run_job(grid_job& job, dim3 grid, dim3 block)
{
    job.grid = grid;
    job.block = block;
    if (!valid_configuration(grid, block)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
    job.per_block = std::uint64_t(job.block.x) * job.block.y * job.block.z;
    const std::uint64_t blocks = std::uint64_t(job.grid.x) * job.grid.y;
    std::uint64_t grid_blocks = 0;
    // Grids past 2^64 threads would never finish on a CPU; refuse them like any other bad size.
    if (__builtin_mul_overflow(blocks, std::uint64_t(job.grid.z), &grid_blocks) ||
        __builtin_mul_overflow(grid_blocks, job.per_block, &job.total)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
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
    // A single GPU thread, a one-worker pool, or a pool that could not start runs inline without
    // waking anyone.
    if (job.total == 1 || size == 1 || !state.pool) {
        run_inline(job);
    } else {
        job.chunks = unsigned(std::min<std::uint64_t>(std::uint64_t(size) * chunks_per_worker, job.total));
        state.pool->run(job);
    }
    if (job.failed.load()) {
        record_error(cudaErrorLaunchFailure);
        return cudaErrorLaunchFailure;
    }
    return cudaSuccess;
}

}  // namespace

cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx)
{
    grid_job job;
    job.body = body;
    job.ctx = ctx;
    return run_job(job, grid, block);
}

cudaError_t run_thread_ranges(dim3 grid, dim3 block, range_body body, void* ctx)
{
    grid_job job;
    job.range = body;
    job.ctx = ctx;
    return run_job(job, grid, block);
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
