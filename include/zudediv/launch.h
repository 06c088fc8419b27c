// The one way zudediv launches a kernel, portable across both backends: a triple-chevron launch
// under nvcc, cudaLaunchKernel from a host compiler's file of a CUDA program, the CPU device's
// worker pool otherwise. Users may launch their own kernels with it too, with dynamic shared memory
// and a stream where they need them.
#pragma once

#include "zudediv/platform.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#if !defined(__CUDACC__)
#include <tuple>  // the host compiler's paths hold the converted parameters in a tuple
#endif
#if defined(ZUDEDIV_CPU_DEVICE)
#include <vector>

#include "zudediv/cpudevice/grid.h"
#endif

namespace zudediv {

namespace detail {
// A null kernel is refused as the runtime refuses a launch of no function, recording
// cudaErrorInvalidDeviceFunction as the last error, instead of being called.
inline void refuse_null_kernel(dim3 grid, dim3 block)
{
#if defined(ZUDEDIV_CPU_DEVICE)
    (void)grid;
    (void)block;
    cpudevice::refuse_launch(cudaErrorInvalidDeviceFunction);
#else
    cudaLaunchKernel(static_cast<const void*>(nullptr), grid, block, nullptr, 0, nullptr);
#endif
}
}  // namespace detail

/// What a launch may ask for besides its grid, as the third and fourth terms of a triple-chevron
/// launch: bytes of dynamic shared memory (what ZUDEDIV_DYNAMIC_SHARED declares) and a stream (null:
/// the default stream).
struct launch_options {
    std::size_t shared_bytes = 0;
    cudaStream_t stream = nullptr;
};

/// Launches kernel over grid x block with options (dynamic shared memory, stream), as
/// kernel<<<grid, block, options.shared_bytes, options.stream>>>(args...) does. Each argument is
/// converted to the kernel's parameter type, and every GPU thread gets its own copy. A launch the
/// runtime refuses records its error as the last error and runs nothing: a bad configuration
/// (cudaErrorInvalidConfiguration), more dynamic shared memory than a block may have
/// (cudaErrorInvalidValue), a stream that is not live (cudaErrorInvalidResourceHandle), a null
/// kernel (cudaErrorInvalidDeviceFunction). On the CPU device the launch returns when the grid has
/// finished; a GPU thread that throws, or a barrier or warp intrinsic that not every thread it names
/// reaches, stops the grid as a fault would (waiting threads are unwound, threads not yet started
/// are skipped), records cudaErrorLaunchFailure at once and leaves it with the stream for its next
/// synchronising call; the exception goes no further.
template <typename... Params, typename... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, launch_options options, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "launch: argument count differs from the kernel's");
    if (kernel == nullptr) {
        detail::refuse_null_kernel(grid, block);
        return;
    }
#if defined(__CUDACC__)
    kernel<<<grid, block, options.shared_bytes, options.stream>>>(static_cast<Params>(std::forward<Args>(args))...);
#elif !defined(ZUDEDIV_CPU_DEVICE)
    // A host compiler's file of a CUDA program: the kernel is the host stub nvcc made for it.
    std::tuple<Params...> params(static_cast<Params>(std::forward<Args>(args))...);
    std::apply(
        [&](auto&... p) {
            void* argv[sizeof...(Params) + 1] = {static_cast<void*>(&p)..., nullptr};
            cudaLaunchKernel(reinterpret_cast<const void*>(kernel), grid, block, argv, options.shared_bytes,
                             options.stream);
        },
        params);
#else
    struct launch_pack {
        void (*kernel)(Params...);
        std::tuple<Params...> params;
    };
    launch_pack pack{kernel, std::tuple<Params...>(static_cast<Params>(std::forward<Args>(args))...)};
    cpudevice::launch_settings settings;
    settings.shared_bytes = options.shared_bytes;
    settings.stream = options.stream;
    settings.kernel = reinterpret_cast<const void*>(kernel);
    cpudevice::run_grid(
        grid, block,
        [](void* ctx) {
            launch_pack& p = *static_cast<launch_pack*>(ctx);
            std::tuple<Params...> own = p.params;  // parameters are per GPU thread, as on a GPU
            std::apply(p.kernel, std::move(own));
        },
        &pack, settings);
#endif
}

/// Launches kernel over grid x block on the default stream with no dynamic shared memory, as
/// kernel<<<grid, block>>>(args...) does; errors as for the launch with options.
template <typename... Params, typename... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    launch(kernel, grid, block, launch_options{}, std::forward<Args>(args)...);
}

#if defined(ZUDEDIV_CPU_DEVICE)
namespace detail {

/// What the CPU device aligns a block's dynamic shared memory to.
constexpr std::size_t dynamic_shared_alignment = 128;

/// kernel<<<grid, block, shared_bytes, stream>>>(args...) as the source translator writes it for
/// the CPU device, with the kernel's address where it has one: call(args...) calls the kernel by its name, so that
/// overloads, default arguments, template argument deduction and the conversions of a call apply as they do to
/// <<<>>>. Each argument is evaluated once, here, and every GPU thread gets its own copy; the
/// translator passes literals (0, NULL, nullptr) inside call itself, so that they stay null
/// pointer constants. Errors as for launch().
template <typename Call, typename... Args>
void triple_chevron_launch(dim3 grid, dim3 block, std::size_t shared_bytes, cudaStream_t stream, const void* kernel,
                           const Call& call, Args&&... args)
{
    struct launch_pack {
        const Call* call;
        std::tuple<std::decay_t<Args>...> args;
    };
    launch_pack pack{&call, std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)};
    const cpudevice::thread_body body = [](void* ctx) {
        launch_pack& p = *static_cast<launch_pack*>(ctx);
        std::tuple<std::decay_t<Args>...> own = p.args;  // parameters are per GPU thread, as on a GPU
        std::apply(*p.call, own);
    };
    cpudevice::launch_settings settings;
    settings.shared_bytes = shared_bytes;
    settings.stream = stream;
    // Where the translator cannot name one function (a template, an overload set, a pointer), a
    // fatal signal is reported with this launch's own function; block and thread are the kernel's.
    settings.kernel = kernel != nullptr ? kernel : reinterpret_cast<const void*>(body);
    cpudevice::run_grid(grid, block, body, &pack, settings);
}

}  // namespace detail
#endif

/// This GPU thread's index in a one-dimensional grid, blockIdx.x * blockDim.x + threadIdx.x, in
/// 64 bits so that grid-stride loops near the 32-bit limits cannot overflow.
ZUDEDIV_DEVICE ZUDEDIV_FORCEINLINE long long grid_thread_index()
{
    return static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
}

/// Number of GPU threads of a one-dimensional grid, blockDim.x * gridDim.x, in 64 bits.
ZUDEDIV_DEVICE ZUDEDIV_FORCEINLINE long long grid_thread_count()
{
    return static_cast<long long>(blockDim.x) * gridDim.x;
}

/// Runs the body of a grid-stride kernel for this GPU thread: thread i keeps a state of its own
/// while it walks elements j = i, i + S, ... below n (S = grid_thread_count()). Body is built from
/// the kernel's own parameters, so that a kernel is written `run_grid_stride(Body(params...))`, and
/// provides, all ZUDEDIV_HOST_DEVICE:
/// - `long long count() const`, the element count n;
/// - `using state = ...;`, `state begin(long long i) const`, `void step(state&, long long j) const`
///   and `void end(long long i, state&) const`;
/// - optionally `static constexpr bool end_without_elements`: false when begin() and end() have no
///   effect for a thread with i >= n, so that the CPU device may skip such threads (a body that
///   does not say is run for every thread).
/// On the CPU device, which runs many GPU threads of one launch at a time, a body may also provide
/// (host only; each must give what the per-thread members give):
/// - `static constexpr long long grain`: the fewest elements worth a worker of their own (16384 by
///   default; less for bodies that spend long on each element);
/// - `static constexpr bool independent_elements = true`: the state carries nothing from one
///   element to the next and begin() and end() do nothing, so elements may be visited in any order
///   (a fill): each worker then takes a contiguous range of elements;
/// - `void begin_run(long long first, long long count, state* out) const`: the states of threads
///   first .. first + count - 1 (a state type with a default constructor);
/// - `const void* element_address(long long j) const`: where element j lies, for bodies that read
///   (or, with `static constexpr bool writes_elements = true`, write) consecutive elements at
///   consecutive addresses, so that rows further on are fetched early;
/// - `void step_run(state* states, long long j, long long count) const`: steps the states of
///   count consecutive threads at elements j .. j + count - 1, one element each (written so that
///   the compiler steps them as vector lanes: each lane is still its own thread's chain).
template <typename Body>
ZUDEDIV_DEVICE ZUDEDIV_FORCEINLINE void run_grid_stride(const Body& body)
{
    const long long n = body.count();
    const long long i = grid_thread_index();
    const long long stride = grid_thread_count();
    typename Body::state state = body.begin(i);
    for (long long j = i; j < n; j += stride) body.step(state, j);
    body.end(i, state);
}

namespace detail {

// Whether a body's begin() and end() must run for threads that own no element.
template <typename Body, typename = void>
struct ends_idle_threads : std::true_type {
};
template <typename Body>
struct ends_idle_threads<Body, std::void_t<decltype(Body::end_without_elements)>>
    : std::integral_constant<bool, Body::end_without_elements> {
};

#if defined(ZUDEDIV_CPU_DEVICE)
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
            for (; p < end; p += 64) __builtin_prefetch(p);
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

// The states of threads first .. first + count - 1 into states (emptied first).
template <typename Body>
void begin_states(const Body& body, long long first, long long count, std::vector<typename Body::state>& states)
{
    states.clear();
    if constexpr (has_begin_run<Body>::value) {
        states.resize(std::size_t(count));
        body.begin_run(first, count, states.data());
    } else {
        states.reserve(std::size_t(count));
        for (long long t = 0; t < count; ++t) states.push_back(body.begin(first + t));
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
template <typename Body>
void run_grid_stride_range(void* ctx, unsigned long long first_thread, unsigned long long last_thread,
                           unsigned long long total)
{
    // A copy of its own: the launching thread's stack, where the body was built, shares cache lines
    // with the job's counters that every worker writes (measured: up to a fifth of a reduction's time).
    const Body body = *static_cast<const Body*>(ctx);
    const long long n = body.count();
    // A one-dimensional grid holds fewer than 2^41 threads, so these fit in 64-bit signed integers.
    const long long stride = static_cast<long long>(total);
    const long long first = static_cast<long long>(first_thread);
    const long long last = static_cast<long long>(last_thread);
    const long long owners_end = last < n ? last : n;
    std::vector<typename Body::state> states;
    for (long long batch = first; batch < owners_end; batch += grid_stride_batch) {
        const long long count = owners_end - batch < grid_stride_batch ? owners_end - batch : grid_stride_batch;
        begin_states(body, batch, count, states);
        typename Body::state* const own = states.data();  // count states, one per thread of the batch
        const long long rows_ahead = rows_to_fetch_ahead(body, batch, count);
        for (long long base = batch; base < n; base += stride) {
            const long long ahead = base + rows_ahead * stride;
            if (ahead < n) fetch_ahead(body, ahead, n - ahead < count ? n - ahead : count);
            step_states(body, own, base, n - base < count ? n - base : count);
        }
        for (long long t = 0; t < count; ++t) body.end(batch + t, own[t]);
    }
    if constexpr (ends_idle_threads<Body>::value) {
        for (long long i = first > n ? first : n; i < last; ++i) {
            typename Body::state idle = body.begin(i);
            body.end(i, idle);
        }
    }
}

// Runs the elements [first, last) of a body whose elements are independent, in order: each piece
// up to the end of a row (or a batch) is one step_states call for consecutive threads.
template <typename Body>
void run_element_range(void* ctx, unsigned long long first_element, unsigned long long last_element,
                       unsigned long long total)
{
    const Body body = *static_cast<const Body*>(ctx);
    const long long stride = static_cast<long long>(total);
    const long long last = static_cast<long long>(last_element);
    std::vector<typename Body::state> states(static_cast<std::size_t>(grid_stride_batch));  // they carry nothing
    for (long long j = static_cast<long long>(first_element); j < last;) {
        const long long row_end = j - j % stride + stride;
        long long piece = (row_end < last ? row_end : last) - j;
        if (piece > grid_stride_batch) piece = grid_stride_batch;
        step_states(body, states.data(), j, piece);
        j += piece;
    }
}
#endif

}  // namespace detail

/// Launches kernel, a one-dimensional grid-stride kernel written `run_grid_stride(Body(params...))`,
/// as launch() does, with the one argument list the kernel gets. Under nvcc that is the launch
/// itself. On the CPU device the body is built from the converted arguments, as the kernel builds
/// it from its parameters, and runs with the two loops exchanged: each worker keeps the states of a
/// run of consecutive threads and steps them element by element, so that consecutive elements are
/// touched one after another. Every thread still takes its own elements in its own order, so the
/// results are those of the kernel, bit for bit. Threads that own no element hold no state, so a
/// valid launch of any size runs in memory proportional to the work; errors are those of launch().
/// Each worker runs a copy of the body, so Body must be copyable, as kernel parameters are.
template <typename Body, typename... Params, typename... Args>
void launch_grid_stride(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "launch_grid_stride: argument count differs from the kernel's");
    static_assert(std::is_constructible<Body, Params...>::value,
                  "launch_grid_stride: the body must be constructible from the kernel's parameters");
#if !defined(ZUDEDIV_CPU_DEVICE)
    launch(kernel, grid, block, std::forward<Args>(args)...);
#else
    if (kernel == nullptr) {
        detail::refuse_null_kernel(grid, block);  // the body alone would run, where a GPU runs nothing
        return;
    }
    if (grid.y != 1 || grid.z != 1 || block.y != 1 || block.z != 1) {
        launch(kernel, grid, block, std::forward<Args>(args)...);
        return;
    }
    Body body(static_cast<Params>(std::forward<Args>(args))...);
    const long long n = body.count();
    constexpr bool by_elements = detail::independent_elements<Body>::value;
    const cpudevice::range_work work{n > 0 ? static_cast<unsigned long long>(n) : 0ull,
                                     !by_elements && detail::ends_idle_threads<Body>::value,
                                     static_cast<unsigned long long>(detail::body_grain<Body>::value), by_elements};
    if constexpr (by_elements) {
        cpudevice::run_thread_ranges(grid, block, work, detail::run_element_range<Body>, &body);
    } else {
        cpudevice::run_thread_ranges(grid, block, work, detail::run_grid_stride_range<Body>, &body);
    }
#endif
}

}  // namespace zudediv
