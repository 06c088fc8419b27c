// What a skilled user would write instead of the library's reductions, at their best: vectorised
// loops for the sum and the extremes, a sum that keeps dbuff_sum's per-thread chains (and so its
// bits), and the large-superaccumulator exact sum (one integer counter per float exponent, carries
// resolved once at the end). Shared by the benchmarks and by the test that checks each peer gives
// the library's bits where the library fixes them. Host code; OpenMP where the build has it.
#pragma once

#include "zudediv/exact_sum.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

// Built for AVX2 and the baseline, chosen at load time, as the library's own lane loops are.
// Not under the sanitizers (whose instrumented choosers would run before their runtimes start),
// which the platform header names for GCC's and clang's spellings alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__) && !defined(ZUDEDIV_SANITIZED_BUILD)
#define PEER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PEER_CLONES
#endif

// OpenMP's directives where the build has OpenMP; without it the peers run on one thread.
#if defined(_OPENMP)
#define PEER_OMP(directive) _Pragma(#directive)
#else
#define PEER_OMP(directive)
#endif

namespace peers {

struct extremes {
    float lo, hi;
};

/// Extremes of p[0..n), n >= 1, written so that the compiler vectorises them.
PEER_CLONES inline extremes minmax_span(const float* p, long long n)
{
    float lo = p[0], hi = p[0];
    PEER_OMP(omp simd reduction(min : lo) reduction(max : hi))
    for (long long i = 0; i < n; ++i) {
        lo = p[i] < lo ? p[i] : lo;
        hi = p[i] > hi ? p[i] : hi;
    }
    return {lo, hi};
}

/// Sum of p[0..n) in vector lanes (any order).
PEER_CLONES inline float sum_span(const float* p, long long n)
{
    float s = 0;
    PEER_OMP(omp simd reduction(+ : s))
    for (long long i = 0; i < n; ++i) s += p[i];
    return s;
}

/// Threads of dbuff_sum's launch over n elements: 1 up to 100, else 10 blocks of
/// min(512, max(1, trunc(sqrtf(n / 10)))).
inline long long sum_threads(long long n)
{
    if (n <= 100) return 1;
    const long long t = (long long)(std::sqrt(float(n / 10)));
    return 10 * (t > 512 ? 512 : (t < 1 ? 1 : t));
}

/// Lanes [t0, t1) of the chains: chain t adds p[t], p[t + threads], ... in order.
PEER_CLONES inline void chain_lanes(const float* p, long long n, long long threads, long long t0, long long t1,
                                    float* sums)
{
    for (long long row = 0; row < n; row += threads) {
        const float* in = p + row;
        const long long end = n - row < t1 ? n - row : t1;
        for (long long t = t0; t < end; ++t) sums[t] = sums[t] + in[t];
    }
}

/// dbuff_sum's bits: its per-thread chains, each in its own order, the lanes split among OpenMP
/// threads, then the partial sums added in thread order.
inline float chained_sum(const float* p, long long n)
{
    const long long threads = sum_threads(n);
    std::vector<float> sums(std::size_t(threads), 0.0f);
    PEER_OMP(omp parallel)
    {
#if defined(_OPENMP)
        const long long k = omp_get_thread_num(), teams = omp_get_num_threads();
#else
        const long long k = 0, teams = 1;
#endif
        chain_lanes(p, n, threads, threads * k / teams, threads * (k + 1) / teams, sums.data());
    }
    float sum = 0;
    for (float s : sums) sum = sum + s;
    return sum;
}

/// The large superaccumulator: one 64-bit counter per float exponent takes each element's signed
/// significand (in units of 2^-150), four tables in turn so that equal exponents do not wait on
/// each other; exact for fewer than 2^39 elements.
class superaccumulator {
public:
    void add(const float* p, long long n)
    {
        long long j = 0;
        for (; j + 4 <= n; j += 4) {
            put(0, p[j]);
            put(1, p[j + 1]);
            put(2, p[j + 2]);
            put(3, p[j + 3]);
        }
        for (; j < n; ++j) put(0, p[j]);
    }
    void merge(const superaccumulator& other)
    {
        for (int t = 0; t < 4; ++t) {
            for (int e = 0; e < 256; ++e) count_[t][e] += other.count_[t][e];
        }
        nan_ |= other.nan_;
        plus_inf_ |= other.plus_inf_;
        minus_inf_ |= other.minus_inf_;
    }
    /// The correctly rounded sum: the counters resolved once, each as three exact pieces of 21
    /// bits, summed exactly and rounded by the library's accumulator.
    float to_float() const
    {
        if (nan_ || (plus_inf_ && minus_inf_)) return NAN;
        if (plus_inf_) return INFINITY;
        if (minus_inf_) return -INFINITY;
        zudediv::exact_dot_accumulator total;
        for (int e = 0; e < 255; ++e) {
            const std::int64_t c = count_[0][e] + count_[1][e] + count_[2][e] + count_[3][e];
            if (c == 0) continue;
            const std::uint64_t m = c < 0 ? 0 - std::uint64_t(c) : std::uint64_t(c);
            for (int k = 0; k < 3; ++k) {
                const float piece = float((m >> (21 * k)) & 0x1FFFFF) * (c < 0 ? -1.0f : 1.0f);
                const int t = e - 150 + 21 * k;  // piece * 2^t, split into two float powers
                const int t1 = t / 2;
                total.add_product(std::ldexp(piece, t1), std::ldexp(1.0f, t - t1));
            }
        }
        return total.to_float();
    }

private:
    void put(int table, float x)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const std::uint32_t e = (bits >> 23) & 0xFF;
        if (e == 0xFF) {
            if ((bits & 0x7FFFFF) != 0) {
                nan_ = true;
            } else if (bits >> 31) {
                minus_inf_ = true;
            } else {
                plus_inf_ = true;
            }
            return;
        }
        // A subnormal's last place is 2^-149: its fraction counts twice at exponent 0.
        const std::int64_t significand = std::int64_t((bits & 0x7FFFFF) + (e != 0 ? 0x800000u : (bits & 0x7FFFFF)));
        count_[table][e] += (bits >> 31) ? -significand : significand;
    }

    std::int64_t count_[4][256] = {};
    bool nan_ = false, plus_inf_ = false, minus_inf_ = false;
};

/// The superaccumulator of products a[j] * b[j]: one counter per sum of the two exponents takes
/// the product of the signed significands (in units of 2^-300); the 64-bit counters move into
/// 128-bit totals every 2^14 products, before they could overflow. Exact while the sum stays below
/// 2^227 in magnitude.
class dot_superaccumulator {
public:
    void add(const float* a, const float* b, long long n)
    {
        for (long long start = 0; start < n; start += 1 << 14) {
            const long long end = n - start < (1 << 14) ? n : start + (1 << 14);
            long long j = start;
            for (; j + 2 <= end; j += 2) {
                put(0, a[j], b[j]);
                put(1, a[j + 1], b[j + 1]);
            }
            for (; j < end; ++j) put(0, a[j], b[j]);
            for (int e = 0; e < 512; ++e) {
                total_[e] += __int128(count_[0][e]) + count_[1][e];
                count_[0][e] = count_[1][e] = 0;
            }
        }
    }
    void merge(const dot_superaccumulator& other)
    {
        for (int e = 0; e < 512; ++e) total_[e] += other.total_[e];
        nan_ |= other.nan_;
        plus_inf_ |= other.plus_inf_;
        minus_inf_ |= other.minus_inf_;
    }
    float to_float() const
    {
        if (nan_ || (plus_inf_ && minus_inf_)) return NAN;
        if (plus_inf_) return INFINITY;
        if (minus_inf_) return -INFINITY;
        zudediv::exact_dot_accumulator total;
        for (int e = 0; e < 512; ++e) {
            const __int128 c = total_[e];
            if (c == 0) continue;
            const unsigned __int128 m = c < 0 ? 0 - (unsigned __int128)(c) : (unsigned __int128)(c);
            for (int k = 0; k < 6; ++k) {
                const float piece = float(std::uint32_t(m >> (21 * k)) & 0x1FFFFF) * (c < 0 ? -1.0f : 1.0f);
                if (piece == 0) continue;
                const int t = e - 300 + 21 * k;
                const int t1 = t / 2;
                total.add_product(std::ldexp(piece, t1), std::ldexp(1.0f, t - t1));
            }
        }
        return total.to_float();
    }

private:
    static bool special(std::uint32_t bits) { return ((bits >> 23) & 0xFF) == 0xFF; }
    static std::int64_t significand(std::uint32_t bits)
    {
        const std::uint32_t e = (bits >> 23) & 0xFF, f = bits & 0x7FFFFF;
        return std::int64_t(f + (e != 0 ? 0x800000u : f));
    }
    void put(int table, float x, float y)
    {
        std::uint32_t a, b;
        std::memcpy(&a, &x, sizeof a);
        std::memcpy(&b, &y, sizeof b);
        if (special(a) || special(b)) {
            const bool zero = (a << 1) == 0 || (b << 1) == 0;
            if ((special(a) && (a & 0x7FFFFF)) || (special(b) && (b & 0x7FFFFF)) || zero) {
                nan_ = true;
            } else if ((a ^ b) >> 31) {
                minus_inf_ = true;
            } else {
                plus_inf_ = true;
            }
            return;
        }
        const std::int64_t v = significand(a) * significand(b);
        count_[table][((a >> 23) & 0xFF) + ((b >> 23) & 0xFF)] += ((a ^ b) >> 31) ? -v : v;
    }

    std::int64_t count_[2][512] = {};
    __int128 total_[512] = {};
    bool nan_ = false, plus_inf_ = false, minus_inf_ = false;
};

/// The exact sum of p[0..n) by superaccumulators, one per OpenMP thread, merged at the end.
inline float superaccumulator_sum(const float* p, long long n)
{
    superaccumulator total;
    PEER_OMP(omp parallel)
    {
        superaccumulator mine;
#if defined(_OPENMP)
        const long long k = omp_get_thread_num(), teams = omp_get_num_threads();
#else
        const long long k = 0, teams = 1;
#endif
        mine.add(p + n * k / teams, n * (k + 1) / teams - n * k / teams);
        PEER_OMP(omp critical)
        total.merge(mine);
    }
    return total.to_float();
}

/// The exact dot product of a[0..n) and b[0..n) likewise.
inline float dot_superaccumulator_sum(const float* a, const float* b, long long n)
{
    dot_superaccumulator total;
    PEER_OMP(omp parallel)
    {
        dot_superaccumulator mine;
#if defined(_OPENMP)
        const long long k = omp_get_thread_num(), teams = omp_get_num_threads();
#else
        const long long k = 0, teams = 1;
#endif
        const long long first = n * k / teams;
        mine.add(a + first, b + first, n * (k + 1) / teams - first);
        PEER_OMP(omp critical)
        total.merge(mine);
    }
    return total.to_float();
}

}  // namespace peers
