// When the meeting points of a block complete, and what they give each thread.
#include "cooperation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zudediv {
namespace cpudevice {

namespace {

constexpr unsigned full_mask = 0xffffffffu;

const char* barrier_name(barrier_kind kind)
{
    switch (kind) {
        case barrier_kind::plain: return "__syncthreads()";
        case barrier_kind::count: return "__syncthreads_count()";
        case barrier_kind::all: return "__syncthreads_and()";
        case barrier_kind::any: return "__syncthreads_or()";
    }
    return "a barrier";
}

const char* warp_name(warp_kind kind)
{
    switch (kind) {
        case warp_kind::sync: return "__syncwarp()";
        case warp_kind::ballot: return "__ballot_sync()";
        case warp_kind::any: return "__any_sync()";
        case warp_kind::all: return "__all_sync()";
        case warp_kind::shfl: return "__shfl_sync()";
        case warp_kind::shfl_up: return "__shfl_up_sync()";
        case warp_kind::shfl_down: return "__shfl_down_sync()";
        case warp_kind::shfl_xor: return "__shfl_xor_sync()";
    }
    return "a warp intrinsic";
}

std::string hex(unsigned mask)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", mask);
    return text;
}

inline unsigned lowest(unsigned bits) { return unsigned(__builtin_ctz(bits)); }

// Throws the description of a broken rule; out of line, so that the arrivals stay short.
[[noreturn]] __attribute__((noinline, cold)) void broken(std::string what) { throw broken_meeting{std::move(what)}; }

}  // namespace

std::string describe_index(const uint3& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

cooperation::cooperation() = default;

void cooperation::begin(unsigned per_block, unsigned begin, unsigned end, unsigned first, const uint3& block,
                        bool strict)
{
    active_ = true;
    aborting_ = false;
    strict_ = strict;
    per_block_ = per_block;
    block_ = block;
    for (unsigned t = 0; t < per_block; ++t) {
        threads_[t].state = t < first    ? thread_state::finished
                            : t == first ? thread_state::running
                            : t < end    ? thread_state::not_started
                                         : thread_state::elsewhere;
    }
    for (unsigned t = 2; t < begin; ++t) threads_[t].state = thread_state::elsewhere;
    for (unsigned w = 0; w * lanes_per_warp < per_block; ++w) {
        const unsigned lanes = std::min(lanes_per_warp, per_block - w * lanes_per_warp);
        warp_state& ws = warps_[w];
        ws.present = lanes == lanes_per_warp ? full_mask : (1u << lanes) - 1u;
        const unsigned before_first = first <= w * lanes_per_warp ? 0u : first - w * lanes_per_warp;
        ws.finished = before_first >= lanes_per_warp ? ws.present : ((1u << before_first) - 1u) & ws.present;
        ws.active_waiters = 0;
        ws.groups = 0;
    }
    finished_any_ = first > 0;
    first_finished_ = 0;
    const unsigned apart = begin > 2 ? begin - 2 : 0;  // threads [2, begin) of a second pass
    elsewhere_ = apart + (per_block - end);
    finished_count_ = first - apart;
    barrier_arrived_ = 0;
    barrier_count_ = 0;
    waiting_ = 0;
    active_waiters_ = 0;
    released_count_ = 0;
    released_head_ = 0;
}

// A barrier that cannot be met as the arrival asks: the rule it breaks, thrown.
void cooperation::break_barrier(unsigned t, barrier_kind kind) const
{
    if (strict_ && finished_any_) {
        broken(where_is(t) + " reached " + barrier_name(kind) + " after thread " +
               describe_index(index_of(first_finished_)) + " of its block had finished without reaching it");
    }
    if (elsewhere_ != 0) {
        broken(where_is(t) + " reached " + barrier_name(kind) +
               ", which the CPU device cannot complete here: threads " + describe_index(index_of(0)) + " and " +
               describe_index(index_of(1)) +
               " of its block finished without meeting and took long, so its warps run on different workers");
    }
    broken(where_is(t) + " waits at " + barrier_name(kind) + " where other threads of its block wait at " +
           barrier_name(barrier_kind_));
}

// Every thread of the block that has not finished waits at the barrier (the caller, when not null,
// has just arrived and goes on at once): each gets the barrier's result and the waiters are released.
// Threads that finished count as arrived, as on a GPU, and bring no predicate.
void cooperation::complete_barrier(const thread_record* caller)
{
    const unsigned count = barrier_count_;
    const unsigned arrived = barrier_arrived_;
    std::uint64_t result = 0;
    switch (barrier_kind_) {
        case barrier_kind::plain: result = 0; break;
        case barrier_kind::count: result = count; break;
        case barrier_kind::all: result = count == arrived ? 1 : 0; break;
        case barrier_kind::any: result = count > 0 ? 1 : 0; break;
    }
    // The caller is not among the waiters; everyone else that has not finished is.
    const unsigned waiters = caller != nullptr ? arrived - 1 : arrived;
    barrier_arrived_ = 0;
    barrier_count_ = 0;
    if (caller != nullptr) threads_[caller - threads_].result = result;
    if (released_count_ + waiters > max_block_threads) compact_released();
    unsigned released = 0;
    for (unsigned k = 0; k < waiters; ++k) {
        const unsigned u = barrier_waiters_[k];
        thread_record& r = threads_[u];
        if (r.state != thread_state::waiting) continue;
        r.result = result;
        r.state = thread_state::released;
        released_[released_count_ + released++] = u;
    }
    released_count_ += released;
    waiting_ -= released;
}

// A warp intrinsic whose mask leaves out the caller's own lane, described and thrown.
void cooperation::break_mask(unsigned t, warp_kind kind, unsigned mask) const
{
    broken(where_is(t) + " calls " + warp_name(kind) + " with mask " + hex(mask) + ", which leaves out its own lane " +
           std::to_string(t % lanes_per_warp));
}

bool cooperation::arrive_active(unsigned t, const char* file, std::uint64_t place)
{
    thread_record& r = threads_[t];
    r.where = meeting::active;
    r.site_file = file;
    r.site_place = place;
    wait(t);
    ++warps_[t / lanes_per_warp].active_waiters;
    ++active_waiters_;
    settle_active(t / lanes_per_warp, &r);
    return r.state == thread_state::running;
}

void cooperation::finished(unsigned t)
{
    threads_[t].state = thread_state::finished;
    const unsigned w = t / lanes_per_warp;
    warp_state& ws = warps_[w];
    ws.finished |= 1u << (t % lanes_per_warp);
    if (!finished_any_ || t < first_finished_) first_finished_ = t;
    finished_any_ = true;
    ++finished_count_;
    if (barrier_arrived_ > 0) {
        if (strict_) {
            broken(where_is(t) + " finished while other threads of its block wait at " + barrier_name(barrier_kind_) +
                   " for it");
        }
        if (barrier_arrived_ + finished_count_ == per_block_) complete_barrier(nullptr);
    }
    // Fewer lanes take part now: a group may be complete (completing one removes it).
    for (unsigned g = ws.groups; g-- > 0;) complete_group(w, g, nullptr);
    if (ws.active_waiters != 0) settle_active(w, nullptr);
}

std::string cooperation::describe_deadlock() const
{
    for (unsigned t = 0; t < per_block_; ++t) {
        const thread_record& r = threads_[t];
        if (r.state != thread_state::waiting) continue;
        switch (r.where) {
            case meeting::barrier:
                return where_is(t) + " waits at " + barrier_name(r.barrier) +
                       ", which other threads of its block never reach";
            case meeting::warp:
                return where_is(t) + " waits at " + warp_name(r.warp) + " with mask " + hex(r.mask) +
                       ", which lanes of that mask never reach with the same mask";
            case meeting::active: return where_is(t) + " waits at __activemask() for lanes of its warp that never stop";
        }
    }
    return "threads of a block wait for each other";
}

uint3 cooperation::index_of(unsigned t) const
{
    const dim3 e = blockDim;
    return uint3{t % e.x, t / e.x % e.y, t / (e.x * e.y)};
}

std::string cooperation::where_is(unsigned t) const
{
    return "thread " + describe_index(index_of(t)) + " of block " + describe_index(block_);
}

// Completes group g of warp w if every lane its mask names that has not finished has arrived, and
// removes it.
bool cooperation::complete_group(unsigned w, unsigned g, const thread_record* caller)
{
    warp_state& ws = warps_[w];
    const warp_group group = ws.group[g];
    const unsigned members = group.mask & ws.present & ~ws.finished;
    if ((group.arrived & members) != members) return false;
    thread_record* const lanes = threads_ + w * lanes_per_warp;
    if (group.kind >= warp_kind::shfl) {
        // One pass in lane order: the first lane that reads outside the mask is the one named (the
        // results written before it go nowhere: the launch stops).
        for (unsigned pending = members; pending != 0; pending &= pending - 1) {
            const unsigned lane = lowest(pending);
            thread_record& r = lanes[lane];
            const unsigned source = shuffle_source(group.kind, lane, r.arg, r.width);
            if ((group.mask & (1u << source)) == 0) broken_source(w, group, lane, source);
            // A lane that takes no part has nothing to give: the reader keeps its own value.
            r.result = (members & (1u << source)) != 0 ? lanes[source].value : r.value;
        }
    } else {
        unsigned votes = 0;
        for (unsigned pending = members; pending != 0; pending &= pending - 1) {
            if (lanes[lowest(pending)].value != 0) votes |= 1u << lowest(pending);
        }
        std::uint64_t result = 0;
        switch (group.kind) {
            case warp_kind::ballot: result = votes; break;
            case warp_kind::any: result = votes != 0 ? 1 : 0; break;
            case warp_kind::all: result = votes == members ? 1 : 0; break;
            default: break;
        }
        for (unsigned pending = members; pending != 0; pending &= pending - 1) lanes[lowest(pending)].result = result;
    }
    ws.group[g] = ws.group[--ws.groups];
    for (unsigned pending = members; pending != 0; pending &= pending - 1) {
        finish_waiting(w * lanes_per_warp + lowest(pending), caller);
    }
    return true;
}

// A shuffle that reads a lane its mask leaves out gets a value no GPU defines: the launch stops,
// naming the first such reader, its source and the mask.
void cooperation::broken_source(unsigned w, const warp_group& group, unsigned lane, unsigned source) const
{
    broken(where_is(w * lanes_per_warp + lane) + " (lane " + std::to_string(lane) + ") reads lane " +
           std::to_string(source) + " with " + warp_name(group.kind) + " and mask " + hex(group.mask) +
           ", which leaves that lane out");
}

// Resolves the __activemask calls of warp w (callers check it has some) once every lane that has
// not finished waits at a meeting point: the lanes at each place in the source get the mask of
// those lanes.
void cooperation::settle_active(unsigned w, const thread_record* caller)
{
    warp_state& ws = warps_[w];
    thread_record* const lanes = threads_ + w * lanes_per_warp;
    const unsigned live = ws.present & ~ws.finished;
    unsigned unresolved = 0;
    for (unsigned pending = live; pending != 0; pending &= pending - 1) {
        const thread_record& r = lanes[lowest(pending)];
        if (r.state != thread_state::waiting) return;
        if (r.where == meeting::active) unresolved |= 1u << lowest(pending);
    }
    while (unresolved != 0) {
        const thread_record& first = lanes[lowest(unresolved)];
        unsigned group = 0;
        for (unsigned pending = unresolved; pending != 0; pending &= pending - 1) {
            const thread_record& r = lanes[lowest(pending)];
            if (r.site_place == first.site_place && std::strcmp(r.site_file, first.site_file) == 0) {
                group |= 1u << lowest(pending);
            }
        }
        unresolved &= ~group;
        for (unsigned pending = group; pending != 0; pending &= pending - 1) {
            lanes[lowest(pending)].result = group;
            --ws.active_waiters;
            --active_waiters_;
            finish_waiting(w * lanes_per_warp + lowest(pending), caller);
        }
    }
}

}  // namespace cpudevice
}  // namespace zudediv
