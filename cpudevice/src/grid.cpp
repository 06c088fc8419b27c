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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zudediv {
namespace cpudevice {
namespace {

struct grid_job {
    thread_body body;
    void* ctx;
    dim3 grid;
    dim3 block;
    std::uint64_t total;      // GPU threads in the grid
    std::uint64_t per_block;  // GPU threads in one block
    unsigned chunks;
    std::atomic<unsigned> next_chunk{0};
};

// Runs GPU threads [begin, end) of the grid, one after another, on the calling worker.
void run_range(const grid_job& job, std::uint64_t begin, std::uint64_t end)
{
    gridDim = job.grid;
    blockDim = job.block;
    std::uint64_t block_linear = begin / job.per_block;
    std::uint64_t thread_linear = begin % job.per_block;
    const std::uint64_t grid_xy = std::uint64_t(job.grid.x) * job.grid.y;
    const unsigned block_xy = job.block.x * job.block.y;
    for (std::uint64_t g = begin; g < end; ++g) {
        blockIdx = uint3{unsigned(block_linear % job.grid.x), unsigned(block_linear / job.grid.x % job.grid.y),
                         unsigned(block_linear / grid_xy)};
        threadIdx = uint3{unsigned(thread_linear % job.block.x), unsigned(thread_linear / job.block.x % job.block.y),
                          unsigned(thread_linear / block_xy)};
        job.body(job.ctx);
        if (++thread_linear == job.per_block) {
            thread_linear = 0;
            ++block_linear;
        }
    }
}

// Takes chunks of the job until none is left.
void run_chunks(grid_job& job)
{
    const std::uint64_t share = job.total / job.chunks;
    const std::uint64_t extra = job.total % job.chunks;
    for (unsigned c = job.next_chunk.fetch_add(1); c < job.chunks; c = job.next_chunk.fetch_add(1)) {
        const std::uint64_t begin = c * share + std::min<std::uint64_t>(c, extra);
        const std::uint64_t end = begin + share + (c < extra ? 1 : 0);
        run_range(job, begin, end);
    }
}

class worker_pool {
public:
    // The calling thread works too, so the pool starts one thread fewer than its size.
    explicit worker_pool(unsigned size) : size_(size)
    {
        for (unsigned k = 1; k < size; ++k) threads_.emplace_back([this] { work(); });
    }

    ~worker_pool()
    {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    unsigned size() const { return size_; }

    void run(grid_job& job)
    {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        run_chunks(job);
        std::unique_lock<std::mutex> guard(lock_);
        // A worker may still be inside its last chunk; the job lives on this stack frame.
        idle_.wait(guard, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void work()
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stopping_ || (job_ != nullptr && generation_ != seen); });
            if (stopping_) return;
            seen = generation_;
            grid_job* job = job_;
            ++busy_;
            guard.unlock();
            run_chunks(*job);
            guard.lock();
            if (--busy_ == 0) idle_.notify_all();
        }
    }

    const unsigned size_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    grid_job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    unsigned busy_ = 0;
    bool stopping_ = false;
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
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

bool valid_configuration(dim3 grid, dim3 block)
{
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) return false;
    if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return false;
    if (block.x > 1024u || block.y > 1024u || block.z > 64u) return false;
    return std::uint64_t(block.x) * block.y * block.z <= 1024u;
}

}  // namespace

cudaError_t run_grid(dim3 grid, dim3 block, thread_body body, void* ctx)
{
    if (!valid_configuration(grid, block)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
    grid_job job;
    job.body = body;
    job.ctx = ctx;
    job.grid = grid;
    job.block = block;
    job.per_block = std::uint64_t(block.x) * block.y * block.z;
    const std::uint64_t blocks = std::uint64_t(grid.x) * grid.y;
    std::uint64_t grid_blocks = 0;
    // Grids past 2^64 threads would never finish on a CPU; refuse them like any other bad size.
    if (__builtin_mul_overflow(blocks, std::uint64_t(grid.z), &grid_blocks) ||
        __builtin_mul_overflow(grid_blocks, job.per_block, &job.total)) {
        record_error(cudaErrorInvalidConfiguration);
        return cudaErrorInvalidConfiguration;
    }
    pool_state& state = pool();
    const std::lock_guard<std::mutex> guard(state.lock);
    const unsigned size = resolved_size(state.requested);
    // A single GPU thread, or a one-worker pool, runs inline without waking anyone.
    if (job.total == 1 || size == 1) {
        job.chunks = 1;
        run_range(job, 0, job.total);
        return cudaSuccess;
    }
    if (!state.pool || state.pool->size() != size) {
        state.pool.reset();
        state.pool = std::make_unique<worker_pool>(size);
    }
    job.chunks = unsigned(std::min<std::uint64_t>(size, job.total));
    state.pool->run(job);
    return cudaSuccess;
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
