// The worker: what one thread keeps to run the blocks of a plain launch (block.cpp: the order of
// the blocks and their threads) and to let those threads meet (meetings.cpp). A worker runs a run
// of blocks on a runner fiber: GPU thread after GPU thread in linear order, each until it finishes.
// When a thread reaches a meeting point, its block turns cooperative: that thread keeps the
// runner's fiber and waits, a fresh runner goes on with the next thread, and the worker resumes
// waiting threads as their meetings complete, until every thread of the block has finished.
#pragma once

#include "cooperation.h"
#include "fibers.h"
#include "internal.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zudediv {
namespace cpudevice {

/// Thrown from a meeting point to unwind a waiting thread of a block that stopped.
struct block_abandoned {};

/// One launch as its workers share it: the launch call's description, what follows from it, and
/// how far the launch has come (its failure, the blocks left for a second pass).
struct launch_state {
    explicit launch_state(const kernel_launch& d);

    const kernel_launch& launch;
    const std::uint64_t serial;  // new for every launch of the process
    unsigned per_block = 0;
    unsigned warps = 0;
    bool probing = false;  // thread 0 of each block is timed, to spread slow blocks' warps
    bool strict_barriers = false;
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

class worker {
public:
    worker();
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    /// Runs threads [thread_begin, thread_end) of blocks [first_block, last_block); throws
    /// launch_stopped when the launch has failed.
    void drive(launch_state& launch, std::uint64_t first_block, std::uint64_t last_block, unsigned thread_begin,
               unsigned thread_end);

    // Meeting points (meetings.cpp): the calling GPU thread arrives, waits until its meeting
    // completes, and gets what it gives.
    std::uint64_t meet_barrier(barrier_kind kind, int predicate);
    std::uint64_t meet_warp(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width);
    unsigned meet_active(const char* file, std::uint64_t place);

    void* dynamic_shared() const { return shared_; }
    std::size_t dynamic_shared_capacity() const { return shared_capacity_; }
    // Fails the launch this worker runs with code (a failed assert), whatever the kernel does next.
    void fail_launch(cudaError_t code)
    {
        if (launch_ != nullptr) launch_->fail({}, code);
    }
    bool in_dynamic_shared(const void* p) const
    {
        const char* const low = static_cast<const char*>(shared_);
        const char* const q = static_cast<const char*>(p);
        return low != nullptr && q >= low && q < low + shared_capacity_;
    }
    const void* kernel() const { return launch_ != nullptr ? launch_->launch.kernel : nullptr; }

    /// Ends the fibers kept from the worker's last launch; their stacks go back to the process's cache.
    void release_fibers() { fibers_.release_all(); }

private:
    static void runner_task(void* self);
    void hand_on(fiber_slot& finished);
    fiber_slot* next_runner(unsigned t);
    template <typename Work>
    void guarded(Work work);
    void run_in_order(fiber_slot* self);
    void run_lone_threads();
    void next_block();
    void finish_block();
    void abandon_block();
    void resume_waiting(thread_record& r);
    void begin_cooperation(unsigned t);
    template <typename Arrive>
    std::uint64_t meet(Arrive arrive);
    void start_runner();
    void prepare(launch_state& launch);

    fiber_reserve fibers_;
    std::uint64_t fibers_serve_ = 0;  // the launch whose runs the fibers serve
    std::size_t stack_bytes_ = 0;
    struct shared_buffer_free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, shared_buffer_free> shared_buffer_;
    std::size_t shared_capacity_ = 0;
    void* shared_ = nullptr;
    cooperation coop_;

    // The run of blocks in progress.
    launch_state* launch_ = nullptr;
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

/// The worker whose kernel runs on the calling thread; null in host code. Inline: every meeting
/// point reads it.
inline thread_local worker* driving_worker = nullptr;
inline worker* kernel_worker() { return driving_worker; }

}  // namespace cpudevice
}  // namespace zudediv
