// Deterministic generators whose whole state is a caller-held seed (a 29-bit LCG on a 32-bit seed,
// an LCG modulo 2^32 - 1 on a 64-bit seed) and float hashes that turn coordinates into repeatable
// noise in [0, 1). All callable on host and device; seeds and uniform draws are bit-identical on
// both.
#pragma once

#include "zudediv/common.h"

#include <cstdint>
#include <math.h>

namespace zudediv {

/// The generators' constants, one copy per module like the shared constants.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr std::int32_t dpr32_mult = 25137;
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr std::int32_t dpr32_mod = 536870912;  // 2^29
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr std::int64_t random_dpr64_mult = 1201633;
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr std::int64_t random_dpr64_mod = 4294967295;  // 2^32 - 1, not 2^32

namespace detail {

constexpr float two_to_minus_29 = 1.862645149230957031250e-09f;   // 0x31000000
constexpr float two_to_minus_32 = 2.3283064365386962890625e-10f;  // 0x2F800000

// One step of a generator: x = s * mult + 1 wrapped in the seed's width (the unsigned twin keeps
// that free of signed overflow), then the truncated remainder by mod folded into [0, mod).
template <typename S, typename U>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S lcg_step(S s, S mult, S mod)
{
    const S x = S(U(s) * U(mult) + U(1));
    S r = x % mod;
    if (r < 0) r += mod;
    return r;
}

// The 29-bit step s -> s * 25137 + 1 wrapped in 32 bits, reduced into [0, 2^29): the truncated
// remainder by 2^29, folded up by 2^29 when negative, is the low 29 bits of the wrapped value for
// every seed, so one mask gives it with no dependent correction.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::int32_t dpr32_step(std::int32_t s)
{
    return std::int32_t((std::uint32_t(s) * std::uint32_t(dpr32_mult) + 1u) & std::uint32_t(dpr32_mod - 1));
}

// Residue arithmetic for jumping the generators ahead. Modulo 2^32 by unsigned wrap-around: the
// 29-bit generator's step is s -> 25137 s + 1 modulo 2^29, and 2^29 divides 2^32, so its residues
// are the low 29 bits of results computed here.
struct residues_mod_2_32 {
    using value = std::uint32_t;
    ZUDEDIV_HOST_DEVICE static value add(value a, value b) { return a + b; }
    ZUDEDIV_HOST_DEVICE static value mul(value a, value b) { return a * b; }
};

// Modulo 2^32 - 1, on values below it: 2^32 = 1 modulo 2^32 - 1, so a 64-bit product folds into
// its two halves' sum.
struct residues_mod_2_32_minus_1 {
    using value = std::uint64_t;
    static constexpr value mod = 4294967295u;
    ZUDEDIV_HOST_DEVICE static value add(value a, value b)
    {
        const value t = a + b;
        return t >= mod ? t - mod : t;
    }
    ZUDEDIV_HOST_DEVICE static value mul(value a, value b)
    {
        const value p = a * b;                                    // below 2^64
        const value once = (p & 0xFFFFFFFFu) + (p >> 32);         // below 2^33
        const value twice = (once & 0xFFFFFFFFu) + (once >> 32);  // at most 2^32
        return twice >= mod ? twice - mod : twice;
    }
};

// The map (s, k) -> (mult s + slope k + plus, k + advance) on residues. With slope 0 it is an
// affine generator step; with slope != 0 it also carries a step that adds the index k.
template <typename R>
struct index_affine_map {
    typename R::value mult, slope, plus, advance;
};

// later after earlier.
template <typename R>
ZUDEDIV_HOST_DEVICE index_affine_map<R> compose(const index_affine_map<R>& later, const index_affine_map<R>& earlier)
{
    using v = typename R::value;
    const v mult = R::mul(later.mult, earlier.mult);
    const v slope = R::add(R::mul(later.mult, earlier.slope), later.slope);
    const v plus = R::add(R::add(R::mul(later.mult, earlier.plus), R::mul(later.slope, earlier.advance)), later.plus);
    return index_affine_map<R>{mult, slope, plus, R::add(earlier.advance, later.advance)};
}

// f applied n times, by squaring over the low Bits bits of n: a fixed trip count, no loop over n.
template <int Bits, typename R>
ZUDEDIV_HOST_DEVICE index_affine_map<R> power(index_affine_map<R> f, unsigned long long n)
{
    index_affine_map<R> result{1, 0, 0, 0};
    for (int bit = 0; bit < Bits; ++bit) {
        if ((n >> bit) & 1u) result = compose(f, result);
        f = compose(f, f);
    }
    return result;
}

// Seed k of the per-thread derivation s_k = dpr32 step of (s_(k-1) + k + 1), 32-bit wrapping
// addition, s_(-1) = start; the same bits as deriving seeds 0 .. k one after another. As a map of
// (s, k) one derivation step is s -> 25137 s + 25137 k + 25138, k -> k + 1, taken k + 1 times
// from (start, 0). Seeds of consecutive threads follow from one another by that step, and the
// caller's seed after a fill of P threads is seed P - 1.
ZUDEDIV_HOST_DEVICE inline std::int32_t dpr32_thread_seed(std::int32_t start, std::uint32_t k)
{
    const std::uint32_t a = std::uint32_t(dpr32_mult);
    const index_affine_map<residues_mod_2_32> step{a, a, a + 1u, 1u};
    const auto f = power<33>(step, static_cast<unsigned long long>(k) + 1u);
    const std::uint32_t s = f.mult * std::uint32_t(start) + f.plus;  // f.slope meets k = 0
    return std::int32_t(s & std::uint32_t(dpr32_mod - 1));
}

// Seed k of the per-thread derivation from seed k - 1: the step of previous + k + 1 (32-bit
// wrapping addition).
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::int32_t dpr32_following_thread_seed(std::int32_t previous, std::uint32_t k)
{
    return dpr32_step(std::int32_t(std::uint32_t(previous) + k + 1u));
}

}  // namespace detail

/// Advances a 32-bit seed: s = (s * 25137 + 1) wrapped in 32 bits, reduced to [0, 2^29) (the low
/// 29 bits, for negative seeds too). A null pointer does nothing.
ZUDEDIV_HOST_DEVICE inline void dpr32_nextseed(std::int32_t* seed)
{
    if (seed != nullptr) *seed = detail::dpr32_step(*seed);
}

/// Advances a 32-bit seed by k steps at once: the same bits as k calls of dpr32_nextseed, for any
/// seed and any k, in 64 fixed rounds. k = 0 leaves the seed as it is (out of range or not); a
/// null pointer does nothing.
ZUDEDIV_HOST_DEVICE inline void dpr32_skipahead(std::int32_t* seed, unsigned long long k)
{
    if (seed == nullptr || k == 0) return;
    const std::uint32_t a = std::uint32_t(dpr32_mult);
    const auto f = detail::power<64>(detail::index_affine_map<detail::residues_mod_2_32>{a, 0u, 1u, 0u}, k);
    *seed = std::int32_t((f.mult * std::uint32_t(*seed) + f.plus) & std::uint32_t(dpr32_mod - 1));
}

/// Seed of GPU thread k of a random fill (dbuff_rand_dpr32, dbuff_rand_dpr32n) whose caller's seed
/// was start (1 for a null seed pointer): the seed the fill derives for that thread before its
/// first draw, without deriving those of threads 0 .. k - 1 (33 fixed rounds). With
/// dpr32_skipahead it reaches any element of a fill directly: element j of a fill of P threads is
/// draw j / P + 1 of thread j % P. The caller's seed after the fill is dpr32_fill_seed(start, P - 1).
ZUDEDIV_HOST_DEVICE inline std::int32_t dpr32_fill_seed(std::int32_t start, std::uint32_t k)
{
    return detail::dpr32_thread_seed(start, k);
}

/// Advances the seed and returns it times 2^-29 in float, in [0, 1]: new seeds from 536870896 up
/// round to exactly 1.0. A null pointer draws from a local seed 1 (always 4.68231737613678e-05).
ZUDEDIV_HOST_DEVICE inline float dpr32_randf(std::int32_t* seed)
{
    const std::int32_t working = detail::dpr32_step(seed != nullptr ? *seed : 1);
    if (seed != nullptr) *seed = working;
    return float(working) * detail::two_to_minus_29;
}

/// Box-Muller cosine branch on two successive draws: sqrtf(-2 logf(u1)) cosf(6.2831855 u2). Each
/// call advances the seed twice; a first draw of 0 gives an infinity. Null: local seed 1
/// (1.9771644 on the host). The device's logf and cosf may differ from the host's in the last bits.
ZUDEDIV_HOST_DEVICE inline float dpr32_randnf(std::int32_t* seed)
{
    std::int32_t working = seed != nullptr ? *seed : 1;
    const float u1 = dpr32_randf(&working);
    const float u2 = dpr32_randf(&working);
    const float t = ::logf(u1) * -2.0f;
    const float s = ::sqrtf(t);
    const float c = ::cosf(u2 * 6.2831855f);
    if (seed != nullptr) *seed = working;
    return platform::product(c, s);
}

/// Advances a 64-bit seed: s = (s * 1201633 + 1) wrapped in 64 bits, remainder by 2^32 - 1 folded
/// into [0, 4294967294]. A null pointer does nothing.
ZUDEDIV_HOST_DEVICE inline void dpr64_nextseed(std::int64_t* seed)
{
    if (seed != nullptr)
        *seed = detail::lcg_step<std::int64_t, std::uint64_t>(*seed, random_dpr64_mult, random_dpr64_mod);
}

/// Advances a 64-bit seed by k steps at once: the same bits as k calls of dpr64_nextseed, for any
/// seed and any k, in 64 fixed rounds. The first call reduces an arbitrary seed (negative, or
/// beyond 2^32, with its 64-bit wrap-around) into [0, 4294967294] and is taken as dpr64_nextseed
/// takes it; the other k - 1 are affine modulo 2^32 - 1. k = 0 leaves the seed as it is; a null
/// pointer does nothing.
ZUDEDIV_HOST_DEVICE inline void dpr64_skipahead(std::int64_t* seed, unsigned long long k)
{
    if (seed == nullptr || k == 0) return;
    using residues = detail::residues_mod_2_32_minus_1;
    const std::uint64_t first =
        std::uint64_t(detail::lcg_step<std::int64_t, std::uint64_t>(*seed, random_dpr64_mult, random_dpr64_mod));
    const auto f =
        detail::power<64>(detail::index_affine_map<residues>{std::uint64_t(random_dpr64_mult), 0u, 1u, 0u}, k - 1);
    *seed = std::int64_t(residues::add(residues::mul(f.mult, first), f.plus));
}

/// Advances the seed and returns it / 4294967294.0, in [0, 1]. Null: local seed 0 (always
/// 2.3283064376228985e-10).
ZUDEDIV_HOST_DEVICE inline double dpr64_randd(std::int64_t* seed)
{
    std::int64_t working = seed != nullptr ? *seed : 0;
    dpr64_nextseed(&working);
    if (seed != nullptr) *seed = working;
    return double(working) / 4294967294.0;
}

/// Advances the seed and returns it times 2^-32 in float. Null: local seed 0 (always 2^-32).
ZUDEDIV_HOST_DEVICE inline float dpr64_randf(std::int64_t* seed)
{
    std::int64_t working = seed != nullptr ? *seed : 0;
    dpr64_nextseed(&working);
    if (seed != nullptr) *seed = working;
    return float(working) * detail::two_to_minus_32;
}

/// Prints ten dpr32_randf and ten dpr32_randnf draws from seed 133. Host only.
void test_dprg32();
/// Prints ten dpr64_randd and ten dpr64_randf draws from seed 133. Host only.
void test_dprg64();

/// Hash of x in [0, 1): even in x, periodic with period 10000 (where x + 10000 is exact); NaN
/// for infinite or NaN x. The device fuses the first round's product and sum into one FMA, the
/// host rounds every step, so results differ between them for many inputs.
ZUDEDIV_HOST_DEVICE inline float fhash1d_su(float x)
{
    // |x| as a sum of two selected terms, so an infinite x meets inf * 0 and gives NaN.
    const float a = (x > 0 ? x : 0.0f * x) + (x < 0 ? -x : (-x) * 0.0f);
    const float b = ::fmodf(a, 10000.0f);
    const float c1 = ::fmodf(platform::fma_on_gpu(3678.453f + b, b, 7890.453f), 10000.0f);
    const float c2 = ::fmodf((8927.214f + c1) * c1, 10000.0f);
    const float c3 = ::fmodf((3656.234f + c2) * c2, 10000.0f);
    return c3 / 10000.0f;
}

namespace detail {

// One fold of the multi-dimensional hashes: fhash1d_su(1000 h h + v), fused on a GPU.
ZUDEDIV_HOST_DEVICE inline float hash_fold(float h, float v)
{
    return fhash1d_su(platform::fma_on_gpu(1000.0f * h, h, v));
}

}  // namespace detail

/// Folds z, then y, then x through fhash1d_su(1000 h h + v); NaN if any coordinate is not finite.
ZUDEDIV_HOST_DEVICE inline float fhash3d_su(float x, float y, float z)
{
    float h = fhash1d_su(z);
    h = detail::hash_fold(h, y);
    return detail::hash_fold(h, x);
}

/// Folds w, z, y, then x the same way.
ZUDEDIV_HOST_DEVICE inline float fhash4d_su(float x, float y, float z, float w)
{
    float h = fhash1d_su(w);
    h = detail::hash_fold(h, z);
    h = detail::hash_fold(h, y);
    return detail::hash_fold(h, x);
}

}  // namespace zudediv
