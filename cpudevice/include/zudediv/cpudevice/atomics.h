// Atomic functions of the CPU device, with CUDA's names, types and results: each reads the old
// value at address, stores the new one in one indivisible step, and returns the old value; they
// work on device and shared memory alike, across blocks running on different workers. They are
// sequentially consistent, stronger than CUDA's relaxed atomics (a legal choice; it also lets
// ThreadSanitizer see the order a kernel's fences give). The float add on global memory flushes
// subnormal inputs and results to zero of the same sign, as a GPU's does; on shared memory it keeps
// them, as a GPU's does there, and so does the double add everywhere.
//
// A block's shared memory is its worker's own (thread-locals, and the worker's dynamic buffer): no
// other OS thread touches it, and the block's GPU threads switch only at meeting points. An atomic
// there needs no locked instruction, so an address where the worker found shared memory before in
// this run of blocks is updated in place. A thread that launches finds only its dynamic buffer:
// its thread-locals also hold the host program's, which the program may hand to a kernel. Every
// other address, and any address once a run has looked up a few that were not shared, takes the
// locked instruction, which is right for both.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/atomics.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cmath>
#include <cstdint>

namespace zudediv {
namespace cpudevice {

/// Where the calling worker found its running block's shared memory in this run of blocks: the
/// thread-local block of static `__shared__` variables and the dynamic buffer. Empty outside a run;
/// only the runner and own_shared_lookup (the slow path of own_shared_memory) write it.
class own_shared_spans {
public:
    __attribute__((always_inline)) static inline bool hold(const void* p)
    {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a - spans_.static_low < spans_.static_size || a - spans_.dynamic_low < spans_.dynamic_size;
    }
    __attribute__((always_inline)) static inline bool may_look_up() { return spans_.lookups_left != 0; }

private:
    friend struct own_shared_lookup;
    struct spans {
        std::uintptr_t static_low;
        std::uintptr_t static_size;
        std::uintptr_t dynamic_low;
        std::uintptr_t dynamic_size;
        unsigned lookups_left;
    };
    static inline thread_local spans spans_ = {0, 0, 0, 0, 0};
};

/// Looks p up for own_shared_memory: true when it lies in the running block's shared memory, whose
/// span is then remembered.
bool look_up_own_shared(const void* p);

/// True when p lies in shared memory of the block the calling worker runs, so that no other OS
/// thread may touch it; false may also mean "not known" (take the locked instruction).
__attribute__((always_inline)) inline bool own_shared_memory(const void* p)
{
    return own_shared_spans::hold(p) || (own_shared_spans::may_look_up() && look_up_own_shared(p));
}

/// Stores op(old) at address in one indivisible step and returns old.
template <typename T, typename Op>
inline T atomic_update(T* address, Op op)
{
    if (own_shared_memory(address)) {
        const T old = *address;
        *address = op(old);
        return old;
    }
    T old;
    __atomic_load(address, &old, __ATOMIC_RELAXED);
    T next = op(old);
    while (!__atomic_compare_exchange(address, &old, &next, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) next = op(old);
    return old;
}

/// old + val (add), old - val (sub), val (exch), old & val, old | val, old ^ val, stored at address
/// in one indivisible step; returns old.
enum class fetch_op : unsigned char { add, sub, exch, bit_and, bit_or, bit_xor };
template <fetch_op Op, typename T>
__attribute__((always_inline)) inline T atomic_fetch(T* address, T val)
{
    if (own_shared_memory(address)) {
        const T old = *address;
        if constexpr (Op == fetch_op::add) *address = T(old + val);
        if constexpr (Op == fetch_op::sub) *address = T(old - val);
        if constexpr (Op == fetch_op::exch) *address = val;
        if constexpr (Op == fetch_op::bit_and) *address = T(old & val);
        if constexpr (Op == fetch_op::bit_or) *address = T(old | val);
        if constexpr (Op == fetch_op::bit_xor) *address = T(old ^ val);
        return old;
    }
    if constexpr (Op == fetch_op::add) return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
    if constexpr (Op == fetch_op::sub) return __atomic_fetch_sub(address, val, __ATOMIC_SEQ_CST);
    if constexpr (Op == fetch_op::exch) return __atomic_exchange_n(address, val, __ATOMIC_SEQ_CST);
    if constexpr (Op == fetch_op::bit_and) return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST);
    if constexpr (Op == fetch_op::bit_or) return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST);
    if constexpr (Op == fetch_op::bit_xor) return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST);
}

/// True when p lies in the shared memory (static or dynamic) of the block the calling thread runs.
bool in_shared_memory(const void* p);

/// x, or zero of its sign when x is subnormal.
inline float flush_subnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; }

template <typename T>
inline T atomic_min(T* address, T val)
{
    return atomic_update(address, [val](T old) { return val < old ? val : old; });
}

template <typename T>
inline T atomic_max(T* address, T val)
{
    return atomic_update(address, [val](T old) { return val > old ? val : old; });
}

/// Stores val where old == compare; returns old either way.
template <typename T>
inline T atomic_cas(T* address, T compare, T val)
{
    if (own_shared_memory(address)) {
        const T old = *address;
        if (old == compare) *address = val;
        return old;
    }
    __atomic_compare_exchange_n(address, &compare, val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return compare;
}

}  // namespace cpudevice
}  // namespace zudediv

// NOLINTBEGIN(bugprone-reserved-identifier)

/// old + val.
inline int atomicAdd(int* address, int val)
{
    // Wraps around as the GPU's does; the signed builtin would overflow.
    return int(zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::add>(reinterpret_cast<unsigned*>(address),
                                                                                   unsigned(val)));
}
inline unsigned atomicAdd(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::add>(address, val);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::add>(address, val);
}
inline float atomicAdd(float* address, float val)
{
    using zudediv::cpudevice::flush_subnormal;
    if (zudediv::cpudevice::own_shared_memory(address) || zudediv::cpudevice::in_shared_memory(address))
        return zudediv::cpudevice::atomic_update(address, [val](float old) { return old + val; });
    return zudediv::cpudevice::atomic_update(
        address, [val](float old) { return flush_subnormal(flush_subnormal(old) + flush_subnormal(val)); });
}
inline double atomicAdd(double* address, double val)
{
    return zudediv::cpudevice::atomic_update(address, [val](double old) { return old + val; });
}

/// old - val.
inline int atomicSub(int* address, int val)
{
    return int(zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::sub>(reinterpret_cast<unsigned*>(address),
                                                                                   unsigned(val)));
}
inline unsigned atomicSub(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::sub>(address, val);
}

/// val.
inline int atomicExch(int* address, int val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::exch>(address, val);
}
inline unsigned atomicExch(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::exch>(address, val);
}
inline unsigned long long atomicExch(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::exch>(address, val);
}
inline float atomicExch(float* address, float val)
{
    float old;
    __atomic_exchange(address, &val, &old, __ATOMIC_SEQ_CST);
    return old;
}

/// The smaller of old and val.
inline int atomicMin(int* address, int val) { return zudediv::cpudevice::atomic_min(address, val); }
inline unsigned atomicMin(unsigned* address, unsigned val) { return zudediv::cpudevice::atomic_min(address, val); }
inline long long atomicMin(long long* address, long long val) { return zudediv::cpudevice::atomic_min(address, val); }
inline unsigned long long atomicMin(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_min(address, val);
}

/// The larger of old and val.
inline int atomicMax(int* address, int val) { return zudediv::cpudevice::atomic_max(address, val); }
inline unsigned atomicMax(unsigned* address, unsigned val) { return zudediv::cpudevice::atomic_max(address, val); }
inline long long atomicMax(long long* address, long long val) { return zudediv::cpudevice::atomic_max(address, val); }
inline unsigned long long atomicMax(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_max(address, val);
}

/// old & val, old | val, old ^ val.
inline int atomicAnd(int* address, int val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_and>(address, val);
}
inline unsigned atomicAnd(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_and>(address, val);
}
inline unsigned long long atomicAnd(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_and>(address, val);
}
inline long long atomicAnd(long long* address, long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_and>(address, val);
}
inline int atomicOr(int* address, int val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_or>(address, val);
}
inline unsigned atomicOr(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_or>(address, val);
}
inline unsigned long long atomicOr(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_or>(address, val);
}
inline long long atomicOr(long long* address, long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_or>(address, val);
}
inline int atomicXor(int* address, int val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_xor>(address, val);
}
inline unsigned atomicXor(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_xor>(address, val);
}
inline unsigned long long atomicXor(unsigned long long* address, unsigned long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_xor>(address, val);
}
inline long long atomicXor(long long* address, long long val)
{
    return zudediv::cpudevice::atomic_fetch<zudediv::cpudevice::fetch_op::bit_xor>(address, val);
}

/// old >= val ? 0 : old + 1: counts up to val, then wraps to 0.
inline unsigned atomicInc(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_update(address, [val](unsigned old) { return old >= val ? 0u : old + 1u; });
}

/// old == 0 || old > val ? val : old - 1: counts down to 0, then wraps to val.
inline unsigned atomicDec(unsigned* address, unsigned val)
{
    return zudediv::cpudevice::atomic_update(address,
                                             [val](unsigned old) { return old == 0 || old > val ? val : old - 1u; });
}

/// Stores val where old == compare; returns old either way.
inline int atomicCAS(int* address, int compare, int val)
{
    return zudediv::cpudevice::atomic_cas(address, compare, val);
}
inline unsigned atomicCAS(unsigned* address, unsigned compare, unsigned val)
{
    return zudediv::cpudevice::atomic_cas(address, compare, val);
}
inline unsigned long long atomicCAS(unsigned long long* address, unsigned long long compare, unsigned long long val)
{
    return zudediv::cpudevice::atomic_cas(address, compare, val);
}
inline unsigned short atomicCAS(unsigned short* address, unsigned short compare, unsigned short val)
{
    return zudediv::cpudevice::atomic_cas(address, compare, val);
}

// NOLINTEND(bugprone-reserved-identifier)
