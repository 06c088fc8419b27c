// The meeting points of the threads of a block: a GPU thread that reaches a barrier or a warp
// intrinsic arrives at its block's cooperation (cooperation.cpp says when a meeting completes) and,
// unless that completed the meeting, waits as a suspended fiber until the worker resumes it.
#include "worker.h"

#include <cstdint>

namespace zudediv {
namespace cpudevice {

namespace {

inline unsigned linear_thread()
{
    const uint3 t = threadIdx;
    const dim3 e = blockDim;
    return t.x + e.x * (t.y + e.y * t.z);
}

}  // namespace

void worker::begin_cooperation(unsigned t)
{
    // The runner keeps its block in locals and may have run blocks that never met since it last
    // wrote them: the block that meets is the one blockIdx names, and the worker finishes it and
    // goes on after it (not after the block it saw last, which would run this one again).
    block_index_ = blockIdx;
    const dim3 grid = launch_->launch.grid;
    block_ = block_index_.x + std::uint64_t(grid.x) * (block_index_.y + std::uint64_t(grid.y) * block_index_.z);
    coop_.begin(launch_->per_block, thread_begin_, thread_end_, t, blockIdx, launch_->strict_barriers);
}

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
        // The launch has failed even if the kernel swallows what unwinds it; this thread unwinds
        // now and waits nowhere.
        coop_.unwinding(t);
        launch_->fail(broken.what);
        throw;
    }
    if (!completed) {
        if (self == nullptr) throw broken_meeting{"a thread without a fiber had to wait"};  // cannot happen
        r.slot = self;
        r.index = threadIdx;
        const bool hands_over = runner_ == self;
        if (hands_over) {
            runner_ = nullptr;  // a fresh runner goes on with the next thread
            handed_over_ = t;
        }
        // A thread the meeting released runs next, else the fresh runner, without a trip through
        // the worker.
        if (thread_record* next = coop_.next_released()) {
            running_ = next->slot;
            grid_runner::set_thread(next->index);
            self->pass_to(*next->slot);
        } else if (fiber_slot* runner = hands_over ? next_runner(t) : nullptr) {
            self->pass_to(*runner);
        } else {
            self->yield();
        }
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

// Flattened, as warp_meet is: a kernel's call of a meeting point is then one frame on its
// fiber's stack, not three.
__attribute__((flatten)) int block_barrier(barrier_kind kind, int predicate)
{
    worker* w = kernel_worker();
    if (w == nullptr) {
        // Host code: a block of one thread, whose count, and and or are its own predicate.
        return kind == barrier_kind::plain || predicate == 0 ? 0 : 1;
    }
    return int(w->meet_barrier(kind, predicate));
}

__attribute__((flatten)) std::uint64_t warp_meet(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value,
                                                 int arg, int width)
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

bool in_dynamic_shared_memory(const void* p)
{
    const worker* w = kernel_worker();
    return w != nullptr && w->in_dynamic_shared(p);
}

void* dynamic_shared_memory()
{
    worker* w = kernel_worker();
    return w == nullptr ? nullptr : w->dynamic_shared();
}

}  // namespace cpudevice
}  // namespace zudediv
