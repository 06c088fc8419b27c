// How the CPU device runs the library's grid-stride kernels many GPU threads at a time. The
// launch's work is cut here into pieces worth a worker each (runs of consecutive threads, or of
// elements where a body allows), and each piece runs with the thread and element loops exchanged;
// the CPU device only validates the launch and spreads the pieces over its pool. Host only, for
// zudediv/launch.h.
#pragma once

#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/grid_stride_runs.h is internal: include zudediv/launch.h"
#endif

#include "zudediv/cpudevice/grid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace zudediv {
namespace detail {

// Whether a body's begin() and end() must run for threads that own no element.
template <typename Body, typename = void>
struct ends_idle_threads : std::true_type {
};
template <typename Body>
struct ends_idle_threads<Body, std::void_t<decltype(Body::end_without_elements)>>
    : std::integral_constant<bool, Body::end_without_elements> {
};

// GPU threads whose states one worker steps together: enough for a whole row of the library's
// launches (at most 12800 threads for the reductions) to be one piece of memory, few enough that
// the states stay in the core's second-level cache.
constexpr long long grid_stride_batch = 16384;

template <typename Body, typename = void>
struct body_grain : std::integral_constant<long long, 16384> {
};
template <typename Body>
struct body_grain<Body, std::void_t<decltype(Body::grain)>> : std::integral_constant<long long, Body::grain> {
};

template <typename Body, typename = void>
struct independent_elements : std::false_type {
};
template <typename Body>
struct independent_elements<Body, std::void_t<decltype(Body::independent_elements)>>
    : std::integral_constant<bool, Body::independent_elements> {
};

template <typename Body, typename = void>
struct has_element_address : std::false_type {
};
template <typename Body>
struct has_element_address<Body, std::void_t<decltype(std::declval<const Body&>().element_address(0LL))>>
    : std::true_type {
};

template <typename Body, typename = void>
struct writes_elements : std::false_type {
};
template <typename Body>
struct writes_elements<Body, std::void_t<decltype(Body::writes_elements)>>
    : std::integral_constant<bool, Body::writes_elements> {
};

// How far ahead of the row being stepped a run fetches: each row of a run is a piece of memory
// far from the last, which the hardware prefetcher does not see coming. At most this many rows,
// and about this many bytes, so that the rows fetched stay in the core's second-level cache.
constexpr long long rows_fetched_ahead = 8;
constexpr long long bytes_fetched_ahead = 256 * 1024;

// Asks for the memory of elements j .. j + count - 1 to be brought into the cache, where the body
// says where they lie (consecutive elements, consecutive addresses).
template <typename Body>
ZUDEDIV_FORCEINLINE void fetch_ahead(const Body& body, long long j, long long count)
{
    if constexpr (has_element_address<Body>::value) {
        const char* p = static_cast<const char*>(body.element_address(j));
        const char* end = static_cast<const char*>(body.element_address(j + count));
        if constexpr (writes_elements<Body>::value) {
            for (; p < end; p += 64) __builtin_prefetch(p, 1);  // to be written: fetched to own
        } else {
            for (; p < end; p += 64) __builtin_prefetch(p, 0, 2);  // to the second-level cache: rows ahead
        }
    } else {
        (void)body;
        (void)j;
        (void)count;
    }
}

// Rows fetched ahead for rows of count elements from element j on: at least one, at most
// rows_fetched_ahead, about bytes_fetched_ahead in all.
template <typename Body>
long long rows_to_fetch_ahead(const Body& body, long long j, long long count)
{
    if constexpr (has_element_address<Body>::value) {
        const long long bytes = static_cast<const char*>(body.element_address(j + count)) -
                                static_cast<const char*>(body.element_address(j));
        const long long rows = bytes > 0 ? bytes_fetched_ahead / bytes : rows_fetched_ahead;
        return rows < 1 ? 1 : (rows > rows_fetched_ahead ? rows_fetched_ahead : rows);
    } else {
        (void)body;
        (void)j;
        (void)count;
        return rows_fetched_ahead;
    }
}

template <typename Body, typename = void>
struct has_begin_run : std::false_type {
};
template <typename Body>
struct has_begin_run<Body, std::void_t<decltype(std::declval<const Body&>().begin_run(
                               0LL, 0LL, static_cast<typename Body::state*>(nullptr)))>> : std::true_type {
};

template <typename Body, typename = void>
struct has_step_run : std::false_type {
};
template <typename Body>
struct has_step_run<Body, std::void_t<decltype(std::declval<const Body&>().step_run(
                              static_cast<typename Body::state*>(nullptr), 0LL, 0LL))>> : std::true_type {
};

// Optional: `void step_rows(state* states, long long j, long long count, long long rows, long long
// stride) const` steps count consecutive threads' states over `rows` full rows from element j
// (row r at j + r * stride), each lane's chain in row order, as step_run row after row would.
template <typename Body, typename = void>
struct has_step_rows : std::false_type {
};
template <typename Body>
struct has_step_rows<Body, std::void_t<decltype(std::declval<const Body&>().step_rows(
                               static_cast<typename Body::state*>(nullptr), 0LL, 0LL, 0LL, 0LL))>> : std::true_type {
};

// Threads in a row piece that a tile leaves to the hardware prefetchers: a page of floats.
constexpr long long shortest_streamed_row = 1024;

// Rows a tile of step_rows takes: the rows are read side by side, so few enough that the hardware
// prefetchers follow each of them.
constexpr long long rows_per_tile = 8;

// The states of the batches of one run. Small trivial states are kept by the thread from one run
// to the next: a reduction over few elements would otherwise spend more allocating and zeroing
// them than on its elements. Others, and larger ones (the exact sums' accumulators, so that no
// worker holds them between launches), live for the run, as does the room of a run that starts
// while the thread's kept room is in use (one nested in another run's body).
template <typename Body>
class batch_states {
    using state = typename Body::state;

public:
    explicit batch_states(long long most)
    {
        const std::size_t wanted = std::size_t(most > 0 ? most : 0);
        room& kept = thread_room();
        if (wanted * sizeof(state) <= kept_bytes && !kept.busy) {
            if (kept.capacity < wanted) {
                kept.states.reset(new state[wanted]);
                kept.capacity = wanted;
            }
            kept.busy = true;
            kept_ = &kept;
        }
    }
    ~batch_states()
    {
        if (kept_ != nullptr) kept_->busy = false;
    }
    batch_states(const batch_states&) = delete;
    batch_states& operator=(const batch_states&) = delete;

    // The states of threads first .. first + count - 1 (count at most the constructor's).
    state* begin(const Body& body, long long first, long long count)
    {
        if (kept_ != nullptr) {
            state* const out = kept_->states.get();
            if constexpr (has_begin_run<Body>::value) {
                body.begin_run(first, count, out);
            } else {
                for (long long t = 0; t < count; ++t) out[t] = body.begin(first + t);
            }
            return out;
        }
        own_.clear();
        if constexpr (has_begin_run<Body>::value) {
            own_.resize(std::size_t(count));
            body.begin_run(first, count, own_.data());
        } else {
            own_.reserve(std::size_t(count));
            for (long long t = 0; t < count; ++t) own_.push_back(body.begin(first + t));
        }
        return own_.data();
    }
    // Room for the constructor's count of states whose values do not matter (a body whose states
    // carry nothing): the kept room as it is, or the run's own.
    state* scratch(long long count)
    {
        if (kept_ != nullptr) return kept_->states.get();
        own_.resize(std::size_t(count));
        return own_.data();
    }

private:
    static constexpr bool keepable = std::is_trivially_default_constructible<state>::value &&
                                     std::is_trivially_copy_assignable<state>::value &&
                                     std::is_trivially_destructible<state>::value;
    static constexpr std::size_t kept_bytes = keepable ? 64 * 1024 : 0;
    struct room {
        std::unique_ptr<state[]> states;
        std::size_t capacity = 0;
        bool busy = false;
    };
    static room& thread_room()
    {
        thread_local room kept;
        return kept;
    }
    room* kept_ = nullptr;
    std::vector<state> own_;
};

// Optional: `void end_run(long long first, long long count, state* states) const`, the end() of
// threads first .. first + count - 1 at once.
template <typename Body, typename = void>
struct has_end_run : std::false_type {
};
template <typename Body>
struct has_end_run<Body, std::void_t<decltype(std::declval<const Body&>().end_run(
                             0LL, 0LL, static_cast<typename Body::state*>(nullptr)))>> : std::true_type {
};

template <typename Body>
void end_states(const Body& body, long long first, long long count, typename Body::state* states)
{
    if constexpr (has_end_run<Body>::value) {
        body.end_run(first, count, states);
    } else {
        for (long long t = 0; t < count; ++t) body.end(first + t, states[t]);
    }
}

// One element for each of count consecutive threads, at elements j .. j + count - 1.
template <typename Body>
void step_states(const Body& body, typename Body::state* states, long long j, long long count)
{
    if constexpr (has_step_run<Body>::value) {
        body.step_run(states, j, count);
    } else {
        for (long long t = 0; t < count; ++t) body.step(states[t], j + t);
    }
}

// Runs the GPU threads [first, last) of a one-dimensional grid of total threads through the body
// with the thread and element loops exchanged. Only threads that own an element (i < n) hold a
// state, a batch of them at a time, and step row by row: the elements of one row, one per thread,
// are consecutive. The others run their begin and end one by one, and only where the body says
// these do something.
// A one-dimensional grid holds fewer than 2^41 threads, so indices fit in 64-bit signed integers.
template <typename Body>
void run_grid_stride_range(const Body& body, long long first, long long last, long long stride)
{
    const long long n = body.count();
    const long long owners_end = last < n ? last : n;
    const long long owners = owners_end > first ? owners_end - first : 0;
    batch_states<Body> states(owners < grid_stride_batch ? owners : grid_stride_batch);
    for (long long batch = first; batch < owners_end; batch += grid_stride_batch) {
        const long long count = owners_end - batch < grid_stride_batch ? owners_end - batch : grid_stride_batch;
        typename Body::state* const own = states.begin(body, batch, count);  // one per thread of the batch
        const long long rows_ahead = rows_to_fetch_ahead(body, batch, count);
        // Rows of a run that spans the whole grid lie end to end: the hardware fetches those. A tile
        // reads its rows side by side, which the hardware follows too unless each row's piece is
        // short (under a page: the prefetchers stop at page ends).
        const bool fetch = count < stride;
        const bool fetch_tiles = fetch && count < shortest_streamed_row;
        long long base = batch;
        if constexpr (has_step_rows<Body>::value) {
            // The full rows, a tile at a time, each lane's state kept in a register across the tile.
            const long long full = base + count <= n ? (n - base - count) / stride + 1 : 0;
            for (long long r = 0; r < full; r += rows_per_tile) {
                const long long rows = full - r < rows_per_tile ? full - r : rows_per_tile;
                for (long long k = 0; fetch_tiles && k < rows; ++k) {
                    const long long ahead = base + (k + rows_ahead) * stride;
                    if (ahead < n) fetch_ahead(body, ahead, n - ahead < count ? n - ahead : count);
                }
                body.step_rows(own, base, count, rows, stride);
                base += rows * stride;
            }
        }
        for (; base < n; base += stride) {
            const long long ahead = base + rows_ahead * stride;
            if (fetch && ahead < n) fetch_ahead(body, ahead, n - ahead < count ? n - ahead : count);
            step_states(body, own, base, n - base < count ? n - base : count);
        }
        end_states(body, batch, count, own);
    }
}

// Runs the elements [first, last) of a body whose elements are independent, in order: each piece
// up to the end of a row (or a batch) is one step_states call for consecutive threads.
template <typename Body>
void run_element_range(const Body& body, long long first, long long last, long long stride)
{
    batch_states<Body> room(grid_stride_batch);
    typename Body::state* const states = room.scratch(grid_stride_batch);  // they carry nothing
    for (long long j = first; j < last;) {
        const long long row_end = j - j % stride + stride;
        long long piece = (row_end < last ? row_end : last) - j;
        if (piece > grid_stride_batch) piece = grid_stride_batch;
        step_states(body, states, j, piece);
        j += piece;
    }
}

template <typename Body, typename = void>
struct any_order : std::false_type {
};
template <typename Body>
struct any_order<Body, std::void_t<decltype(Body::any_order)>> : std::integral_constant<bool, Body::any_order> {
};

// Runs per worker: several, so that a worker that wakes late or a core that is busy elsewhere
// does not hold up the launch (measured on a loaded machine: 8 beats 2 and 4).
constexpr long long runs_per_worker = 8;
// A run of a grid-stride launch whose threads own several elements each walks the buffer in rows
// of its own threads, far apart: rows shorter than this (in threads, 4 bytes an element) make
// fetching ahead cost more than it saves.
constexpr long long shortest_row = 64;
// Threads that own no element but still run (a reduction storing its zero) cost a few
// nanoseconds each: this many make a run.
constexpr long long idle_threads_per_run = 1LL << 16;
constexpr long long idle_slots_per_run = 1LL << 12;
// Runs of each kind at most, so that both fit the pool's count of runs.
constexpr long long most_runs = 0x7FFF;

// The pieces of one launch: `busy` runs split [0, busy_end) (threads that own elements, or the
// elements themselves), then `idle` runs split the threads [idle_begin, threads).
struct grid_stride_plan {
    long long threads = 0;
    long long busy = 0;
    long long busy_end = 0;
    long long idle = 0;
    long long idle_begin = 0;
};

// [begin, end) of run r of the `runs` that split [first, last) as evenly as they can.
inline void split_bounds(long long first, long long last, long long runs, long long r, long long& begin, long long& end)
{
    const long long share = (last - first) / runs;
    const long long extra = (last - first) % runs;
    begin = first + r * share + (r < extra ? r : extra);
    end = begin + share + (r < extra ? 1 : 0);
}

// Cuts a launch of `threads` GPU threads over n elements into runs for `workers` workers.
// - Bodies whose elements are independent, or whose slots are only merged, split the elements:
//   each run one contiguous piece of memory (and, merged, one slot of its own: the run's index).
// - Others split the threads that own elements into runs of consecutive threads, each worth
//   `grain` elements and, where threads own several elements, with rows long enough to stream.
//   For work bound by memory (a grain of thousands of elements) longer rows read faster: a few
//   workers take one run each (one worker: whole rows, the memory end to end), many take several
//   each, to balance load from elsewhere on the machine (measured: at 2 workers one run each
//   reads 1.3 to 1.5 times faster than 2 to 8; at 15, 8 is as fast as 1). Work bound by
//   computing balances.
// - The threads that own no element, where the body must still end them, come last.
inline grid_stride_plan plan_grid_stride(long long threads, long long n, long long grain, bool by_elements,
                                         bool merged_slots, bool idle_threads_run, long long workers)
{
    grid_stride_plan plan;
    plan.threads = threads;
    if (n <= 0) {
        plan.idle_begin = 0;
    } else if (by_elements || merged_slots) {
        long long runs = std::min(workers * runs_per_worker, n / std::max(grain, 1LL));
        if (merged_slots) runs = std::min(runs, threads);
        plan.busy = std::max(std::min(runs, most_runs), 1LL);
        plan.busy_end = n;
        plan.idle_begin = merged_slots ? plan.busy : threads;
    } else {
        const long long owners = std::min(threads, n);
        const bool long_rows = n > threads && grain >= 4096 && workers <= 4;
        long long runs = workers * (long_rows ? 1 : runs_per_worker);
        runs = std::min(runs, n / std::max(grain, 1LL));
        if (n > threads) runs = std::min(runs, owners / shortest_row);
        plan.busy = std::min(std::max(std::min(runs, owners), 1LL), most_runs);
        plan.busy_end = owners;
        plan.idle_begin = owners;
    }
    if (idle_threads_run && threads > plan.idle_begin) {
        // A merged slot is a whole sum (tens of bytes, not one float): fewer make a run.
        const long long per_run = merged_slots ? idle_slots_per_run : idle_threads_per_run;
        const long long idle = (threads - plan.idle_begin + per_run - 1) / per_run;
        plan.idle = std::min({idle, workers * runs_per_worker, most_runs});
        // The pool gives each run one unit while there are no more than runs_per_worker a worker:
        // merged slots' element runs make room for the idle ones rather than double up with them.
        if (merged_slots && plan.busy + plan.idle > workers * runs_per_worker) {
            plan.busy = std::max(workers * runs_per_worker - plan.idle, 1LL);
            plan.idle_begin = plan.busy;
        }
    }
    return plan;
}

// Threads a run of the thread runs starts at a multiple of: 16 lanes, a tile's width and, for
// four-byte elements, one cache line.
constexpr long long run_alignment = 16;

inline long long round_to_lanes(long long thread)
{
    return (thread + run_alignment - 1) / run_alignment * run_alignment;
}

// Folds the elements [first, last) into one state, in any order, and stores it in slot `slot`.
template <typename Body>
void run_merged_range(const Body& body, long long slot, long long first, long long last)
{
    typename Body::state sum = body.begin(slot);
    body.fold(sum, first, last);
    body.end(slot, sum);
}

// Runs the threads [first, last) that own no element, one by one.
template <typename Body>
void run_idle_threads(const Body& body, long long first, long long last)
{
    for (long long i = first; i < last; ++i) {
        typename Body::state idle = body.begin(i);
        body.end(i, idle);
    }
}

// One launch of a grid-stride body on the CPU device: the body, the plan, and the two callbacks
// the CPU device calls to plan and to run pieces.
template <typename Body>
struct grid_stride_launch {
    Body body;
    grid_stride_plan plan;

    static constexpr bool by_elements = independent_elements<Body>::value;
    static constexpr bool merged = any_order<Body>::value && !by_elements;

    static unsigned long long plan_units(void* ctx, unsigned long long threads, unsigned workers)
    {
        grid_stride_launch& self = *static_cast<grid_stride_launch*>(ctx);
        self.plan = plan_grid_stride(static_cast<long long>(threads), self.body.count(), body_grain<Body>::value,
                                     by_elements, merged, !by_elements && (merged || ends_idle_threads<Body>::value),
                                     static_cast<long long>(workers));
        return static_cast<unsigned long long>(self.plan.busy + self.plan.idle);
    }

    static void run_units(void* ctx, unsigned long long first, unsigned long long last, unsigned long long)
    {
        const grid_stride_launch& self = *static_cast<const grid_stride_launch*>(ctx);
        // A copy of its own: the launching thread's stack, where the body was built, shares cache
        // lines with the job's counters that every worker writes (measured: up to a fifth of a
        // reduction's time).
        const Body body = self.body;
        const grid_stride_plan& plan = self.plan;
        for (long long u = static_cast<long long>(first); u < static_cast<long long>(last); ++u) {
            long long begin = 0, end = 0;
            if (u < plan.busy) {
                split_bounds(0, plan.busy_end, plan.busy, u, begin, end);
                if constexpr (by_elements) {
                    run_element_range(body, begin, end, plan.threads);
                } else if constexpr (merged) {
                    run_merged_range(body, u, begin, end);
                } else {
                    // Runs of threads start at whole vectors of lanes, so that every row piece is
                    // whole cache lines and whole tiles (the last run takes what is left).
                    const long long aligned_begin = u == 0 ? 0 : std::min(round_to_lanes(begin), plan.busy_end);
                    const long long aligned_end =
                        u + 1 == plan.busy ? plan.busy_end : std::min(round_to_lanes(end), plan.busy_end);
                    run_grid_stride_range(body, aligned_begin, aligned_end, plan.threads);
                }
            } else {
                split_bounds(plan.idle_begin, plan.threads, plan.idle, u - plan.busy, begin, end);
                run_idle_threads(body, begin, end);
            }
        }
    }
};

}  // namespace detail
}  // namespace zudediv
