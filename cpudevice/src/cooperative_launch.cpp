// Cooperative launches: every block of the grid on a thread of its own, all at once, so that the
// grid barrier (this_grid().sync()) can join them. Within a block the threads meet at the block's
// own barrier as always; one thread of each block then waits for the other blocks on the host.
#include "cooperation.h"
#include "internal.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zudediv {
namespace cpudevice {

namespace {

// The grid barrier of one cooperative launch. It completes when every block has arrived; it
// breaks, and every block waiting at it throws, when it never can: a block finished or failed.
class grid_meeting {
public:
    explicit grid_meeting(std::uint64_t blocks) : blocks_(blocks) {}

    void arrive(const uint3& block)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (broken_) throw broken_meeting{why_};
        const std::uint64_t generation = generation_;
        ++arrived_;
        if (arrived_ + finished_ == blocks_) {
            if (finished_ != 0) {
                break_meeting("this_grid().sync() in block " + describe_index(block) +
                              " waits for blocks that have finished");
                throw broken_meeting{why_};
            }
            arrived_ = 0;
            ++generation_;
            changed_.notify_all();
            return;
        }
        changed_.wait(guard, [&] { return generation_ != generation || broken_; });
        if (generation_ == generation) throw broken_meeting{why_};
    }

    // Block finished its kernel (failed: stopped by a fault).
    void finished(bool failed)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ++finished_;
        if (failed) {
            break_meeting("this_grid().sync() cannot complete: another block of the grid failed");
        } else if (arrived_ != 0 && arrived_ + finished_ == blocks_) {
            break_meeting("this_grid().sync() waits for a block that has finished");
        }
    }

private:
    // Caller holds the lock.
    void break_meeting(std::string why)
    {
        if (broken_) return;
        broken_ = true;
        why_ = std::move(why);
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    const std::uint64_t blocks_;
    std::uint64_t arrived_ = 0;
    std::uint64_t finished_ = 0;
    std::uint64_t generation_ = 0;
    bool broken_ = false;
    std::string why_;
};

// The meeting of the cooperative grid whose block the calling thread runs; null elsewhere.
thread_local grid_meeting* current_meeting = nullptr;

// Runs block b of the grid on the calling thread as a member of meeting.
bool run_member(grid_meeting& meeting, std::uint64_t b, std::uint64_t blocks, range_body body, void* ctx)
{
    current_meeting = &meeting;
    bool ran = true;
    try {
        body(ctx, b, b + 1, blocks);
    } catch (...) {
        ran = false;
    }
    current_meeting = nullptr;
    meeting.finished(!ran);
    return ran;
}

}  // namespace

bool run_blocks_at_once(std::uint64_t blocks, range_body body, void* ctx)
{
    grid_meeting meeting(blocks);
    std::vector<std::thread> others;
    std::vector<char> ran(blocks, 1);
    bool started = true;
    try {
        others.reserve(blocks - 1);
        for (std::uint64_t b = 1; b < blocks; ++b) {
            others.emplace_back([&meeting, &ran, b, blocks, body, ctx] {
                mark_block_thread();
                ran[b] = run_member(meeting, b, blocks, body, ctx) ? 1 : 0;
            });
        }
    } catch (...) {
        // No thread for a block: the blocks started can never meet it. Block 0 is not run, and
        // counts as failed, so that they stop.
        started = false;
    }
    if (started) {
        ran[0] = run_member(meeting, 0, blocks, body, ctx) ? 1 : 0;
    } else {
        meeting.finished(true);
        ran[0] = 0;
    }
    for (std::thread& t : others) t.join();
    for (char r : ran) {
        if (r == 0) return false;
    }
    return true;
}

void grid_sync()
{
    grid_meeting* meeting = current_meeting;
    if (meeting == nullptr) {
        if (running_gpu_thread()) {
            throw broken_meeting{"this_grid().sync() in a grid not launched by cudaLaunchCooperativeKernel"};
        }
        return;  // host code: a grid of one thread
    }
    __syncthreads();
    const uint3 t = threadIdx;
    if (t.x == 0 && t.y == 0 && t.z == 0) meeting->arrive(blockIdx);
    __syncthreads();
}

bool in_cooperative_grid() { return current_meeting != nullptr; }

}  // namespace cpudevice
}  // namespace zudediv
