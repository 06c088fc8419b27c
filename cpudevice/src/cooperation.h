// The meeting points of one block on the CPU device: which threads wait where, when a barrier or
// a warp intrinsic completes and what it gives each thread, and why a meeting can never complete.
// No fibers here: the worker (block.cpp) suspends and resumes threads as this tells it.
#pragma once

#include "zudediv/cpudevice/runtime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <algorithm>

namespace zudediv {
namespace cpudevice {

class fiber_slot;

constexpr unsigned lanes_per_warp = 32;
constexpr unsigned max_block_threads = 1024;

/// Thrown where a meeting point cannot complete, and by a thread that finishes while others wait
/// for it at a barrier; it stops the launch with its description.
struct broken_meeting {
    std::string what;
};

enum class thread_state : unsigned char { not_started, running, waiting, released, finished, elsewhere };
enum class meeting : unsigned char { barrier, warp, active };

/// One GPU thread of a block that meets: one cache line, so that an arrival and a release each
/// touch one line of the thread's record. A shuffle's lane argument and width count only modulo
/// 32 (shuffle_source), so they are kept so.
struct alignas(64) thread_record {
    fiber_slot* slot = nullptr;  // the fiber it waits on
    std::uint64_t result = 0;    // what the meeting gives it, once complete
    std::uint64_t value = 0;
    const char* site_file = nullptr;  // where an __activemask call stands in the source
    uint3 index{0, 0, 0};
    unsigned mask = 0;
    std::uint64_t site_place = 0;  // its line
    thread_state state = thread_state::not_started;
    meeting where = meeting::barrier;
    barrier_kind barrier = barrier_kind::plain;
    warp_kind warp = warp_kind::sync;
    unsigned char bytes = 0;
    unsigned char arg = 0;    // modulo 32
    unsigned char width = 0;  // modulo 32
};
static_assert(sizeof(thread_record) == 64, "a thread's record is one cache line");

/// The source lane of a shuffle, as the GPU's shuffle instruction computes it from the lane, the
/// 5-bit argument and the width (for a power-of-two width: within the caller's group of width
/// lanes, as CUDA documents; other widths, which CUDA leaves undefined, give what the instruction
/// gives); the caller's own lane where the source would leave the group.
inline unsigned shuffle_source(warp_kind kind, unsigned lane, int arg, int width)
{
    const int b = int(unsigned(arg) & 31u);
    const int segment = int(unsigned(lanes_per_warp - unsigned(width)) & 31u);
    const int clamp = kind == warp_kind::shfl_up ? 0 : 31;
    const int me = int(lane);
    const int max_lane = (me & segment) | (clamp & ~segment);
    switch (kind) {
        case warp_kind::shfl_up: {
            const int source = me - b;
            return source >= max_lane ? unsigned(source) : lane;
        }
        case warp_kind::shfl_down: {
            const int source = me + b;
            return source <= max_lane ? unsigned(source) : lane;
        }
        case warp_kind::shfl_xor: {
            const int source = me ^ b;
            return source <= max_lane ? unsigned(source) : lane;
        }
        default: {
            const int source = (me & segment) | (b & ~segment);
            return source <= max_lane ? unsigned(source) : lane;
        }
    }
}

/// "(x, y, z)".
std::string describe_index(const uint3& v);

/// The meeting state of the block a worker runs, from the first meeting point one of its threads
/// reaches until the block ends. Arrivals return true when the arriving thread may go on at once
/// (it completed its meeting); otherwise it waits until released.
class cooperation {
public:
    cooperation();

    bool active() const { return active_; }
    /// Where active() is kept, for a loop that must not hold the whole object in registers.
    const bool* active_flag() const { return &active_; }
    bool aborting() const { return aborting_; }
    void reset() { active_ = false; }

    /// Thread `first` is the first to meet; this worker runs threads [begin, end) of the block.
    /// Threads [begin, first) have finished, and so have threads 0 and 1 when begin > 0 (a second
    /// pass, whose other threads, like those from `end` on, run on other workers). `strict`: a thread
    /// that finishes before a barrier the others reach breaks the rule, instead of counting as
    /// arrived there.
    void begin(unsigned per_block, unsigned begin, unsigned end, unsigned first, const uint3& block, bool strict);

    thread_record& record(unsigned t) { return threads_[t]; }
    unsigned waiting() const { return waiting_; }

    /// Inline: every thread of a block that meets arrives at each of its barriers. The rules are
    /// checked with one test; a broken one is described out of line.
    bool arrive_barrier(unsigned t, barrier_kind kind, int predicate)
    {
        if ((strict_ && finished_any_) || elsewhere_ != 0 || (barrier_arrived_ > 0 && kind != barrier_kind_)) {
            break_barrier(t, kind);
        }
        barrier_kind_ = kind;
        if (predicate != 0) ++barrier_count_;
        thread_record& r = threads_[t];
        r.where = meeting::barrier;
        r.barrier = kind;
        if (barrier_arrived_ + 1 + finished_count_ < per_block_) {
            barrier_waiters_[barrier_arrived_++] = t;
            wait(t);
            if (active_waiters_ != 0 && warps_[t / lanes_per_warp].active_waiters != 0) {
                settle_active(t / lanes_per_warp, nullptr);
            }
            return false;
        }
        ++barrier_arrived_;
        complete_barrier(&r);
        return true;
    }
    /// Inline, as arrive_barrier: every lane of a warp that meets arrives at each intrinsic.
    bool arrive_warp(unsigned t, warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width)
    {
        const unsigned lane = t % lanes_per_warp;
        if ((mask & (1u << lane)) == 0) break_mask(t, kind, mask);
        thread_record& r = threads_[t];
        r.where = meeting::warp;
        r.warp = kind;
        r.bytes = static_cast<unsigned char>(bytes);
        r.mask = mask;
        r.value = value;
        r.arg = static_cast<unsigned char>(unsigned(arg) & 31u);
        r.width = static_cast<unsigned char>(unsigned(width) & 31u);
        wait(t);
        const unsigned w = t / lanes_per_warp;
        warp_state& ws = warps_[w];
        unsigned g = 0;
        while (g < ws.groups && !(ws.group[g].mask == mask && ws.group[g].kind == kind && ws.group[g].bytes == bytes)) {
            ++g;
        }
        if (g == ws.groups) ws.group[ws.groups++] = warp_group{mask, 0, kind, static_cast<unsigned char>(bytes)};
        ws.group[g].arrived |= 1u << lane;
        const unsigned members = mask & ws.present & ~ws.finished;
        if ((ws.group[g].arrived & members) == members) complete_group(w, g, &r);
        if (ws.active_waiters != 0) settle_active(w, &r);
        return r.state == thread_state::running;
    }
    bool arrive_active(unsigned t, const char* file, std::uint64_t place);

    /// Thread t's arrival broke a rule: it unwinds instead of waiting.
    void unwinding(unsigned t)
    {
        if (threads_[t].state != thread_state::waiting) return;
        threads_[t].state = thread_state::running;
        --waiting_;
    }

    /// Thread t finished its kernel: a barrier and groups it no longer takes part in may complete.
    void finished(unsigned t);

    /// The next released thread, now running, or null.
    thread_record* next_released()
    {
        while (released_head_ < released_count_) {
            thread_record& r = threads_[released_[released_head_++]];
            if (r.state == thread_state::released) {
                r.state = thread_state::running;
                return &r;
            }
        }
        released_count_ = 0;
        released_head_ = 0;
        return nullptr;
    }

    /// Unwinds every thread that waits or was released: resume(record) switches to it, and it
    /// throws from its meeting point, because aborting() is true meanwhile.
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

    /// Why the waiting threads can never go on.
    std::string describe_deadlock() const;

private:
    // Lanes of a warp waiting at the same intrinsic with the same mask.
    struct warp_group {
        unsigned mask;
        unsigned arrived;
        warp_kind kind;
        unsigned char bytes;
    };
    struct warp_state {
        unsigned present;   // lanes that exist (the last warp of a block may be partial)
        unsigned finished;  // lanes that finished
        unsigned active_waiters;
        unsigned groups;  // live entries of group
        warp_group group[lanes_per_warp];
    };

    uint3 index_of(unsigned t) const;
    std::string where_is(unsigned t) const;
    [[noreturn]] void break_barrier(unsigned t, barrier_kind kind) const;
    [[noreturn]] void break_mask(unsigned t, warp_kind kind, unsigned mask) const;
    void wait(unsigned t)
    {
        threads_[t].state = thread_state::waiting;
        ++waiting_;
    }
    void release(unsigned t)
    {
        thread_record& r = threads_[t];
        if (r.state != thread_state::waiting) return;
        r.state = thread_state::released;
        --waiting_;
        if (released_count_ == max_block_threads) compact_released();
        released_[released_count_++] = t;
    }
    // Taken entries before the head make room: the entries from the head on name each thread at
    // most once.
    void compact_released()
    {
        std::copy(released_ + released_head_, released_ + released_count_, released_);
        released_count_ -= released_head_;
        released_head_ = 0;
    }
    void complete_barrier(const thread_record* caller);
    // The caller (null when a finishing thread completes the group) goes on at once; the others of
    // the group are released.
    void finish_waiting(unsigned t, const thread_record* caller)
    {
        thread_record& r = threads_[t];
        if (&r == caller) {
            r.state = thread_state::running;
            --waiting_;
        } else {
            release(t);
        }
    }
    bool complete_group(unsigned w, unsigned g, const thread_record* caller);
    [[noreturn]] void broken_source(unsigned w, const warp_group& group, unsigned lane, unsigned source) const;
    void settle_active(unsigned w, const thread_record* caller);

    thread_record threads_[max_block_threads];  // first: each is aligned to a cache line
    bool active_ = false;
    bool aborting_ = false;
    unsigned per_block_ = 0;
    uint3 block_{0, 0, 0};
    warp_state warps_[max_block_threads / lanes_per_warp] = {};
    bool strict_ = false;
    bool finished_any_ = false;
    unsigned first_finished_ = 0;
    unsigned finished_count_ = 0;
    unsigned elsewhere_ = 0;  // threads of the block other workers run
    unsigned barrier_arrived_ = 0;
    unsigned barrier_count_ = 0;
    barrier_kind barrier_kind_ = barrier_kind::plain;
    unsigned waiting_ = 0;
    unsigned active_waiters_ = 0;  // threads of the block waiting at __activemask, in all warps
    // Threads waiting at the barrier, in the order they arrived: the barrier releases them in one pass.
    unsigned barrier_waiters_[max_block_threads] = {};
    // Released threads not yet resumed, oldest first. A thread is released only while it waits,
    // and waits again only after it was taken from here, so each thread is here at most once
    // among the entries from the head on; the queue starts again whenever it runs empty.
    unsigned released_[max_block_threads] = {};
    unsigned released_count_ = 0;
    unsigned released_head_ = 0;
};

}  // namespace cpudevice
}  // namespace zudediv
