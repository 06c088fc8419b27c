// The device functions ordinary kernels call, against what CUDA documents for them: the integer
// and bit intrinsics, integer min/max, the conversions in each rounding mode (saturating to an
// integer), the reinterpretations, the fast-math intrinsics, the match and reduce warp functions,
// the scoped atomics, the vector types' layout and the named constants. Every case runs in a
// kernel, so the suite shows the same on both backends: bit for bit where CUDA fixes the result,
// within a tolerance only for the fast-math intrinsics on a GPU.
#define __NV_NO_VECTOR_DEPRECATION_DIAG 1  // double4 and friends are deprecated in CUDA 13's headers
#include <cuda_runtime.h>
#include <math_constants.h>
#include <vector_types.h>

#include "device_array.h"
#include "device_eval.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testkit::device_array;

using u64 = unsigned long long;

u64 fbits(float v)
{
    unsigned b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
u64 dbits(double v)
{
    u64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
u64 sbits(long long v) { return u64(v); }  // a signed result, sign-extended

// ---------------------------------------------------------------------------------------------
// Integer and bit intrinsics, integer min/max.

enum class iop {
    mul24,
    umul24,
    mulhi,
    umulhi,
    mul64hi,
    umul64hi,
    brev,
    brevll,
    byte_perm,
    sad,
    usad,
    popc,
    popcll,
    clz,
    clzll,
    ffs,
    ffsll,
    hadd,
    rhadd,
    uhadd,
    urhadd,
    funnel_l,
    funnel_lc,
    funnel_r,
    funnel_rc,
    min_int_uint,
    max_int_uint,
    min_int,
    max_int,
    min_ll_ull,
    umin,
    umax,
    llmin,
    llmax,
    ullmin,
    ullmax,
    min_float,
    max_float
};

struct integer_case {
    iop op;
    u64 a, b, c;
    u64 want;  // the result's bits: an integer sign-extended, a float's bits
};

struct integer_eval {
    __device__ u64 operator()(const integer_case& k) const
    {
        const int ia = int(k.a), ib = int(k.b);
        const unsigned ua = unsigned(k.a), ub = unsigned(k.b), uc = unsigned(k.c);
        switch (k.op) {
            case iop::mul24: return u64((long long)__mul24(ia, ib));
            case iop::umul24: return __umul24(ua, ub);
            case iop::mulhi: return u64((long long)__mulhi(ia, ib));
            case iop::umulhi: return __umulhi(ua, ub);
            case iop::mul64hi: return u64(__mul64hi((long long)k.a, (long long)k.b));
            case iop::umul64hi: return __umul64hi(k.a, k.b);
            case iop::brev: return __brev(ua);
            case iop::brevll: return __brevll(k.a);
            case iop::byte_perm: return __byte_perm(ua, ub, uc);
            case iop::sad: return __sad(ia, ib, uc);
            case iop::usad: return __usad(ua, ub, uc);
            case iop::popc: return u64(__popc(ua));
            case iop::popcll: return u64(__popcll(k.a));
            case iop::clz: return u64(__clz(ia));
            case iop::clzll: return u64(__clzll((long long)k.a));
            case iop::ffs: return u64(__ffs(ia));
            case iop::ffsll: return u64(__ffsll((long long)k.a));
            case iop::hadd: return u64((long long)__hadd(ia, ib));
            case iop::rhadd: return u64((long long)__rhadd(ia, ib));
            case iop::uhadd: return __uhadd(ua, ub);
            case iop::urhadd: return __urhadd(ua, ub);
            case iop::funnel_l: return __funnelshift_l(ua, ub, uc);
            case iop::funnel_lc: return __funnelshift_lc(ua, ub, uc);
            case iop::funnel_r: return __funnelshift_r(ua, ub, uc);
            case iop::funnel_rc: return __funnelshift_rc(ua, ub, uc);
            case iop::min_int_uint: return min(ia, ub);
            case iop::max_int_uint: return max(ia, ub);
            case iop::min_int: return u64((long long)min(ia, ib));
            case iop::max_int: return u64((long long)max(ia, ib));
            case iop::min_ll_ull: return min((long long)k.a, k.b);
            case iop::umin: return umin(ua, ub);
            case iop::umax: return umax(ua, ub);
            case iop::llmin: return u64(llmin((long long)k.a, (long long)k.b));
            case iop::llmax: return u64(llmax((long long)k.a, (long long)k.b));
            case iop::ullmin: return ullmin(k.a, k.b);
            case iop::ullmax: return ullmax(k.a, k.b);
            case iop::min_float: return __float_as_uint(min(__uint_as_float(ua), __uint_as_float(ub)));
            case iop::max_float: return __float_as_uint(max(__uint_as_float(ua), __uint_as_float(ub)));
        }
        return 0;
    }
};

TEST(DeviceFunctions, IntegerIntrinsicsGiveWhatCudaDocuments)
{
    const u64 m1 = sbits(-1);
    const std::vector<integer_case> cases = {
        // Low 24 bits taken as signed; bits 24..31 ignored.
        {iop::mul24, 3, 5, 0, 15},
        {iop::mul24, 0x00FFFFFF, 2, 0, sbits(-2)},
        {iop::mul24, 0x7F000001, 0x12000003, 0, 3},
        {iop::mul24, 0x800000, 0x800000, 0, 0},  // (-2^23)^2 = 2^46: low 32 bits 0
        {iop::mul24, 0x7FFFFF, 0x7FFFFF, 0, sbits(int(0xFF000001u))},
        {iop::umul24, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFE000001u},
        {iop::umul24, 0x01000003, 5, 0, 15},
        {iop::mulhi, 0x40000000, 4, 0, 1},
        {iop::mulhi, unsigned(-1), 1, 0, m1},
        {iop::mulhi, unsigned(INT_MIN), unsigned(INT_MIN), 0, 0x40000000},
        {iop::mulhi, unsigned(INT_MIN), unsigned(INT_MAX), 0, sbits(int(0xC0000000u))},
        {iop::umulhi, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE},
        {iop::umulhi, 0x80000000, 2, 0, 1},
        {iop::mul64hi, u64(LLONG_MIN), u64(LLONG_MIN), 0, 0x4000000000000000ull},
        {iop::mul64hi, m1, 1, 0, m1},
        {iop::mul64hi, 0x100000000ull, 0x100000000ull, 0, 1},
        {iop::umul64hi, ~0ull, ~0ull, 0, 0xFFFFFFFFFFFFFFFEull},
        {iop::umul64hi, 1ull << 63, 4, 0, 2},
        {iop::brev, 1, 0, 0, 0x80000000u},
        {iop::brev, 0x12345678, 0, 0, 0x1E6A2C48u},
        {iop::brev, 0xF0000000, 0, 0, 0xF},
        {iop::brev, 0, 0, 0, 0},
        {iop::brevll, 1, 0, 0, 0x8000000000000000ull},
        {iop::brevll, 0x0000000100000003ull, 0, 0, 0xC000000080000000ull},
        // Bytes 0..3 from x, 4..7 from y; each selector nibble's low three bits pick one.
        {iop::byte_perm, 0x33221100, 0x77665544, 0x3210, 0x33221100},
        {iop::byte_perm, 0x33221100, 0x77665544, 0x7654, 0x77665544},
        {iop::byte_perm, 0x33221100, 0x77665544, 0x0123, 0x00112233},
        {iop::byte_perm, 0x33221100, 0x77665544, 0x5140, 0x55114400},
        {iop::byte_perm, 0x33221100, 0x77665544, 0xFFFF3210, 0x33221100},  // the upper half is not read
        {iop::sad, 5, 9, 10, 14},
        {iop::sad, unsigned(INT_MIN), unsigned(INT_MAX), 0, 0xFFFFFFFF},  // |x - y| beyond INT_MAX
        {iop::usad, 3, 10, 1, 8},
        {iop::usad, 0xFFFFFFFF, 0, 1, 0},  // the sum wraps
        {iop::popc, 0xFFFFFFFF, 0, 0, 32},
        {iop::popcll, 0x8000000000000001ull, 0, 0, 2},
        {iop::clz, 0, 0, 0, 32},
        {iop::clz, 1, 0, 0, 31},
        {iop::clz, 0x80000000, 0, 0, 0},
        {iop::clzll, 0, 0, 0, 64},
        {iop::clzll, 1, 0, 0, 63},
        {iop::ffs, 0, 0, 0, 0},
        {iop::ffs, 0x80000000, 0, 0, 32},
        {iop::ffsll, 0x100000000ull, 0, 0, 33},
        {iop::hadd, unsigned(INT_MAX), unsigned(INT_MAX), 0, u64(INT_MAX)},  // no overflow
        {iop::hadd, unsigned(-3), 0, 0, sbits(-2)},
        {iop::rhadd, unsigned(-3), 0, 0, m1},
        {iop::uhadd, 0xFFFFFFFF, 1, 0, 0x80000000u},
        {iop::urhadd, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        // Funnel shifts of hi:lo, lo first.
        {iop::funnel_l, 0x89ABCDEF, 0x01234567, 8, 0x23456789},
        {iop::funnel_l, 0x89ABCDEF, 0x01234567, 40, 0x23456789},   // the shift wraps
        {iop::funnel_lc, 0x89ABCDEF, 0x01234567, 40, 0x89ABCDEF},  // clamped to 32
        {iop::funnel_r, 0x89ABCDEF, 0x01234567, 8, 0x6789ABCD},
        {iop::funnel_rc, 0x89ABCDEF, 0x01234567, 40, 0x01234567},
        // A signed and an unsigned operand compare as unsigned.
        {iop::min_int_uint, unsigned(-1), 1, 0, 1},
        {iop::max_int_uint, unsigned(-1), 1, 0, 0xFFFFFFFF},
        {iop::min_int, unsigned(-5), 3, 0, sbits(-5)},
        {iop::max_int, unsigned(-5), 3, 0, 3},
        {iop::min_ll_ull, sbits(-5), 3, 0, 3},
        {iop::umin, 0xFFFFFFFF, 7, 0, 7},
        {iop::umax, 0xFFFFFFFF, 7, 0, 0xFFFFFFFF},
        {iop::llmin, sbits(LLONG_MIN), 7, 0, sbits(LLONG_MIN)},
        {iop::llmax, sbits(LLONG_MIN), 7, 0, 7},
        {iop::ullmin, ~0ull, 7, 0, 7},
        {iop::ullmax, ~0ull, 7, 0, ~0ull},
        // The float forms are fminf and fmaxf: a NaN loses.
        {iop::min_float, fbits(NAN), fbits(1.0f), 0, fbits(1.0f)},
        {iop::max_float, fbits(-2.0f), fbits(NAN), 0, fbits(-2.0f)},
        {iop::min_float, fbits(-0.5f), fbits(0.25f), 0, fbits(-0.5f)},
    };
    const std::vector<u64> got = testkit::on_device<u64>(integer_eval{}, cases);
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].want) << "case " << k << " (operation " << int(cases[k].op) << ", a " << std::hex
                                         << cases[k].a << ", b " << cases[k].b << ", c " << cases[k].c << ")";
}

// ---------------------------------------------------------------------------------------------
// Conversions in the four rounding modes, and reinterpretations.

enum class cop { f2i, f2u, f2ll, f2ull, d2i, d2u, d2ll, d2ull, i2f, u2f, ll2f, ull2f, ll2d, ull2d, d2f };

struct conversion_case {
    cop op;
    double real;  // the input of a conversion from float (exact) or double
    u64 integer;  // the input of a conversion from an integer (the bits of a signed one)
    u64 want[4];  // the result's bits for _rn, _rz, _ru, _rd
};

struct conversion_results {
    u64 bits[4];
};

struct conversion_eval {
    __device__ conversion_results operator()(const conversion_case& k) const
    {
        const float f = float(k.real);
        const double d = k.real;
        const int i = int(k.integer);
        const unsigned u = unsigned(k.integer);
        const long long ll = (long long)k.integer;
        const u64 ull = k.integer;
        conversion_results r{};
#define ZUDEDIV_TEST_MODES(call, wrap) \
    r.bits[0] = wrap(call##_rn);       \
    r.bits[1] = wrap(call##_rz);       \
    r.bits[2] = wrap(call##_ru);       \
    r.bits[3] = wrap(call##_rd);       \
    break
#define ZUDEDIV_SIGNED(fn) u64((long long)fn(ARG))
#define ZUDEDIV_UNSIGNED(fn) u64(fn(ARG))
#define ZUDEDIV_FLOAT(fn) u64(__float_as_uint(fn(ARG)))
#define ZUDEDIV_DOUBLE(fn) u64(__double_as_longlong(fn(ARG)))
        switch (k.op) {
#define ARG f
            case cop::f2i: ZUDEDIV_TEST_MODES(__float2int, ZUDEDIV_SIGNED);
            case cop::f2u: ZUDEDIV_TEST_MODES(__float2uint, ZUDEDIV_UNSIGNED);
            case cop::f2ll: ZUDEDIV_TEST_MODES(__float2ll, ZUDEDIV_SIGNED);
            case cop::f2ull: ZUDEDIV_TEST_MODES(__float2ull, ZUDEDIV_UNSIGNED);
#undef ARG
#define ARG d
            case cop::d2i: ZUDEDIV_TEST_MODES(__double2int, ZUDEDIV_SIGNED);
            case cop::d2u: ZUDEDIV_TEST_MODES(__double2uint, ZUDEDIV_UNSIGNED);
            case cop::d2ll: ZUDEDIV_TEST_MODES(__double2ll, ZUDEDIV_SIGNED);
            case cop::d2ull: ZUDEDIV_TEST_MODES(__double2ull, ZUDEDIV_UNSIGNED);
            case cop::d2f: ZUDEDIV_TEST_MODES(__double2float, ZUDEDIV_FLOAT);
#undef ARG
#define ARG i
            case cop::i2f: ZUDEDIV_TEST_MODES(__int2float, ZUDEDIV_FLOAT);
#undef ARG
#define ARG u
            case cop::u2f: ZUDEDIV_TEST_MODES(__uint2float, ZUDEDIV_FLOAT);
#undef ARG
#define ARG ll
            case cop::ll2f: ZUDEDIV_TEST_MODES(__ll2float, ZUDEDIV_FLOAT);
            case cop::ll2d: ZUDEDIV_TEST_MODES(__ll2double, ZUDEDIV_DOUBLE);
#undef ARG
#define ARG ull
            case cop::ull2f: ZUDEDIV_TEST_MODES(__ull2float, ZUDEDIV_FLOAT);
            case cop::ull2d: ZUDEDIV_TEST_MODES(__ull2double, ZUDEDIV_DOUBLE);
#undef ARG
        }
#undef ZUDEDIV_TEST_MODES
#undef ZUDEDIV_SIGNED
#undef ZUDEDIV_UNSIGNED
#undef ZUDEDIV_FLOAT
#undef ZUDEDIV_DOUBLE
        return r;
    }
};

TEST(DeviceFunctions, ConversionsRoundAsTheirSuffixSaysAndSaturate)
{
    const u64 imax = u64(INT_MAX), imin = sbits(INT_MIN), umax = 0xFFFFFFFFu;
    const u64 llmax = u64(LLONG_MAX), llmin = sbits(LLONG_MIN), ullmax = ~0ull;
    const double nan = std::nan("");
    const double two63 = 9223372036854775808.0;
    const std::vector<conversion_case> cases = {
        // To int: nearest even, toward zero, up, down.
        {cop::f2i, 2.5, 0, {2, 2, 3, 2}},
        {cop::f2i, 3.5, 0, {4, 3, 4, 3}},
        {cop::f2i, -2.5, 0, {sbits(-2), sbits(-2), sbits(-2), sbits(-3)}},
        {cop::f2i, -0.5, 0, {0, 0, 0, sbits(-1)}},
        {cop::f2i, 2147483520.0, 0, {2147483520, 2147483520, 2147483520, 2147483520}},  // below 2^31
        {cop::f2i, 2147483648.0, 0, {imax, imax, imax, imax}},
        {cop::f2i, -1e10, 0, {imin, imin, imin, imin}},
        {cop::f2i, HUGE_VAL, 0, {imax, imax, imax, imax}},
        {cop::f2i, -HUGE_VAL, 0, {imin, imin, imin, imin}},
        {cop::f2i, nan, 0, {0, 0, 0, 0}},
        {cop::f2u, 1.5, 0, {2, 1, 2, 1}},
        {cop::f2u, -0.7, 0, {0, 0, 0, 0}},  // -1 and -0 clamp to 0
        {cop::f2u, 4294967040.0, 0, {4294967040u, 4294967040u, 4294967040u, 4294967040u}},
        {cop::f2u, 4294967296.0, 0, {umax, umax, umax, umax}},
        {cop::f2u, nan, 0, {0, 0, 0, 0}},
        {cop::f2ll, -1.5, 0, {sbits(-2), sbits(-1), sbits(-1), sbits(-2)}},
        {cop::f2ll, two63, 0, {llmax, llmax, llmax, llmax}},
        {cop::f2ll, -two63, 0, {llmin, llmin, llmin, llmin}},  // exactly the least
        {cop::f2ull, two63, 0, {1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}},
        {cop::f2ull, 18446744073709551616.0, 0, {ullmax, ullmax, ullmax, ullmax}},
        {cop::f2ull, -1.0, 0, {0, 0, 0, 0}},
        // Rounding first, then saturation.
        {cop::d2i, 2147483647.5, 0, {imax, imax, imax, imax}},
        {cop::d2i, -2147483648.5, 0, {imin, imin, imin, imin}},
        {cop::d2i, 0.49999999999999994, 0, {0, 0, 1, 0}},  // not 1: adding one half would round up
        {cop::d2u, 4294967295.5, 0, {umax, umax, umax, umax}},
        {cop::d2u, -1e-300, 0, {0, 0, 0, 0}},
        {cop::d2ll, 2251799813685248.5, 0, {2251799813685248, 2251799813685248, 2251799813685249, 2251799813685248}},
        {cop::d2ll, 9.3e18, 0, {llmax, llmax, llmax, llmax}},
        {cop::d2ull,
         1.8e19,
         0,
         {18000000000000000000ull, 18000000000000000000ull, 18000000000000000000ull, 18000000000000000000ull}},
        {cop::d2ull, 2e19, 0, {ullmax, ullmax, ullmax, ullmax}},
        // To float: the two neighbours of a value that is not a float, ties to the even one.
        {cop::i2f, 0, 16777217, {fbits(16777216.f), fbits(16777216.f), fbits(16777218.f), fbits(16777216.f)}},
        {cop::i2f,
         0,
         sbits(-16777217),
         {fbits(-16777216.f), fbits(-16777216.f), fbits(-16777216.f), fbits(-16777218.f)}},
        {cop::i2f, 0, 16777219, {fbits(16777220.f), fbits(16777218.f), fbits(16777220.f), fbits(16777218.f)}},
        {cop::i2f,
         0,
         u64(INT_MAX),
         {fbits(2147483648.f), fbits(2147483520.f), fbits(2147483648.f), fbits(2147483520.f)}},
        {cop::i2f, 0, imin, {fbits(-2147483648.f), fbits(-2147483648.f), fbits(-2147483648.f), fbits(-2147483648.f)}},
        {cop::u2f, 0, umax, {fbits(4294967296.f), fbits(4294967040.f), fbits(4294967296.f), fbits(4294967040.f)}},
        // 2^60 + 1 is neither a float nor a double: a conversion through double would lose the 1.
        {cop::ll2f,
         0,
         (1ull << 60) + 1,
         {fbits(1152921504606846976.f), fbits(1152921504606846976.f), fbits(1152921642045800448.f),
          fbits(1152921504606846976.f)}},
        {cop::ll2f,
         0,
         llmax,
         {fbits(9223372036854775808.f), fbits(9223371487098961920.f), fbits(9223372036854775808.f),
          fbits(9223371487098961920.f)}},
        {cop::ull2f,
         0,
         ullmax,
         {fbits(18446744073709551616.f), fbits(18446742974197923840.f), fbits(18446744073709551616.f),
          fbits(18446742974197923840.f)}},
        {cop::ll2d,
         0,
         (1ull << 53) + 1,
         {dbits(9007199254740992.0), dbits(9007199254740992.0), dbits(9007199254740994.0), dbits(9007199254740992.0)}},
        {cop::ll2d,
         0,
         sbits(-(1ll << 53) - 1),
         {dbits(-9007199254740992.0), dbits(-9007199254740992.0), dbits(-9007199254740992.0),
          dbits(-9007199254740994.0)}},
        {cop::ull2d,
         0,
         ullmax,
         {dbits(18446744073709551616.0), dbits(18446744073709549568.0), dbits(18446744073709551616.0),
          dbits(18446744073709549568.0)}},
        // Double to float: ties, overflow to infinity or the largest float, underflow.
        {cop::d2f, 1.0 + 0x1p-24, 0, {fbits(1.0f), fbits(1.0f), fbits(1.0f + 0x1p-23f), fbits(1.0f)}},
        {cop::d2f, -1.0 - 0x1p-24, 0, {fbits(-1.0f), fbits(-1.0f), fbits(-1.0f), fbits(-1.0f - 0x1p-23f)}},
        {cop::d2f, 1e39, 0, {fbits(INFINITY), fbits(FLT_MAX), fbits(INFINITY), fbits(FLT_MAX)}},
        {cop::d2f, -1e39, 0, {fbits(-INFINITY), fbits(-FLT_MAX), fbits(-FLT_MAX), fbits(-INFINITY)}},
        {cop::d2f, 1e-46, 0, {fbits(0.0f), fbits(0.0f), fbits(0x1p-149f), fbits(0.0f)}},
    };
    const std::vector<conversion_results> got = testkit::on_device<conversion_results>(conversion_eval{}, cases);
    const char* const modes[] = {"_rn", "_rz", "_ru", "_rd"};
    for (std::size_t k = 0; k < cases.size(); ++k)
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(got[k].bits[m], cases[k].want[m])
                << "case " << k << " (conversion " << int(cases[k].op) << modes[m] << " of " << cases[k].real << " / "
                << (long long)cases[k].integer << ")";
}

struct nan_conversion_eval {
    __device__ u64 operator()(double x) const { return __float_as_uint(__double2float_rz(x)); }
};

TEST(DeviceFunctions, ANanStaysNanInEveryConversionToFloat)
{
    const std::vector<u64> got = testkit::on_device<u64>(nan_conversion_eval{}, std::vector<double>{std::nan("")});
    float f;
    const unsigned bits = unsigned(got[0]);
    std::memcpy(&f, &bits, sizeof f);
    EXPECT_TRUE(std::isnan(f));
}

struct reinterpret_results {
    unsigned float_as_uint, int_as_float_bits;
    u64 double_as_longlong, longlong_as_double_bits;
    int hi, lo;
    u64 hilo_bits;
};

struct reinterpret_eval {
    __device__ reinterpret_results operator()(int) const
    {
        reinterpret_results r{};
        r.float_as_uint = __float_as_uint(-0.0f);
        r.int_as_float_bits = __float_as_uint(__int_as_float(0x3f800000));
        r.double_as_longlong = u64(__double_as_longlong(1.0));
        r.longlong_as_double_bits = u64(__double_as_longlong(__longlong_as_double(0x7FF0000000000000ll)));
        r.hi = __double2hiint(-2.5);
        r.lo = __double2loint(1.0 + 0x1p-52);
        r.hilo_bits = u64(__double_as_longlong(__hiloint2double(0x40000000, 1)));
        return r;
    }
};

TEST(DeviceFunctions, ReinterpretationsKeepTheBits)
{
    const reinterpret_results r = testkit::on_device<reinterpret_results>(reinterpret_eval{}, std::vector<int>{0})[0];
    EXPECT_EQ(r.float_as_uint, 0x80000000u);
    EXPECT_EQ(r.int_as_float_bits, 0x3f800000u);
    EXPECT_EQ(r.double_as_longlong, 0x3FF0000000000000ull);
    EXPECT_EQ(r.longlong_as_double_bits, 0x7FF0000000000000ull);
    EXPECT_EQ(unsigned(r.hi), 0xC0040000u);
    EXPECT_EQ(r.lo, 1);
    EXPECT_EQ(r.hilo_bits, 0x4000000000000001ull);
}

// ---------------------------------------------------------------------------------------------
// Fast-math intrinsics: the accurate functions on the CPU device; on a GPU within their
// documented error for these moderate arguments.

struct fast_math_results {
    float v[12];
};

struct fast_math_eval {
    __device__ fast_math_results operator()(float x) const
    {
        fast_math_results r{};
        r.v[0] = __expf(x);
        r.v[1] = __logf(x + 4.0f);
        r.v[2] = __sinf(x);
        r.v[3] = __cosf(x);
        r.v[4] = __powf(x + 4.0f, 1.5f);
        r.v[5] = __fdividef(x, 3.0f);
        r.v[6] = __saturatef(x);
        r.v[7] = rsqrtf(x + 4.0f);
        sincosf(x, &r.v[8], &r.v[9]);
        __sincosf(x, &r.v[10], &r.v[11]);
        return r;
    }
};

TEST(DeviceFunctions, FastMathIntrinsicsFollowTheAccurateFunctions)
{
    const std::vector<float> inputs = {-3.0f, -1.25f, -0.5f, 0.0f, 0.3f, 0.75f, 1.0f, 1.5f, 2.9f, NAN};
    const std::vector<fast_math_results> got = testkit::on_device<fast_math_results>(fast_math_eval{}, inputs);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const float x = inputs[k];
        const float want[12] = {std::exp(x),
                                std::log(x + 4.0f),
                                std::sin(x),
                                std::cos(x),
                                std::pow(x + 4.0f, 1.5f),
                                x / 3.0f,
                                std::isnan(x) ? 0.0f : (x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x)),
                                1.0f / std::sqrt(x + 4.0f),
                                std::sin(x),
                                std::cos(x),
                                std::sin(x),
                                std::cos(x)};
        for (int j = 0; j < 12; ++j) {
            // __saturatef is exact everywhere; the others are approximations on a GPU.
            const int gpu_ulps = j == 6 ? 0 : 64;
            testkit::expect_bits(want[j], got[k].v[j], gpu_ulps,
                                 "input " + std::to_string(x) + ", function " + std::to_string(j), 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Match and reduce over a warp.

struct warp_results {
    unsigned match_any;
    unsigned match_all;
    int match_all_pred;
    unsigned match_all_same;
    int match_all_same_pred;
    unsigned add, min, max, and_, or_, xor_;
    int add_signed, min_signed, max_signed;
    unsigned partial_add, partial_match;
    int reduced;  // the __reduce functions exist from compute capability 8.0 on
};

// Lane values with repeats; the even lanes also reduce and match among themselves.
__host__ __device__ unsigned lane_value(unsigned lane) { return (lane * 7u) % 5u + (lane == 31 ? 1000u : 0u); }

__global__ void warp_functions(warp_results* out)
{
    const unsigned t = threadIdx.x;
    const unsigned lane = t % 32;
    const unsigned v = lane_value(lane) + t / 32 * 100;  // warps do not see each other's values
    warp_results r{};
    r.match_any = __match_any_sync(0xFFFFFFFFu, v);
    r.match_all = __match_all_sync(0xFFFFFFFFu, v, &r.match_all_pred);
    r.match_all_same = __match_all_sync(0xFFFFFFFFu, 42.0f, &r.match_all_same_pred);
#if !defined(__CUDA_ARCH__) || __CUDA_ARCH__ >= 800
    r.reduced = 1;
    r.add = __reduce_add_sync(0xFFFFFFFFu, v);
    r.min = __reduce_min_sync(0xFFFFFFFFu, v);
    r.max = __reduce_max_sync(0xFFFFFFFFu, v);
    r.and_ = __reduce_and_sync(0xFFFFFFFFu, v | 0x10u);
    r.or_ = __reduce_or_sync(0xFFFFFFFFu, v);
    r.xor_ = __reduce_xor_sync(0xFFFFFFFFu, v);
    r.add_signed = __reduce_add_sync(0xFFFFFFFFu, int(lane) - 40);
    r.min_signed = __reduce_min_sync(0xFFFFFFFFu, int(lane) - 40);
    r.max_signed = __reduce_max_sync(0xFFFFFFFFu, -int(lane));
    if (lane % 2 == 0) r.partial_add = __reduce_add_sync(0x55555555u, v);
#endif
    if (lane % 2 == 0) r.partial_match = __match_any_sync(0x55555555u, (unsigned long long)v << 40);
    out[t] = r;
}

TEST(DeviceFunctions, MatchAndReduceCombineTheLanesOfTheirMask)
{
    const unsigned threads = 64;
    device_array<warp_results> out(threads);
    zudediv::launch(warp_functions, dim3(1), dim3(threads), out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<warp_results> got = out.values();
    for (unsigned t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const unsigned warp = t / 32;
        const auto value = [&](unsigned lane) { return lane_value(lane) + warp * 100; };
        unsigned same = 0, sum = 0, lo = ~0u, hi = 0, all_and = ~0u, any_or = 0, parity = 0;
        unsigned even_sum = 0, even_same = 0;
        int signed_sum = 0;
        for (unsigned lane = 0; lane < 32; ++lane) {
            const unsigned v = value(lane);
            if (v == value(t % 32)) same |= 1u << lane;
            if (lane % 2 == 0) {
                even_sum += v;
                if (v == value(t % 32)) even_same |= 1u << lane;
            }
            sum += v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            all_and &= v | 0x10u;
            any_or |= v;
            parity ^= v;
            signed_sum += int(lane) - 40;
        }
        const warp_results& r = got[t];
        EXPECT_EQ(r.match_any, same);
        EXPECT_EQ(r.match_all, 0u);
        EXPECT_EQ(r.match_all_pred, 0);
        EXPECT_EQ(r.match_all_same, 0xFFFFFFFFu);
        EXPECT_EQ(r.match_all_same_pred, 1);
        if (t % 2 == 0) {
            EXPECT_EQ(r.partial_match, even_same);
        }
        // A GPU build for an older architecture has no __reduce functions (the CPU device has).
        EXPECT_EQ(r.reduced, zudediv::platform::is_cuda ? r.reduced : 1);
        if (r.reduced == 0) continue;
        EXPECT_EQ(r.add, sum);
        EXPECT_EQ(r.min, lo);
        EXPECT_EQ(r.max, hi);
        EXPECT_EQ(r.and_, all_and);
        EXPECT_EQ(r.or_, any_or);
        EXPECT_EQ(r.xor_, parity);
        EXPECT_EQ(r.add_signed, signed_sum);
        EXPECT_EQ(r.min_signed, -40);
        EXPECT_EQ(r.max_signed, 0);
        if (t % 2 == 0) {
            EXPECT_EQ(r.partial_add, even_sum);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Scoped atomics.

__global__ void scoped_atomics(unsigned* counters, unsigned long long* wide, int* lowest)
{
    atomicAdd_block(&counters[0], 1u);
    atomicAdd_system(&counters[1], 2u);
    atomicInc_block(&counters[2], 99u);  // wraps at 100
    atomicMax_system(&counters[3], blockIdx.x * blockDim.x + threadIdx.x);
    atomicAdd_system(wide, 1ull << 40);
    atomicMin_block(lowest, -int(threadIdx.x));
    // An increment through compare-and-swap, as code without a matching atomic writes it.
    unsigned old = 0, assumed = 0;
    do {
        assumed = old;
        old = atomicCAS_system(&counters[4], assumed, assumed + 1);
    } while (old != assumed);
}

TEST(DeviceFunctions, ScopedAtomicsAreAtomics)
{
    const unsigned blocks = 4, threads = 64, total = blocks * threads;
    device_array<unsigned> counters(5, 0u);
    device_array<unsigned long long> wide(1, 0ull);
    device_array<int> lowest(1, 0);
    zudediv::launch(scoped_atomics, dim3(blocks), dim3(threads), counters.get(), wide.get(), lowest.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> c = counters.values();
    EXPECT_EQ(c[0], total);
    EXPECT_EQ(c[1], 2 * total);
    EXPECT_EQ(c[2], total % 100);
    EXPECT_EQ(c[3], total - 1);
    EXPECT_EQ(c[4], total);
    EXPECT_EQ(wide.values()[0], (unsigned long long)total << 40);
    EXPECT_EQ(lowest.values()[0], -int(threads - 1));
}

// ---------------------------------------------------------------------------------------------
// Vector types: CUDA's sizes and alignments, so that records holding them lay out alike.

template <typename V, std::size_t Size, std::size_t Align>
constexpr bool layout_is()
{
    return sizeof(V) == Size && alignof(V) == Align;
}
static_assert(layout_is<char1, 1, 1>() && layout_is<char2, 2, 2>() && layout_is<char3, 3, 1>() &&
                  layout_is<char4, 4, 4>(),
              "char vectors");
static_assert(layout_is<uchar3, 3, 1>() && layout_is<uchar4, 4, 4>(), "uchar vectors");
static_assert(layout_is<short1, 2, 2>() && layout_is<short2, 4, 4>() && layout_is<short3, 6, 2>() &&
                  layout_is<short4, 8, 8>(),
              "short vectors");
static_assert(layout_is<ushort2, 4, 4>(), "ushort vectors");
static_assert(layout_is<int1, 4, 4>() && layout_is<int2, 8, 8>() && layout_is<int3, 12, 4>() &&
                  layout_is<int4, 16, 16>(),
              "int vectors");
static_assert(layout_is<uint3, 12, 4>() && layout_is<uint4, 16, 16>(), "uint vectors");
static_assert(layout_is<float1, 4, 4>() && layout_is<float2, 8, 8>() && layout_is<float3, 12, 4>() &&
                  layout_is<float4, 16, 16>(),
              "float vectors");
static_assert(layout_is<double1, 8, 8>() && layout_is<double2, 16, 16>() && layout_is<double3, 24, 8>() &&
                  layout_is<double4, 32, 16>(),
              "double vectors");
static_assert(layout_is<longlong1, 8, 8>() && layout_is<longlong2, 16, 16>() && layout_is<longlong3, 24, 8>() &&
                  layout_is<longlong4, 32, 16>(),
              "long long vectors");
static_assert(layout_is<ulonglong2, 16, 16>() && layout_is<ulong2, 16, 16>() && layout_is<long4, 32, 16>(),
              "unsigned long long and long vectors");
static_assert(layout_is<dim3, 12, 4>(), "dim3");

struct packed {
    char c;
    float3 p;  // at 4: three floats, no padding of their own
    double2 d;
};
static_assert(offsetof(packed, p) == 4 && offsetof(packed, d) == 16 && sizeof(packed) == 32, "record layout");

__global__ void add_vectors(const float4* a, const float4* b, float4* sum, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) sum[i] = make_float4(a[i].x + b[i].x, a[i].y + b[i].y, a[i].z + b[i].z, a[i].w + b[i].w);
}

TEST(DeviceFunctions, VectorTypesAreAggregatesWithTheirMakeFunctions)
{
    const dim3 d(7);
    EXPECT_EQ(d.y, 1u);
    EXPECT_EQ(d.z, 1u);
    const uchar4 u = make_uchar4(1, 2, 3, 250);
    EXPECT_EQ(u.w, 250);
    const longlong2 l = make_longlong2(-1, LLONG_MAX);
    EXPECT_EQ(l.y, LLONG_MAX);
    const std::vector<float4> a = {make_float4(1, 2, 3, 4), make_float4(0.5f, -1, 1e30f, 0)};
    const std::vector<float4> b = {float4{10, 20, 30, 40}, make_float4(0.25f, 1, -1e30f, -0.0f)};
    device_array<float4> da(a), db(b), dsum(a.size());
    zudediv::launch(add_vectors, dim3(1), dim3(32), static_cast<const float4*>(da.get()),
                    static_cast<const float4*>(db.get()), dsum.get(), int(a.size()));
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float4> sum = dsum.values();
    EXPECT_EQ(sum[0].w, 44.0f);
    EXPECT_EQ(sum[1].x, 0.75f);
    EXPECT_EQ(sum[1].z, 0.0f);
    EXPECT_FALSE(std::signbit(sum[1].w));  // 0 + -0 is +0
}

// ---------------------------------------------------------------------------------------------
// Named constants: the values nearest to what they name.

// Some of them are device expressions under nvcc: they are read in a kernel.
struct constant_values {
    float pi_f, sqrt_half_f, inf_f, nan_f, min_denorm_f, two_to_32_f;
    double pi, sqrt_two, ln2, inf, nan;
};

struct constants_eval {
    __device__ constant_values operator()(int) const
    {
        return constant_values{CUDART_PI_F,         CUDART_SQRT_HALF_F, CUDART_INF_F, CUDART_NAN_F,
                               CUDART_MIN_DENORM_F, CUDART_TWO_TO_32_F, CUDART_PI,    CUDART_SQRT_TWO,
                               CUDART_LN2,          CUDART_INF,         CUDART_NAN};
    }
};

TEST(DeviceFunctions, NamedConstantsHaveTheNearestValues)
{
    const constant_values c = testkit::on_device<constant_values>(constants_eval{}, std::vector<int>{0})[0];
    EXPECT_EQ(fbits(c.pi_f), 0x40490FDBu);
    EXPECT_EQ(dbits(c.pi), 0x400921FB54442D18ull);
    EXPECT_EQ(fbits(c.sqrt_half_f), 0x3F3504F3u);
    EXPECT_EQ(dbits(c.sqrt_two), dbits(std::sqrt(2.0)));
    EXPECT_EQ(dbits(c.ln2), dbits(std::log(2.0)));
    EXPECT_EQ(fbits(c.inf_f), 0x7F800000u);
    EXPECT_TRUE(std::isnan(c.nan_f));
    EXPECT_TRUE(std::isnan(c.nan));
    EXPECT_EQ(dbits(c.inf), 0x7FF0000000000000ull);
    EXPECT_EQ(fbits(c.min_denorm_f), 1u);
    EXPECT_EQ(c.two_to_32_f, 4294967296.0f);
}

}  // namespace
