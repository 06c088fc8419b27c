// Atomic functions of the CPU device, with CUDA's names, types and results: each reads the old
// value at address, stores the new one in one indivisible step, and returns the old value; they
// work on device and shared memory alike, across blocks running on different workers. They are
// sequentially consistent, stronger than CUDA's relaxed atomics (a legal choice; it also lets
// ThreadSanitizer see the order a kernel's fences give). The float add on global memory flushes
// subnormal inputs and results to zero of the same sign, as a GPU's does; on shared memory it keeps
// them, as a GPU's does there, and so does the double add everywhere.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/atomics.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cmath>

namespace zudediv {
namespace cpudevice {

/// Stores op(old) at address in one indivisible step and returns old.
template <typename T, typename Op>
inline T atomic_update(T* address, Op op)
{
    T old;
    __atomic_load(address, &old, __ATOMIC_RELAXED);
    T next = op(old);
    while (!__atomic_compare_exchange(address, &old, &next, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) next = op(old);
    return old;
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
    return int(__atomic_fetch_add(reinterpret_cast<unsigned*>(address), unsigned(val), __ATOMIC_SEQ_CST));
}
inline unsigned atomicAdd(unsigned* address, unsigned val)
{
    return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long val)
{
    return __atomic_fetch_add(address, val, __ATOMIC_SEQ_CST);
}
inline float atomicAdd(float* address, float val)
{
    using zudediv::cpudevice::flush_subnormal;
    if (zudediv::cpudevice::in_shared_memory(address))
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
    return int(__atomic_fetch_sub(reinterpret_cast<unsigned*>(address), unsigned(val), __ATOMIC_SEQ_CST));
}
inline unsigned atomicSub(unsigned* address, unsigned val)
{
    return __atomic_fetch_sub(address, val, __ATOMIC_SEQ_CST);
}

/// val.
inline int atomicExch(int* address, int val) { return __atomic_exchange_n(address, val, __ATOMIC_SEQ_CST); }
inline unsigned atomicExch(unsigned* address, unsigned val)
{
    return __atomic_exchange_n(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicExch(unsigned long long* address, unsigned long long val)
{
    return __atomic_exchange_n(address, val, __ATOMIC_SEQ_CST);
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
inline int atomicAnd(int* address, int val) { return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST); }
inline unsigned atomicAnd(unsigned* address, unsigned val)
{
    return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicAnd(unsigned long long* address, unsigned long long val)
{
    return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST);
}
inline long long atomicAnd(long long* address, long long val)
{
    return __atomic_fetch_and(address, val, __ATOMIC_SEQ_CST);
}
inline int atomicOr(int* address, int val) { return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST); }
inline unsigned atomicOr(unsigned* address, unsigned val) { return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST); }
inline unsigned long long atomicOr(unsigned long long* address, unsigned long long val)
{
    return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST);
}
inline long long atomicOr(long long* address, long long val)
{
    return __atomic_fetch_or(address, val, __ATOMIC_SEQ_CST);
}
inline int atomicXor(int* address, int val) { return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST); }
inline unsigned atomicXor(unsigned* address, unsigned val)
{
    return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicXor(unsigned long long* address, unsigned long long val)
{
    return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST);
}
inline long long atomicXor(long long* address, long long val)
{
    return __atomic_fetch_xor(address, val, __ATOMIC_SEQ_CST);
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
