// Cooperation of the threads of a block on the CPU device: barriers, memory fences and dynamic
// shared memory. `__shared__` (platform.h) makes a variable thread-local to the worker thread that
// runs the block, and a worker runs one block at a time, so every GPU thread of a block sees the
// same shared variables. A barrier is a meeting point: the threads of a block run one after another
// as fibers on one worker, and a thread that reaches a barrier waits there, as a suspended fiber,
// until every thread of its block has reached it or finished: threads that returned count as
// arrived, as on a GPU (set_strict_barriers in controls.h makes that a broken rule instead). A
// barrier that some thread of the block leaves unreached (it waits elsewhere) never completes: the
// launch then stops and records cudaErrorLaunchFailure instead of hanging, and says which threads
// on standard error.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/block.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

namespace zudediv {
namespace cpudevice {

/// What a barrier hands back: nothing, the number of threads whose predicate was nonzero, or
/// whether all, or any, were.
enum class barrier_kind : unsigned char { plain, count, all, any };

/// The block barrier every __syncthreads form is; returns the kind's result. Outside a kernel the
/// calling thread is a block of its own.
int block_barrier(barrier_kind kind, int predicate);

/// Start of the dynamic shared memory of the running block: the size the launch asked for, aligned
/// to 128 bytes, one buffer per worker thread. Null outside a kernel.
void* dynamic_shared_memory();

/// Keeps the compiler from moving memory accesses across a meeting point: shared variables are
/// static and may not escape the kernel, so without it a compiler could assume the call leaves
/// them unchanged.
__attribute__((always_inline)) inline void compiler_fence() { __asm__ __volatile__("" ::: "memory"); }

}  // namespace cpudevice
}  // namespace zudediv

// The device functions, under CUDA's names. NOLINTBEGIN(bugprone-reserved-identifier)

/// Waits until every thread of the block has reached this barrier.
inline void __syncthreads()
{
    zudediv::cpudevice::compiler_fence();
    zudediv::cpudevice::block_barrier(zudediv::cpudevice::barrier_kind::plain, 0);
    zudediv::cpudevice::compiler_fence();
}

/// __syncthreads, returning the number of threads of the block whose predicate is nonzero.
inline int __syncthreads_count(int predicate)
{
    zudediv::cpudevice::compiler_fence();
    const int result = zudediv::cpudevice::block_barrier(zudediv::cpudevice::barrier_kind::count, predicate);
    zudediv::cpudevice::compiler_fence();
    return result;
}

/// __syncthreads, returning nonzero when the predicate is nonzero for every thread of the block.
inline int __syncthreads_and(int predicate)
{
    zudediv::cpudevice::compiler_fence();
    const int result = zudediv::cpudevice::block_barrier(zudediv::cpudevice::barrier_kind::all, predicate);
    zudediv::cpudevice::compiler_fence();
    return result;
}

/// __syncthreads, returning nonzero when the predicate is nonzero for any thread of the block.
inline int __syncthreads_or(int predicate)
{
    zudediv::cpudevice::compiler_fence();
    const int result = zudediv::cpudevice::block_barrier(zudediv::cpudevice::barrier_kind::any, predicate);
    zudediv::cpudevice::compiler_fence();
    return result;
}

/// Orders this thread's memory accesses as seen by every other thread (a sequentially consistent
/// fence). The block and system forms are the same fence: the threads of a block may run on
/// different workers when they never meet.
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_block() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_system() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

/// A load through the GPU's read-only data cache: on the CPU device, a load.
template <typename T>
inline T __ldg(const T* address)
{
    return *address;
}

// NOLINTEND(bugprone-reserved-identifier)
