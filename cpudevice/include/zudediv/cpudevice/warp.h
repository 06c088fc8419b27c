// Warps on the CPU device: groups of 32 consecutive threads of a block (by linear thread index,
// x fastest), with CUDA's vote and shuffle intrinsics. Each intrinsic is a meeting point of the
// threads its mask names: a thread that reaches one waits, as a suspended fiber, until every
// thread of the mask that has not finished reaches the same intrinsic with the same mask; then each
// gets its result. Partial masks behave as on a GPU: threads outside the mask take no part, and
// disjoint masks meet separately. A shuffle's source lane is the one CUDA documents for a width
// that is a power of two from 1 to 32; lanes, deltas and lane masks are taken modulo 32, and other
// widths, which CUDA leaves undefined, give what the GPU's shuffle instruction computes from them.
// A thread that is not in its own mask, a shuffle that reads a lane outside its mask (whose value
// no GPU defines), or threads of a mask that never reach the intrinsic (they wait at a barrier,
// or at another intrinsic or mask) stop the launch, which records cudaErrorLaunchFailure and names
// the threads instead of hanging or giving such a value. A shuffle that reads a lane of its mask
// that has finished, or that lies past the end of the block, gives the reader's own value.
#pragma once

#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H)
#error "zudediv/cpudevice/warp.h is part of zudediv/cpudevice/runtime.h: include that (or zudediv/platform.h)"
#endif

#include <cstdint>
#include <cstring>

// NOLINTBEGIN(bugprone-reserved-identifier)

/// Threads per warp.
constexpr int warpSize = 32;

namespace zudediv {
namespace cpudevice {

/// The warp meeting points.
enum class warp_kind : unsigned char { sync, ballot, any, all, shfl, shfl_up, shfl_down, shfl_xor };

/// One warp meeting of the calling thread: its mask, the value it brings (a shuffle's bits of
/// `bytes` bytes, a vote's predicate), its source lane, delta or lane mask, and its width. Returns
/// what the meeting gives this thread. Outside a kernel the calling thread is a warp of one lane.
std::uint64_t warp_meet(warp_kind kind, unsigned bytes, unsigned mask, std::uint64_t value, int arg, int width);

/// __activemask at a place in the source: waits until every unfinished thread of the warp waits at
/// a meeting point or has finished, and returns the lanes waiting at this same place.
unsigned active_lanes(const char* file, unsigned line);

template <typename T>
inline T shuffle(warp_kind kind, unsigned mask, T var, int arg, int width)
{
    static_assert(sizeof(T) <= sizeof(std::uint64_t), "a shuffle moves at most 64 bits");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &var, sizeof(T));
    compiler_fence();
    bits = warp_meet(kind, sizeof(T), mask, bits, arg, width);
    compiler_fence();
    T out;
    std::memcpy(&out, &bits, sizeof(T));
    return out;
}

inline std::uint64_t vote(warp_kind kind, unsigned mask, int predicate)
{
    compiler_fence();
    const std::uint64_t result = warp_meet(kind, 0, mask, predicate != 0 ? 1 : 0, 0, warpSize);
    compiler_fence();
    return result;
}

}  // namespace cpudevice
}  // namespace zudediv

/// Waits for the lanes of mask (all by default) to reach __syncwarp with the same mask.
inline void __syncwarp(unsigned mask = 0xffffffffu)
{
    zudediv::cpudevice::vote(zudediv::cpudevice::warp_kind::sync, mask, 0);
}

/// The lanes of mask whose predicate is nonzero, as a bit mask (bit k: lane k).
inline unsigned __ballot_sync(unsigned mask, int predicate)
{
    return unsigned(zudediv::cpudevice::vote(zudediv::cpudevice::warp_kind::ballot, mask, predicate));
}

/// Nonzero when the predicate is nonzero for any lane of mask.
inline int __any_sync(unsigned mask, int predicate)
{
    return int(zudediv::cpudevice::vote(zudediv::cpudevice::warp_kind::any, mask, predicate));
}

/// Nonzero when the predicate is nonzero for every lane of mask.
inline int __all_sync(unsigned mask, int predicate)
{
    return int(zudediv::cpudevice::vote(zudediv::cpudevice::warp_kind::all, mask, predicate));
}

/// The lanes of the warp that reach this call together: when every lane that has not finished
/// waits at a meeting point, the lanes waiting at this same call. A call is known by its place in
/// the source (file and line), which the compiler passes in: two calls on different lines differ
/// in their arguments, so no compiler merges them into one.
inline unsigned __activemask(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    return zudediv::cpudevice::active_lanes(file, line);
}

// The shuffles, for CUDA's types. __shfl_sync reads lane srcLane of the caller's group of width
// lanes; _up_ lane - delta and _down_ lane + delta, keeping the caller's value where that leaves
// the group; _xor_ lane ^ laneMask, keeping it where that is a later group.
#define ZUDEDIV_CPUDEVICE_SHUFFLES(T)                                                                               \
    inline T __shfl_sync(unsigned mask, T var, int srcLane, int width = warpSize)                                   \
    {                                                                                                               \
        return zudediv::cpudevice::shuffle(zudediv::cpudevice::warp_kind::shfl, mask, var, srcLane, width);         \
    }                                                                                                               \
    inline T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = warpSize)                             \
    {                                                                                                               \
        return zudediv::cpudevice::shuffle(zudediv::cpudevice::warp_kind::shfl_up, mask, var, int(delta), width);   \
    }                                                                                                               \
    inline T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = warpSize)                           \
    {                                                                                                               \
        return zudediv::cpudevice::shuffle(zudediv::cpudevice::warp_kind::shfl_down, mask, var, int(delta), width); \
    }                                                                                                               \
    inline T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = warpSize)                              \
    {                                                                                                               \
        return zudediv::cpudevice::shuffle(zudediv::cpudevice::warp_kind::shfl_xor, mask, var, laneMask, width);    \
    }
ZUDEDIV_CPUDEVICE_SHUFFLES(int)
ZUDEDIV_CPUDEVICE_SHUFFLES(unsigned int)
ZUDEDIV_CPUDEVICE_SHUFFLES(long)
ZUDEDIV_CPUDEVICE_SHUFFLES(unsigned long)
ZUDEDIV_CPUDEVICE_SHUFFLES(long long)
ZUDEDIV_CPUDEVICE_SHUFFLES(unsigned long long)
ZUDEDIV_CPUDEVICE_SHUFFLES(float)
ZUDEDIV_CPUDEVICE_SHUFFLES(double)
#undef ZUDEDIV_CPUDEVICE_SHUFFLES

// The bit-counting intrinsics that go with ballots.

/// Number of set bits.
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }

/// Position of the least significant set bit, counting from 1; 0 for 0.
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }

/// Number of leading zero bits; 32 (64) for 0.
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }

// NOLINTEND(bugprone-reserved-identifier)
