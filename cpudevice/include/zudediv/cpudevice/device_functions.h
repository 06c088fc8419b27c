// The device functions ordinary CUDA kernels call, for the CPU device: the qualifiers a host
// compiler must accept, integer min/max, the integer and bit intrinsics, the fast-math
// intrinsics, the conversions with their rounding modes and the reinterpretations, the match and
// reduce warp functions, clock, and the scoped atomic forms. Each gives what a GPU gives, bit for
// bit where CUDA fixes the result (the integer functions, the conversions); the fast-math
// intrinsics use the accurate functions, which a GPU's approximations need not match.
#pragma once

// Before __noinline__ is defined: libstdc++ spells the attribute the same way.
#include <memory>

#include "zudediv/cpudevice/runtime.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

// NOLINTBEGIN(bugprone-reserved-identifier,bugprone-macro-parentheses,readability-identifier-naming)

// Qualifiers that change only what a GPU build does.
#if !defined(__align__)
#define __align__(n) __attribute__((aligned(n)))
#endif
#if !defined(__launch_bounds__)
#define __launch_bounds__(...)
#endif
#if !defined(__noinline__)
#define __noinline__ __attribute__((noinline))
#endif
#if !defined(__forceinline__)
#define __forceinline__ inline __attribute__((always_inline))
#endif
#if !defined(__grid_constant__)
#define __grid_constant__
#endif
// __restrict__ is a keyword of GCC and Clang.

// Integer min and max, as CUDA declares them for host and device code: a signed and an unsigned
// operand of one width compare as unsigned. The float forms are fminf/fmaxf (a NaN loses).
#define ZUDEDIV_MIN_MAX(A, B, R)                                                                                     \
    inline R min(A a, B b) { return static_cast<R>(a) < static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); } \
    inline R max(A a, B b) { return static_cast<R>(a) > static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); }
ZUDEDIV_MIN_MAX(int, int, int)
ZUDEDIV_MIN_MAX(unsigned int, unsigned int, unsigned int)
ZUDEDIV_MIN_MAX(int, unsigned int, unsigned int)
ZUDEDIV_MIN_MAX(unsigned int, int, unsigned int)
ZUDEDIV_MIN_MAX(long, long, long)
ZUDEDIV_MIN_MAX(unsigned long, unsigned long, unsigned long)
ZUDEDIV_MIN_MAX(long, unsigned long, unsigned long)
ZUDEDIV_MIN_MAX(unsigned long, long, unsigned long)
ZUDEDIV_MIN_MAX(long long, long long, long long)
ZUDEDIV_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
ZUDEDIV_MIN_MAX(long long, unsigned long long, unsigned long long)
ZUDEDIV_MIN_MAX(unsigned long long, long long, unsigned long long)
#undef ZUDEDIV_MIN_MAX
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }
inline double min(float a, double b) { return std::fmin(double(a), b); }
inline double max(float a, double b) { return std::fmax(double(a), b); }
inline double min(double a, float b) { return std::fmin(a, double(b)); }
inline double max(double a, float b) { return std::fmax(a, double(b)); }

inline unsigned int umin(unsigned int a, unsigned int b) { return a < b ? a : b; }
inline unsigned int umax(unsigned int a, unsigned int b) { return a > b ? a : b; }
inline long long llmin(long long a, long long b) { return a < b ? a : b; }
inline long long llmax(long long a, long long b) { return a > b ? a : b; }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) { return a < b ? a : b; }
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) { return a > b ? a : b; }

// Integer intrinsics.

/// Low 32 bits of the product of the low 24 bits of x and y, taken as signed 24-bit numbers.
inline int __mul24(int x, int y)
{
    const std::int64_t a = std::int64_t(std::uint32_t(x) << 8) << 32 >> 40;  // bits 0..23, sign-extended
    const std::int64_t b = std::int64_t(std::uint32_t(y) << 8) << 32 >> 40;
    return int(std::uint32_t(std::uint64_t(a * b)));
}
/// Low 32 bits of the product of the low 24 bits of x and y.
inline unsigned int __umul24(unsigned int x, unsigned int y) { return (x & 0xFFFFFFu) * (y & 0xFFFFFFu); }
/// High 32 bits of the 64-bit product.
inline int __mulhi(int x, int y) { return int(std::uint32_t(std::uint64_t(std::int64_t(x) * y) >> 32)); }
inline unsigned int __umulhi(unsigned int x, unsigned int y) { return unsigned(std::uint64_t(x) * y >> 32); }
/// High 64 bits of the 128-bit product.
inline long long __mul64hi(long long x, long long y)
{
    __extension__ typedef __int128 wide;  // a GNU type: not an error under -Wpedantic
    __extension__ typedef unsigned __int128 unsigned_wide;
    return static_cast<long long>(std::uint64_t(static_cast<unsigned_wide>(wide(x) * y) >> 64));
}
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y)
{
    __extension__ typedef unsigned __int128 unsigned_wide;
    return std::uint64_t(unsigned_wide(x) * y >> 64);
}
/// (x + y) >> 1 and (x + y + 1) >> 1 without overflow.
inline int __hadd(int x, int y) { return int((std::int64_t(x) + y) >> 1); }
inline int __rhadd(int x, int y) { return int((std::int64_t(x) + y + 1) >> 1); }
inline unsigned int __uhadd(unsigned int x, unsigned int y) { return unsigned((std::uint64_t(x) + y) >> 1); }
inline unsigned int __urhadd(unsigned int x, unsigned int y) { return unsigned((std::uint64_t(x) + y + 1) >> 1); }

/// The bits in reverse order: bit k of x is bit 31 - k (63 - k) of the result.
inline unsigned int __brev(unsigned int x)
{
    x = (x >> 1 & 0x55555555u) | (x & 0x55555555u) << 1;
    x = (x >> 2 & 0x33333333u) | (x & 0x33333333u) << 2;
    x = (x >> 4 & 0x0F0F0F0Fu) | (x & 0x0F0F0F0Fu) << 4;
    return __builtin_bswap32(x);
}
inline unsigned long long __brevll(unsigned long long x)
{
    return (std::uint64_t(__brev(unsigned(x))) << 32) | __brev(unsigned(x >> 32));
}

/// Byte n of the result is byte (s >> 4n) & 7 of the eight bytes y:x (x the low four).
inline unsigned int __byte_perm(unsigned int x, unsigned int y, unsigned int s)
{
    const std::uint64_t bytes = std::uint64_t(y) << 32 | x;
    unsigned int r = 0;
    for (unsigned n = 0; n < 4; ++n) r |= unsigned(bytes >> (8 * (s >> (4 * n) & 7u)) & 0xFFu) << (8 * n);
    return r;
}

/// Shifts the 64 bits hi:lo left (right) by shift & 31 and returns the high (low) 32; the _c
/// forms clamp the shift to 32 instead of wrapping it.
inline unsigned int __funnelshift_l(unsigned int lo, unsigned int hi, unsigned int shift)
{
    return unsigned((std::uint64_t(hi) << 32 | lo) << (shift & 31u) >> 32);
}
inline unsigned int __funnelshift_lc(unsigned int lo, unsigned int hi, unsigned int shift)
{
    return unsigned((std::uint64_t(hi) << 32 | lo) << (shift < 32u ? shift : 32u) >> 32);
}
inline unsigned int __funnelshift_r(unsigned int lo, unsigned int hi, unsigned int shift)
{
    return unsigned((std::uint64_t(hi) << 32 | lo) >> (shift & 31u));
}
inline unsigned int __funnelshift_rc(unsigned int lo, unsigned int hi, unsigned int shift)
{
    return unsigned((std::uint64_t(hi) << 32 | lo) >> (shift < 32u ? shift : 32u));
}

/// |x - y| + z, the difference taken without overflow; the sum wraps.
inline unsigned int __sad(int x, int y, unsigned int z)
{
    return unsigned(x > y ? std::int64_t(x) - y : std::int64_t(y) - x) + z;
}
inline unsigned int __usad(unsigned int x, unsigned int y, unsigned int z) { return (x > y ? x - y : y - x) + z; }

// Fast-math intrinsics: the accurate functions (a GPU's approximations differ in the last bits,
// more for large arguments; code that needs either exactly should not use these).
inline float __expf(float x) { return std::exp(x); }
inline float __exp10f(float x) { return std::pow(10.0f, x); }
inline float __logf(float x) { return std::log(x); }
inline float __log2f(float x) { return std::log2(x); }
inline float __log10f(float x) { return std::log10(x); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float __tanf(float x) { return std::tan(x); }
inline void __sincosf(float x, float* s, float* c)
{
    *s = std::sin(x);
    *c = std::cos(x);
}
inline float __powf(float x, float y) { return std::pow(x, y); }
inline float __fdividef(float x, float y) { return x / y; }
/// x clamped to [0, 1]; NaN gives 0.
inline float __saturatef(float x) { return x >= 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f); }
/// 1 / sqrt(x), and 1 / cbrt(x).
inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline double rsqrt(double x) { return 1.0 / std::sqrt(x); }
inline float rcbrtf(float x) { return 1.0f / std::cbrt(x); }
inline double rcbrt(double x) { return 1.0 / std::cbrt(x); }
#if !defined(__USE_GNU)
// The C library declares these as GNU extensions where it can.
inline void sincosf(float x, float* s, float* c)
{
    *s = std::sin(x);
    *c = std::cos(x);
}
inline void sincos(double x, double* s, double* c)
{
    *s = std::sin(x);
    *c = std::cos(x);
}
#endif

namespace zudediv {
namespace cpudevice {

/// v, as a value the compiler cannot see the computation behind: an addition that uses it is not
/// fused with the product that made it.
template <typename F>
__attribute__((always_inline)) inline F unfused(F v)
{
#if defined(__x86_64__)
    __asm__("" : "+x"(v));
#elif defined(__aarch64__)
    __asm__("" : "+w"(v));
#else
    volatile F kept = v;
    v = kept;
#endif
    return v;
}

}  // namespace cpudevice
}  // namespace zudediv

// Arithmetic rounded to nearest, never fused with what surrounds it.
#define ZUDEDIV_ROUNDED(name, T, op)              \
    inline T name(T x, T y)                       \
    {                                             \
        using ::zudediv::cpudevice::unfused;      \
        return unfused(unfused(x) op unfused(y)); \
    }
ZUDEDIV_ROUNDED(__fadd_rn, float, +)
ZUDEDIV_ROUNDED(__fsub_rn, float, -)
ZUDEDIV_ROUNDED(__fmul_rn, float, *)
ZUDEDIV_ROUNDED(__fdiv_rn, float, /)
ZUDEDIV_ROUNDED(__dadd_rn, double, +)
ZUDEDIV_ROUNDED(__dsub_rn, double, -)
ZUDEDIV_ROUNDED(__dmul_rn, double, *)
ZUDEDIV_ROUNDED(__ddiv_rn, double, /)
#undef ZUDEDIV_ROUNDED
inline float __frcp_rn(float x) { return 1.0f / x; }
inline float __fsqrt_rn(float x) { return std::sqrt(x); }
inline float __fmaf_rn(float x, float y, float z) { return std::fma(x, y, z); }
inline double __drcp_rn(double x) { return 1.0 / x; }
inline double __dsqrt_rn(double x) { return std::sqrt(x); }
inline double __fma_rn(double x, double y, double z) { return std::fma(x, y, z); }

namespace zudediv {
namespace cpudevice {

enum class rounding : unsigned char { nearest, zero, up, down };

/// x rounded to an integral value in the given direction, whatever the floating-point
/// environment says (ties to even for nearest).
template <typename F>
inline F round_integral(F x, rounding mode)
{
    switch (mode) {
        case rounding::zero: return std::trunc(x);
        case rounding::up: return std::ceil(x);
        case rounding::down: return std::floor(x);
        case rounding::nearest: break;
    }
    const F below = std::floor(x);
    const F rest = x - below;  // exact: below and x are within one unit of each other
    if (rest > F(0.5)) return below + F(1);
    if (rest < F(0.5)) return below;
    return std::fmod(below, F(2)) == F(0) ? below : below + F(1);
}

/// x rounded to an integer of type I in the given direction, saturating as a GPU's conversion
/// does: beyond the range, the nearest end of it; NaN, 0.
template <typename I, typename F>
inline I to_integer(F x, rounding mode)
{
    if (std::isnan(x)) return I(0);
    const long double r = static_cast<long double>(round_integral(x, mode));
    if (r <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (r >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(r);
}

/// x (an integer, or a double narrowed to float) rounded to F in the given direction. The value
/// is exact in long double, so the nearest F is corrected by one step where the direction asks.
template <typename F, typename X>
inline F to_floating(X x, rounding mode)
{
    const long double exact = static_cast<long double>(x);
    F r = static_cast<F>(exact);  // to nearest, ties to even
    if (std::isnan(r) || mode == rounding::nearest) return r;
    const long double got = static_cast<long double>(r);
    const bool too_far = mode == rounding::zero ? std::fabs(got) > std::fabs(exact)
                         : mode == rounding::up ? got < exact
                                                : got > exact;
    if (!too_far) return r;
    const F toward = mode == rounding::zero ? F(0)
                     : mode == rounding::up ? std::numeric_limits<F>::infinity()
                                            : -std::numeric_limits<F>::infinity();
    return std::nextafter(r, toward);
}

template <typename To, typename From>
inline To reinterpret_bits(From from)
{
    static_assert(sizeof(To) == sizeof(From), "a reinterpretation keeps the size");
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

}  // namespace cpudevice
}  // namespace zudediv

// Conversions, one function per rounding suffix: _rn to nearest even, _rz toward zero, _ru up,
// _rd down. To an integer they saturate (NaN gives 0).
#define ZUDEDIV_CONVERSION(name, From, To, how)                                                                       \
    inline To name##_rn(From x) { return ::zudediv::cpudevice::how<To>(x, ::zudediv::cpudevice::rounding::nearest); } \
    inline To name##_rz(From x) { return ::zudediv::cpudevice::how<To>(x, ::zudediv::cpudevice::rounding::zero); }    \
    inline To name##_ru(From x) { return ::zudediv::cpudevice::how<To>(x, ::zudediv::cpudevice::rounding::up); }      \
    inline To name##_rd(From x) { return ::zudediv::cpudevice::how<To>(x, ::zudediv::cpudevice::rounding::down); }
ZUDEDIV_CONVERSION(__float2int, float, int, to_integer)
ZUDEDIV_CONVERSION(__float2uint, float, unsigned int, to_integer)
ZUDEDIV_CONVERSION(__float2ll, float, long long, to_integer)
ZUDEDIV_CONVERSION(__float2ull, float, unsigned long long, to_integer)
ZUDEDIV_CONVERSION(__double2int, double, int, to_integer)
ZUDEDIV_CONVERSION(__double2uint, double, unsigned int, to_integer)
ZUDEDIV_CONVERSION(__double2ll, double, long long, to_integer)
ZUDEDIV_CONVERSION(__double2ull, double, unsigned long long, to_integer)
ZUDEDIV_CONVERSION(__int2float, int, float, to_floating)
ZUDEDIV_CONVERSION(__uint2float, unsigned int, float, to_floating)
ZUDEDIV_CONVERSION(__ll2float, long long, float, to_floating)
ZUDEDIV_CONVERSION(__ull2float, unsigned long long, float, to_floating)
ZUDEDIV_CONVERSION(__ll2double, long long, double, to_floating)
ZUDEDIV_CONVERSION(__ull2double, unsigned long long, double, to_floating)
ZUDEDIV_CONVERSION(__double2float, double, float, to_floating)
#undef ZUDEDIV_CONVERSION
/// Exact conversions.
inline double __int2double_rn(int x) { return double(x); }
inline double __uint2double_rn(unsigned int x) { return double(x); }

// Reinterpretations: the same bits as another type.
inline float __int_as_float(int x) { return zudediv::cpudevice::reinterpret_bits<float>(x); }
inline int __float_as_int(float x) { return zudediv::cpudevice::reinterpret_bits<int>(x); }
inline float __uint_as_float(unsigned int x) { return zudediv::cpudevice::reinterpret_bits<float>(x); }
inline unsigned int __float_as_uint(float x) { return zudediv::cpudevice::reinterpret_bits<unsigned int>(x); }
inline double __longlong_as_double(long long x) { return zudediv::cpudevice::reinterpret_bits<double>(x); }
inline long long __double_as_longlong(double x) { return zudediv::cpudevice::reinterpret_bits<long long>(x); }
/// The high and low 32 bits of a double, and a double from them.
inline int __double2hiint(double x) { return int(std::uint32_t(std::uint64_t(__double_as_longlong(x)) >> 32)); }
inline int __double2loint(double x) { return int(std::uint32_t(std::uint64_t(__double_as_longlong(x)))); }
inline double __hiloint2double(int hi, int lo)
{
    return __longlong_as_double(static_cast<long long>(std::uint64_t(std::uint32_t(hi)) << 32 | std::uint32_t(lo)));
}

// Match and reduce over the lanes of a warp, built on its shuffles and votes: every lane of mask
// must call them together, as on a GPU.

namespace zudediv {
namespace cpudevice {

/// The lanes of mask whose value has the same bits as the caller's.
template <typename T>
inline unsigned match_any(unsigned mask, T value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    // One round per distinct value: its lowest lane shows it, and the lanes that hold it answer.
    unsigned left = mask;
    unsigned mine = 0;
    while (left != 0) {
        const int leader = __builtin_ctz(left);
        const std::uint64_t shown = shuffle(warp_kind::shfl, mask, bits, leader, warpSize);
        const unsigned same = __ballot_sync(mask, shown == bits);
        if (shown == bits) mine = same;
        left &= ~same;
        if (same == 0) break;  // the leader's value did not come back: a lane outside the meeting
    }
    return mine;
}

/// mask when every lane of it holds the same bits (*pred = 1), else 0 (*pred = 0).
template <typename T>
inline unsigned match_all(unsigned mask, T value, int* pred)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    const int leader = mask == 0 ? 0 : __builtin_ctz(mask);
    const std::uint64_t shown = shuffle(warp_kind::shfl, mask, bits, leader, warpSize);
    const bool all = __all_sync(mask, shown == bits) != 0;
    *pred = all ? 1 : 0;
    return all ? mask : 0u;
}

/// op over the values of the lanes of mask, the same for each of them.
template <typename T, typename Op>
inline T reduce_lanes(unsigned mask, T value, Op op)
{
    if (mask == 0xFFFFFFFFu) {
        for (int offset = 16; offset > 0; offset /= 2) value = op(value, __shfl_xor_sync(mask, value, offset));
        return value;
    }
    T total = value;
    bool first = true;
    for (unsigned left = mask; left != 0; left &= left - 1) {
        const T lane_value = __shfl_sync(mask, value, __builtin_ctz(left));
        total = first ? lane_value : op(total, lane_value);
        first = false;
    }
    return total;
}

}  // namespace cpudevice
}  // namespace zudediv

#define ZUDEDIV_MATCH(T)                                                        \
    inline unsigned int __match_any_sync(unsigned int mask, T value)            \
    {                                                                           \
        return zudediv::cpudevice::match_any(mask, value);                      \
    }                                                                           \
    inline unsigned int __match_all_sync(unsigned int mask, T value, int* pred) \
    {                                                                           \
        return zudediv::cpudevice::match_all(mask, value, pred);                \
    }
ZUDEDIV_MATCH(unsigned int)
ZUDEDIV_MATCH(int)
ZUDEDIV_MATCH(unsigned long)
ZUDEDIV_MATCH(long)
ZUDEDIV_MATCH(unsigned long long)
ZUDEDIV_MATCH(long long)
ZUDEDIV_MATCH(float)
ZUDEDIV_MATCH(double)
#undef ZUDEDIV_MATCH

/// The sum (wrapping), least, greatest, and, or, xor of the values of the lanes of mask.
inline unsigned int __reduce_add_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a + b; });
}
inline int __reduce_add_sync(unsigned int mask, int value) { return int(__reduce_add_sync(mask, unsigned(value))); }
inline unsigned int __reduce_min_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a < b ? a : b; });
}
inline int __reduce_min_sync(unsigned int mask, int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](int a, int b) { return a < b ? a : b; });
}
inline unsigned int __reduce_max_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a > b ? a : b; });
}
inline int __reduce_max_sync(unsigned int mask, int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](int a, int b) { return a > b ? a : b; });
}
inline unsigned int __reduce_and_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a & b; });
}
inline unsigned int __reduce_or_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a | b; });
}
inline unsigned int __reduce_xor_sync(unsigned int mask, unsigned int value)
{
    return zudediv::cpudevice::reduce_lanes(mask, value, [](unsigned a, unsigned b) { return a ^ b; });
}

namespace zudediv {
namespace cpudevice {

/// Stops the launch whose GPU thread calls it, as a broken rule of a meeting does: the launch
/// fails with cudaErrorLaunchFailure and why goes to standard error. In host code, ends the
/// process with why.
[[noreturn]] void stop_launch(const char* why);

}  // namespace cpudevice
}  // namespace zudediv

namespace zudediv {
namespace cpudevice {

/// What a failed assert calls (the CPU device's assert.h): in a kernel, prints the assertion as a
/// GPU does, fails the launch with cudaErrorAssert and stops the GPU thread; in host code, the C
/// library's failed assert.
[[noreturn]] void assertion_failed(const char* expression, const char* file, unsigned line, const char* function);

}  // namespace cpudevice
}  // namespace zudediv

/// Stops the kernel: the launch fails.
[[noreturn]] inline void __trap() { zudediv::cpudevice::stop_launch("__trap() called"); }

// Clocks. A GPU's clock() and clock64() count cycles of its multiprocessor; here one counter
// serves the whole device: nanoseconds since its first reading, which never go back and never
// wrap (the clock rate the device reports is 1 GHz). clock() is the C library's function, which
// the CPU device's library defines for the program: in a GPU thread it reads the device counter,
// anywhere else it is the processor time the C library gives, computed as the C library does.

namespace zudediv {
namespace cpudevice {

/// The device's counter.
long long device_clock();

/// Suspends the calling GPU thread for about ns nanoseconds.
void device_sleep(unsigned int ns);

}  // namespace cpudevice
}  // namespace zudediv

inline long long int clock64() { return zudediv::cpudevice::device_clock(); }
inline void __nanosleep(unsigned int ns) { zudediv::cpudevice::device_sleep(ns); }

// Atomics limited to a block (_block) or extended to the host and peers (_system): the CPU
// device's atomics are sequentially consistent across the whole process already.
#define ZUDEDIV_SCOPED_ATOMIC(name)                         \
    template <typename... A>                                \
    inline auto name##_block(A... a)->decltype(name(a...))  \
    {                                                       \
        return name(a...);                                  \
    }                                                       \
    template <typename... A>                                \
    inline auto name##_system(A... a)->decltype(name(a...)) \
    {                                                       \
        return name(a...);                                  \
    }
ZUDEDIV_SCOPED_ATOMIC(atomicAdd)
ZUDEDIV_SCOPED_ATOMIC(atomicSub)
ZUDEDIV_SCOPED_ATOMIC(atomicExch)
ZUDEDIV_SCOPED_ATOMIC(atomicMin)
ZUDEDIV_SCOPED_ATOMIC(atomicMax)
ZUDEDIV_SCOPED_ATOMIC(atomicInc)
ZUDEDIV_SCOPED_ATOMIC(atomicDec)
ZUDEDIV_SCOPED_ATOMIC(atomicCAS)
ZUDEDIV_SCOPED_ATOMIC(atomicAnd)
ZUDEDIV_SCOPED_ATOMIC(atomicOr)
ZUDEDIV_SCOPED_ATOMIC(atomicXor)
#undef ZUDEDIV_SCOPED_ATOMIC

// NOLINTEND(bugprone-reserved-identifier,bugprone-macro-parentheses,readability-identifier-naming)
