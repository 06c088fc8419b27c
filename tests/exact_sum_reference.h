// An exact sum written apart from zudediv's accumulator, for its tests: each float is taken apart
// with frexp, the positive and the negative terms are added into two big integers of 64-bit limbs
// with carries propagated at once, and the difference is rounded to odd into a long double (64
// significant bits), from which the hardware's one conversion gives the correctly rounded float
// or double (rounding to odd with two or more spare bits makes the second rounding exact).
// Also the data the suites sum: floats from a hash of their index, the same bits on host and device.
#pragma once

#include "zudediv/common.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testkit {

class reference_sum {
public:
    void add(float x)
    {
        if (std::isnan(x)) {
            nan_ = true;
        } else if (std::isinf(x)) {
            (x > 0 ? plus_infinity_ : minus_infinity_) = true;
        } else {
            int e = 0;
            const float m = std::frexp(x, &e);  // x = m 2^e, 0.5 <= |m| < 1
            if (m != 0) add_term(static_cast<long long>(std::ldexp(m, 24)), e - 24);
        }
    }

    void add_product(float a, float b)
    {
        if (std::isnan(a) || std::isnan(b)) {
            nan_ = true;
        } else if (std::isinf(a) || std::isinf(b)) {
            if (a == 0 || b == 0) {
                nan_ = true;
            } else {
                ((a < 0) != (b < 0) ? minus_infinity_ : plus_infinity_) = true;
            }
        } else {
            int ea = 0;
            int eb = 0;
            const float ma = std::frexp(a, &ea);
            const float mb = std::frexp(b, &eb);
            const long long product =
                static_cast<long long>(std::ldexp(ma, 24)) * static_cast<long long>(std::ldexp(mb, 24));
            if (product != 0) add_term(product, ea + eb - 48);
        }
    }

    void merge(const reference_sum& other)
    {
        add_big(positive_, other.positive_);
        add_big(negative_, other.negative_);
        nan_ = nan_ || other.nan_;
        plus_infinity_ = plus_infinity_ || other.plus_infinity_;
        minus_infinity_ = minus_infinity_ || other.minus_infinity_;
    }

    float to_float() const
    {
        float special = 0;
        if (is_special(&special)) return special;
        return static_cast<float>(exact());
    }

    double to_double() const
    {
        float special = 0;
        if (is_special(&special)) return static_cast<double>(special);
        return static_cast<double>(exact());
    }

private:
    static constexpr int limbs = 12;
    static constexpr int bottom = -352;  // exponent of bit 0: below the smallest product, 2^-346
    using big = std::array<std::uint64_t, limbs>;

    void add_term(long long value, int exponent)
    {
        const unsigned long long magnitude =
            value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        const int bit = exponent - bottom;
        const unsigned __int128 shifted = static_cast<unsigned __int128>(magnitude) << (bit % 64);
        big& to = value < 0 ? negative_ : positive_;
        std::size_t k = std::size_t(bit / 64);
        unsigned __int128 s = static_cast<unsigned __int128>(to[k]) + static_cast<std::uint64_t>(shifted);
        to[k] = static_cast<std::uint64_t>(s);
        s = (s >> 64) + (shifted >> 64);
        for (++k; s != 0 && k < std::size_t(limbs); ++k) {
            s += to[k];
            to[k] = static_cast<std::uint64_t>(s);
            s >>= 64;
        }
    }

    static void add_big(big& to, const big& from)
    {
        unsigned carry = 0;
        for (int k = 0; k < limbs; ++k) {
            const unsigned __int128 s =
                static_cast<unsigned __int128>(to[std::size_t(k)]) + from[std::size_t(k)] + carry;
            to[std::size_t(k)] = static_cast<std::uint64_t>(s);
            carry = static_cast<unsigned>(s >> 64);
        }
    }

    static bool less(const big& a, const big& b)
    {
        for (int k = limbs - 1; k >= 0; --k) {
            if (a[std::size_t(k)] != b[std::size_t(k)]) return a[std::size_t(k)] < b[std::size_t(k)];
        }
        return false;
    }

    static big minus(const big& a, const big& b)  // a >= b
    {
        big d{};
        unsigned borrow = 0;
        for (int k = 0; k < limbs; ++k) {
            const unsigned __int128 s = static_cast<unsigned __int128>(a[std::size_t(k)]) - b[std::size_t(k)] - borrow;
            d[std::size_t(k)] = static_cast<std::uint64_t>(s);
            borrow = static_cast<unsigned>(s >> 64) & 1u;
        }
        return d;
    }

    // m * 2^bottom, rounded to odd at 64 significant bits.
    static long double rounded_to_odd(const big& m)
    {
        int top = limbs - 1;
        while (top >= 0 && m[std::size_t(top)] == 0) --top;
        if (top < 0) return 0;
        int highest = top * 64 + 63;
        while (((m[std::size_t(highest / 64)] >> (highest % 64)) & 1u) == 0) --highest;
        const int start = highest < 63 ? 0 : highest - 63;
        std::uint64_t window = 0;
        for (int b = start; b <= highest; ++b) {
            window |= ((m[std::size_t(b / 64)] >> (b % 64)) & 1u) << (b - start);
        }
        bool sticky = false;
        for (int b = 0; b < start; ++b) sticky = sticky || ((m[std::size_t(b / 64)] >> (b % 64)) & 1u) != 0;
        if (sticky) window |= 1u;
        return std::ldexp(static_cast<long double>(window), start + bottom);
    }

    long double exact() const
    {
        if (less(positive_, negative_)) return -rounded_to_odd(minus(negative_, positive_));
        return rounded_to_odd(minus(positive_, negative_));  // +0 for an exact zero
    }

    bool is_special(float* value) const
    {
        if (nan_ || (plus_infinity_ && minus_infinity_)) {
            *value = std::nanf("");
        } else if (plus_infinity_ || minus_infinity_) {
            *value = plus_infinity_ ? HUGE_VALF : -HUGE_VALF;
        } else {
            return false;
        }
        return true;
    }

    big positive_{};
    big negative_{};
    bool nan_ = false;
    bool plus_infinity_ = false;
    bool minus_infinity_ = false;
};

/// A 32-bit integer mix (lowbias32): consecutive inputs give unrelated outputs.
__host__ __device__ inline std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

/// Element j of a test buffer: a finite float of random sign and fraction with a biased exponent
/// in [lowest, highest] (0 gives subnormals). One pair in eight is a value and its negation, so
/// that much of the sum cancels exactly. Built from bits, so host and device agree.
__host__ __device__ inline float wide_value(std::uint32_t j, std::uint32_t seed, std::uint32_t lowest,
                                            std::uint32_t highest)
{
    const bool paired = (mix((j >> 1) ^ seed) & 7u) == 0;
    const std::uint32_t h = mix((paired ? (j & ~1u) : j) * 2654435761u + seed);
    const std::uint32_t g = mix(h ^ 0x9e3779b9u);
    const std::uint32_t biased = lowest + g % (highest - lowest + 1);
    std::uint32_t bits = (h & 0x807FFFFFu) | (biased << 23);
    if (paired && (j & 1u) != 0) bits ^= 0x80000000u;
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

/// wide_value over [0, n).
inline std::vector<float> wide_values(int n, std::uint32_t seed, std::uint32_t lowest, std::uint32_t highest)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) v[std::size_t(j)] = wide_value(std::uint32_t(j), seed, lowest, highest);
    return v;
}

}  // namespace testkit
