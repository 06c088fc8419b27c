// The one way zudediv launches a kernel, portable across both backends: a triple-chevron launch
// under nvcc, cudaLaunchKernel from a host compiler's file of a CUDA program, the CPU device's
// worker pool otherwise. Users may launch their own kernels with it too, with dynamic shared memory
// and a stream where they need them.
#pragma once

#include "zudediv/platform.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#if !defined(ZUDEDIV_NVCC)
#include <tuple>  // the host compiler's paths hold the converted parameters in a tuple
#endif
#if defined(ZUDEDIV_CPU_DEVICE)
#include "zudediv/cpudevice/grid.h"
#include "zudediv/detail/grid_stride_runs.h"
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
#if defined(ZUDEDIV_CPU_DEVICE)
// A launch's argument pack on the CPU device and how the workers run its GPU threads: call(params)
// runs one. The row runs a row of threads in one loop, so that where Call names the kernel at
// compile time (a kernel template argument, the translator's call by name) the kernel's body is
// inlined into the loop and a GPU thread costs no call at all.
template <typename Call, typename Params>
struct launch_pack {
    Call call;
    Params params;

    static void thread(void* ctx)
    {
        launch_pack& p = *static_cast<launch_pack*>(ctx);
        p.call(p.params);
    }
    // Writes threadIdx itself, so that the compiler sees which index the inlined body reads. The
    // fault report reads the stored index from a signal handler, so each thread's store must come
    // after the previous thread's accesses and before its own. Fencing all memory would reload
    // every parameter per thread; instead the index passes through an opaque step, which the
    // compiler keeps after the previous body, and the store and the body take what comes out of
    // it: nothing of the body that depends on its index can run before that step. A second step
    // reads the stored slot, so the store is done before the body starts (GCC's and Clang's
    // schedulers move no memory access across a volatile asm). What depends on no index may still be taken out of the
    // loop: the slot then holds the row's first thread, which would fault first. (Storing the index again after the
    // second step, for the body to read, made a loop that does nothing else take twice as long.)
    static unsigned row(void* ctx, unsigned t, unsigned end, const bool* block_meets)
    {
        launch_pack& p = *static_cast<launch_pack*>(ctx);
        unsigned& slot = cpudevice::builtin_indices::thread_index_.x;
        slot = t;
        for (; t < end; ++t) {
            unsigned index = t;
            __asm__ __volatile__("" : "+r"(index));
            slot = index;
            __asm__ __volatile__("" ::"m"(slot));
            p.call(p.params);
            if (*block_meets) return t;
        }
        return end;
    }
};

template <typename Call, typename Params>
launch_pack<Call, Params> make_launch_pack(Call call, Params params)
{
    return launch_pack<Call, Params>{std::move(call), std::move(params)};
}

// Runs the pack's GPU threads over grid x block; the runtime's answer (the error it recorded, or
// success). kernel is the address a fatal signal in it is reported with.
template <typename Pack>
cudaError_t run_pack(Pack& pack, dim3 grid, dim3 block, const void* kernel, const cpudevice::launch_settings& settings)
{
    cpudevice::kernel_launch description;
    description.grid = grid;
    description.block = block;
    description.shared_bytes = settings.shared_bytes;
    description.stream = settings.stream;
    description.kernel = kernel;
    description.thread = &Pack::thread;
    description.row = &Pack::row;
    description.args = &pack;
    description.cooperative = settings.cooperative;
    return cpudevice::launch_kernel(description);
}

// Runs kernel over grid x block with its converted parameters on the CPU device, every GPU thread
// with its own copy of them; the runtime's answer (the error it recorded, or success).
template <typename... Params>
cudaError_t run_kernel(void (*kernel)(Params...), dim3 grid, dim3 block, const cpudevice::launch_settings& settings,
                       std::tuple<Params...>&& params)
{
    // The kernel's call copies each parameter into its own, per GPU thread, as on a GPU.
    auto pack = make_launch_pack([kernel](std::tuple<Params...>& p) { std::apply(kernel, p); }, std::move(params));
    return run_pack(pack, grid, block, reinterpret_cast<const void*>(kernel), settings);
}
#endif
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
/// are skipped), records cudaErrorLaunchFailure (cudaErrorAssert for a failed assert) at once and
/// leaves it with the stream for its next synchronising call; the exception goes no further.
template <typename... Params, typename... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, launch_options options, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "launch: argument count differs from the kernel's");
    if (kernel == nullptr) {
        detail::refuse_null_kernel(grid, block);
        return;
    }
#if defined(ZUDEDIV_NVCC)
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
    // Each GPU thread's call copies the parameters into the kernel's own, as on a GPU: the pack is
    // passed by reference, never copied per thread.
    auto pack = detail::make_launch_pack([kernel](std::tuple<Params...>& p) { std::apply(kernel, p); },
                                         std::tuple<Params...>(static_cast<Params>(std::forward<Args>(args))...));
    cpudevice::launch_settings settings;
    settings.shared_bytes = options.shared_bytes;
    settings.stream = options.stream;
    detail::run_pack(pack, grid, block, reinterpret_cast<const void*>(kernel), settings);
#endif
}

/// Launches kernel over grid x block on the default stream with no dynamic shared memory, as
/// kernel<<<grid, block>>>(args...) does; errors as for the launch with options.
template <typename... Params, typename... Args>
void launch(void (*kernel)(Params...), dim3 grid, dim3 block, Args&&... args)
{
    launch(kernel, grid, block, launch_options{}, std::forward<Args>(args)...);
}

namespace detail {
// The kernel a template argument names, with its parameter types, for launch<Kernel>.
template <auto Kernel, typename... Params, typename... Args>
void launch_named(void (*)(Params...), dim3 grid, dim3 block, launch_options options, Args&&... args)
{
    static_assert(sizeof...(Params) == sizeof...(Args), "launch: argument count differs from the kernel's");
#if defined(ZUDEDIV_CPU_DEVICE)
    if (Kernel == nullptr) {
        refuse_null_kernel(grid, block);
        return;
    }
    // The kernel is known here: its body is inlined into the loop over a row of threads.
    auto pack = make_launch_pack([](std::tuple<Params...>& p) { std::apply(Kernel, p); },
                                 std::tuple<Params...>(static_cast<Params>(std::forward<Args>(args))...));
    cpudevice::launch_settings settings;
    settings.shared_bytes = options.shared_bytes;
    settings.stream = options.stream;
    run_pack(pack, grid, block, reinterpret_cast<const void*>(Kernel), settings);
#else
    launch(Kernel, grid, block, options, std::forward<Args>(args)...);
#endif
}
}  // namespace detail

/// launch(Kernel, grid, block, options, args...) for a kernel named at compile time, as
/// `zudediv::launch<my_kernel>(grid, block, options, args...)`: the same launch, errors and
/// conversions. On the CPU device the launch then calls the kernel directly, so that its body is
/// inlined into the loop over a block's threads (the form with the kernel's address calls it
/// through the pointer once per GPU thread).
template <auto Kernel, typename... Args>
void launch(dim3 grid, dim3 block, launch_options options, Args&&... args)
{
    detail::launch_named<Kernel>(Kernel, grid, block, options, std::forward<Args>(args)...);
}

/// launch<Kernel> on the default stream with no dynamic shared memory.
template <auto Kernel, typename... Args>
void launch(dim3 grid, dim3 block, Args&&... args)
{
    detail::launch_named<Kernel>(Kernel, grid, block, launch_options{}, std::forward<Args>(args)...);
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
    // The call by name is known here, so the kernel's body is inlined into the loop over a row of
    // threads. The kernel's call copies each argument into its by-value parameter, so every GPU
    // thread has its own: one copy per thread, as the launches through launch() make, and one frame's
    // worth of parameters on a fiber's stack.
    auto pack = make_launch_pack([&call](std::tuple<std::decay_t<Args>...>& p) { std::apply(call, p); },
                                 std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...));
    cpudevice::launch_settings settings;
    settings.shared_bytes = shared_bytes;
    settings.stream = stream;
    // Where the translator cannot name one function (a template, an overload set, a pointer), a
    // fatal signal is reported with this launch's own function; block and thread are the kernel's.
    run_pack(pack, grid, block, kernel != nullptr ? kernel : reinterpret_cast<const void*>(&decltype(pack)::thread),
             settings);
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
///   first .. first + count - 1 (a state type with a default constructor); and `void
///   end_run(long long first, long long count, state* states) const`, their end() at once;
/// - `const void* element_address(long long j) const`: where element j lies, for bodies that read
///   (or, with `static constexpr bool writes_elements = true`, write) consecutive elements at
///   consecutive addresses, so that rows further on are fetched early;
/// - `void step_run(state* states, long long j, long long count) const`: steps the states of
///   count consecutive threads at elements j .. j + count - 1, one element each (written so that
///   the compiler steps them as vector lanes: each lane is still its own thread's chain);
/// - `void step_rows(state* states, long long j, long long count, long long rows, long long
///   stride) const`: the same over `rows` full rows at once, row r at elements j + r * stride ..,
///   each lane through the rows in order (so that its state can stay in a register);
/// - `static constexpr bool any_order = true` with `void fold(state&, long long first, long long
///   last) const`: the states are sums that are only ever merged, exactly (an exact sum), so the
///   elements may be folded in any order into any thread's state: each worker then folds a
///   contiguous range of elements into the slot of one thread, and the other threads store what
///   begin() gives (an empty sum).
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

/// Launches kernel, a one-dimensional grid-stride kernel written `run_grid_stride(Body(params...))`,
/// as launch() does, with the one argument list the kernel gets. Under nvcc that is the launch
/// itself. On the CPU device the body is built from the converted arguments, as the kernel builds
/// it from its parameters, and runs with the two loops exchanged: each worker keeps the states of a
/// run of consecutive threads and steps them element by element, so that consecutive elements are
/// touched one after another. Every thread still takes its own elements in its own order, so the
/// results are those of the kernel, bit for bit (for an `any_order` body: the merge of the slots
/// is). Threads that own no element hold no state, so a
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
    using runs = detail::grid_stride_launch<Body>;
    runs launch_state{Body(static_cast<Params>(std::forward<Args>(args))...), {}};
    cpudevice::run_launch_units(grid, block, runs::plan_units, runs::run_units, &launch_state);
#endif
}

}  // namespace zudediv
