// Exact sums of floats and of products of floats, for host code and kernels alike. The accumulator
// is a fixed-point number of 64-bit integer words wide enough for every finite float (or product
// of two floats), so adding is exact integer work, independent of the order of the additions, and
// one rounding at the end gives the correctly rounded sum: the same elements give the same bits on
// every backend, in every order and in every split into accumulators merged later.
#pragma once

#include "zudediv/common.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zudediv {
namespace detail {
namespace exact {

// Each word carries one 32-bit digit of the fixed-point number plus 31 bits of headroom: an
// addition puts less than 2^32 into any word, so a word that starts as a digit takes up to
// additions_between_carries additions before it could come near the limit of 64 bits. Carries are
// propagated (the number normalised) only then, and when accumulators are merged or rounded.
constexpr int digit_bits = 32;
constexpr std::int64_t digit_mask = 0xFFFFFFFF;
constexpr std::uint32_t additions_between_carries = 0x7FFFFFFEu;

// After n additions from digits, a word is at most (n + 1)(2^32 - 1) in magnitude, and a carry of
// at most 2^31 comes in from below: the sum must stay below 2^63.
constexpr bool carries_in_time(std::uint32_t n)
{
    return n >= 1 && (std::uint64_t(n) + 1) * 0xFFFFFFFFu <= 0x7FFFFFFFFFFFFFFFu - 0x80000000u;
}
static_assert(carries_in_time(additions_between_carries), "words would overflow between carries");

// Special values met, as IEEE addition would combine them at the end.
constexpr std::uint32_t saw_plus_infinity = 1;
constexpr std::uint32_t saw_minus_infinity = 2;
constexpr std::uint32_t saw_nan = 4;

ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::uint32_t bits_of(float x)
{
    std::uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Tests on bits << 1, the magnitude without the sign, are one comparison each.
// True for an infinity or a NaN.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE bool is_special(std::uint32_t bits) { return (bits << 1) >= 0xFF000000u; }
// True for a nonzero float below 2^-95 in magnitude (biased exponent below 32).
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE bool is_tiny(std::uint32_t bits) { return (bits << 1) - 1u < 0x1FFFFFFFu; }

// The flag of an infinity or NaN.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::uint32_t special_of(std::uint32_t bits)
{
    if ((bits & 0x7FFFFFu) != 0) return saw_nan;
    return (bits >> 31) != 0 ? saw_minus_infinity : saw_plus_infinity;
}

// What a product with an infinity or NaN adds to the flags: any NaN or an infinity times zero is
// a NaN, an infinity times anything else an infinity of the product's sign.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::uint32_t product_special(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t flags = (is_special(a) ? special_of(a) : 0u) | (is_special(b) ? special_of(b) : 0u);
    if ((flags & saw_nan) != 0) return saw_nan;
    if ((a << 1) == 0 || (b << 1) == 0) return saw_nan;
    return ((a ^ b) >> 31) != 0 ? saw_minus_infinity : saw_plus_infinity;
}

// A finite float as an integer significand at a bit position: |x| = significand * 2^(position -
// 150), position = the biased exponent in [0, 254]. A normal float's significand has its hidden
// bit; a subnormal one (position 0) counts its fraction twice, since its last place is 2^-149.
struct float_parts {
    std::uint32_t significand;
    std::uint32_t position;
    std::uint32_t negative;  // 0 or 1
};

ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float_parts decompose(std::uint32_t bits)
{
    const std::uint32_t position = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    return float_parts{fraction + (position != 0 ? 0x800000u : fraction), position, bits >> 31};
}

// Two's complement negation of v when negative is 1.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::int64_t with_sign(std::int64_t v, std::uint32_t negative)
{
    const std::int64_t mask = -std::int64_t(negative);
    return (v ^ mask) - mask;
}

// What a float's signed, shifted significand v (below 2^55 in magnitude) adds to two consecutive
// words: a low digit in [0, 2^32) and the rest, arithmetically shifted (floor division).
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void split_signed(std::int64_t v, std::int64_t (&parts)[2])
{
    parts[0] = v & digit_mask;
    parts[1] = v >> digit_bits;  // arithmetic shift on every supported compiler
}

// The same for a product of two significands (below 2^48), whose shifted value needs up to 79 bits:
// three digits of the magnitude, each given the sign.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void split_product(std::uint64_t magnitude, std::uint32_t shift,
                                                           std::uint32_t negative, std::int64_t (&parts)[3])
{
    const std::uint64_t upper = magnitude >> (digit_bits - shift);  // shift 0: the top 16 bits
    parts[0] = with_sign(std::int64_t((magnitude << shift) & std::uint64_t(digit_mask)), negative);
    parts[1] = with_sign(std::int64_t(upper & std::uint64_t(digit_mask)), negative);
    parts[2] = with_sign(std::int64_t(upper >> digit_bits), negative);
}

// parts[offset], or 0 outside the parts, with every part named at compile time.
template <std::size_t N, std::size_t... P>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE std::int64_t part_for(int offset, const std::int64_t (&parts)[N],
                                                              std::index_sequence<P...>)
{
    return ((offset == int(P) ? parts[P] : std::int64_t(0)) + ...);
}

template <std::size_t W, std::size_t N, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void place_each(std::int64_t (&words)[W], int first,
                                                        const std::int64_t (&parts)[N], std::index_sequence<K...>)
{
    ((words[K] += part_for(int(K) - first, parts, std::make_index_sequence<N>())), ...);
}

/// Adds parts to words[first], words[first + 1], ... . Selected: every word is named at compile
/// time and takes a selected part or 0, so that a GPU keeps the words in registers (an indexed
/// access would move the whole accumulator to local memory). Otherwise two or three indexed
/// additions, the fastest form where the words live in memory (host code, the CPU device).
template <bool Selected, std::size_t W, std::size_t N>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void place(std::int64_t (&words)[W], int first, const std::int64_t (&parts)[N])
{
    if constexpr (Selected) {
        place_each(words, first, parts, std::make_index_sequence<W>());
    } else {
        for (std::size_t k = 0; k < N; ++k) words[std::size_t(first) + k] += parts[k];
    }
}

/// Adds a finite float, in words whose lowest digit is worth 2^(-150 - offset), with integer
/// operations: the GPU's form, and the host's for values below 2^-95.
template <bool Selected, std::size_t W>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void add_float_integer(std::int64_t (&words)[W], std::uint32_t bits,
                                                               std::uint32_t offset)
{
    const float_parts p = decompose(bits);
    const std::uint32_t position = p.position + offset;
    std::int64_t parts[2];
    split_signed(with_sign(std::int64_t(std::uint64_t(p.significand) << (position % digit_bits)), p.negative), parts);
    place<Selected>(words, int(position / digit_bits), parts);
}

// scale[k] = 2^(150 - 32 k), for words k = 1..7 of a float sum; 1 for word 0, which only a zero
// reaches in add_float_scaled.
constexpr float scale[8] = {1.0f, 0x1p118f, 0x1p86f, 0x1p54f, 0x1p22f, 0x1p-10f, 0x1p-42f, 0x1p-74f};

/// Adds a finite float that is zero or at least 2^-95 in magnitude, in words whose lowest digit is
/// worth 2^-150, the host's way: x * 2^(150 - 32 k) is x's signed significand shifted into words k
/// and k + 1, so one float product by a power of two and one conversion do the decomposition, the
/// shift and the sign. Exact: no operand or result is subnormal, so a flush-to-zero mode cannot
/// change a bit either.
template <std::size_t W>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void add_float_scaled(std::int64_t (&words)[W], float x)
{
    const std::size_t first = (bits_of(x) << 1) >> 29;
    const std::int64_t v = std::int64_t(x * scale[first]);
    words[first] += v & digit_mask;
    words[first + 1] += v >> digit_bits;
}

/// Adds the product of two finite floats, in words whose lowest digit is worth 2^(-300 - offset).
template <bool Selected, std::size_t W>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void add_product_integer(std::int64_t (&words)[W], std::uint32_t bits_a,
                                                                 std::uint32_t bits_b, std::uint32_t offset)
{
    const float_parts a = decompose(bits_a);
    const float_parts b = decompose(bits_b);
    const std::uint32_t position = a.position + b.position + offset;
    std::int64_t parts[3];
    split_product(std::uint64_t(a.significand) * b.significand, position % digit_bits, a.negative ^ b.negative, parts);
    place<Selected>(words, int(position / digit_bits), parts);
}

// A binary interchange format, for the one rounding at the end.
template <typename T>
struct format;
template <>
struct format<float> {
    using bits = std::uint32_t;
    static constexpr int precision = 24;
    static constexpr int lowest_unit = -149;  // exponent of the last place of the subnormals
    static constexpr bits infinity = 0x7F800000u;
    static constexpr bits quiet_nan = 0x7FC00000u;
    static constexpr bits sign = 0x80000000u;
};
template <>
struct format<double> {
    using bits = std::uint64_t;
    static constexpr int precision = 53;
    static constexpr int lowest_unit = -1074;
    static constexpr bits infinity = 0x7FF0000000000000u;
    static constexpr bits quiet_nan = 0x7FF8000000000000u;
    static constexpr bits sign = 0x8000000000000000u;
};

// Index of the highest set bit of v > 0.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE int highest_bit(std::uint32_t v)
{
    int h = 0;
    for (int step = 16; step > 0; step /= 2) {
        if ((v >> step) != 0) {
            v >>= step;
            h += step;
        }
    }
    return h;
}

// A non-negative integer as D 32-bit digits, lowest first.
template <int D>
struct magnitude {
    std::uint32_t digit[std::size_t(D)];

    ZUDEDIV_HOST_DEVICE std::uint32_t at(int k) const { return k < D ? digit[k] : 0u; }
    // floor(value / 2^q) mod 2^64.
    ZUDEDIV_HOST_DEVICE std::uint64_t window(int q) const
    {
        const int k = q / digit_bits;
        const int s = q % digit_bits;
        const std::uint64_t low = std::uint64_t(at(k)) | (std::uint64_t(at(k + 1)) << digit_bits);
        if (s == 0) return low;
        return (low >> s) | (std::uint64_t(at(k + 2)) << (64 - s));
    }
    ZUDEDIV_HOST_DEVICE bool bit(int q) const { return ((at(q / digit_bits) >> (q % digit_bits)) & 1u) != 0; }
    // True if any bit below position q is set.
    ZUDEDIV_HOST_DEVICE bool any_below(int q) const
    {
        const int k = q / digit_bits;
        for (int i = 0; i < k; ++i) {
            if (digit[i] != 0) return true;
        }
        return (at(k) & ((1u << (q % digit_bits)) - 1u)) != 0;
    }
};

// Bits of the value m * 2^lsb in format T, rounded to nearest, ties to even; beyond the largest
// finite value it is an infinity. Integer work only, so every backend gives the same bits.
template <typename T, int D>
ZUDEDIV_HOST_DEVICE typename format<T>::bits round_magnitude(const magnitude<D>& m, int lsb)
{
    using F = format<T>;
    int top = D - 1;
    while (top >= 0 && m.digit[top] == 0) --top;
    if (top < 0) return 0;
    const int highest = top * digit_bits + highest_bit(m.digit[top]);
    // Exponent of the result's last place: precision bits below the highest, or the subnormals'.
    int unit = highest + lsb - (F::precision - 1);
    if (unit < F::lowest_unit) unit = F::lowest_unit;
    const int q = unit - lsb;
    std::uint64_t significand;
    if (q <= 0) {
        significand = m.window(0) << -q;  // fewer bits than the precision: exact
    } else {
        significand = m.window(q);
        const bool round = m.bit(q - 1);
        const bool sticky = m.any_below(q - 1);
        if (round && (sticky || (significand & 1u) != 0)) ++significand;
    }
    // Exponent field and significand added, not or'ed: a significand that rounded up to 2^precision
    // carries into the next binade, and a subnormal one into the smallest normal.
    const std::uint64_t bits = (std::uint64_t(unit - F::lowest_unit) << (F::precision - 1)) + significand;
    return bits >= std::uint64_t(F::infinity) ? F::infinity : typename F::bits(bits);
}

/// The exact sum of the elements added: Words words of digit_bits-bit digits, the lowest worth
/// 2^Lsb, carried every CarryEvery additions. See exact_accumulator and exact_dot_accumulator.
template <int Words, int Lsb, std::uint32_t CarryEvery = additions_between_carries>
class basic_accumulator {
    static_assert(carries_in_time(CarryEvery), "words would overflow between carries");

public:
    /// Zero, with no special value seen.
    basic_accumulator() = default;

    /// Adds x exactly. An infinity or NaN is kept aside and decides the result as IEEE addition
    /// would.
    ZUDEDIV_HOST_DEVICE void add(float x)
    {
        if (add_uncounted(x)) counted();
    }
    /// Only floats are added: convert explicitly (a double or an integer would be rounded first).
    template <typename T>
    void add(T) = delete;

    /// Adds the exact product a * b (no rounding of the product). Any NaN, or an infinity times
    /// zero, makes the sum a NaN; an infinity times anything else counts as that infinity.
    ZUDEDIV_HOST_DEVICE void add_product(float a, float b)
    {
        if (add_product_uncounted(a, b)) counted();
    }
    /// Only products of floats are added exactly.
    template <typename A, typename B>
    void add_product(A, B) = delete;

    /// Adds everything other holds (other may be this accumulator itself).
    ZUDEDIV_HOST_DEVICE void merge(const basic_accumulator& other)
    {
        // Nothing to add from an empty accumulator (many are: threads or slots with no element).
        std::int64_t any = std::int64_t(other.specials_);
        for (int k = 0; k < Words; ++k) any |= other.words_[k];
        if (any == 0) return;
        basic_accumulator theirs = other;
        theirs.carry();
        carry();
        for (int k = 0; k < Words; ++k) words_[k] += theirs.words_[k];
        additions_ = 1;  // each digit is now below 2 * 2^32, as after one addition
        specials_ |= theirs.specials_;
    }

    /// The sum rounded once to float, to nearest with ties to even: an infinity of its sign beyond
    /// the largest float; a NaN if a NaN was added or both infinities were; else the infinity that
    /// was. An exact zero is +0, as adding the elements to +0 gives.
    ZUDEDIV_HOST_DEVICE float to_float() const { return rounded<float>(); }
    /// The sum rounded once to double, likewise. A sum of floats is exact in double unless it
    /// needs more than 53 significant bits.
    ZUDEDIV_HOST_DEVICE double to_double() const { return rounded<double>(); }

    // add() without counting toward the next carry, for the library's grid-stride kernels: a
    // thread starts empty and adds fewer than 2^31 elements, which the words' headroom holds
    // (2^31 - 1 additions from zero stay below 2^63 - 2^31). In memory-resident states (the CPU
    // device steps many threads' states at once) the count would be a fifth of the cost.
    template <typename Sum>
    friend ZUDEDIV_HOST_DEVICE void add_without_count(Sum& sum, float x);
    template <typename Sum>
    friend ZUDEDIV_HOST_DEVICE void add_product_without_count(Sum& sum, float a, float b);
    // Adds c * 2^(Lsb + bit) exactly, for the exponent counters below.
    template <typename Sum>
    friend void add_integer(Sum& sum, std::int64_t c, std::uint32_t bit);
    template <typename Sum>
    friend void add_specials(Sum& sum, std::uint32_t specials);

    /// Exponent of the lowest bit of the words: the sum is a multiple of 2^lowest_bit.
    static constexpr int lowest_bit = Lsb;

private:
    static constexpr int lowest_float_unit = -150;  // of the decomposed significands
    // Bit position, in these words, of the lowest bit of a float's significand at position 0; of a
    // product's.
    static constexpr std::uint32_t float_offset = lowest_float_unit - Lsb;
    static constexpr std::uint32_t product_offset = 2 * lowest_float_unit - Lsb;

    // The additions themselves; false for an infinity or NaN, which only sets a flag.
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE bool add_uncounted(float x)
    {
        const std::uint32_t bits = bits_of(x);
        if (is_special(bits)) {
            specials_ |= special_of(bits);
            return false;
        }
        if constexpr (platform::on_gpu()) {
            add_float_integer<true>(words_, bits, float_offset);
        } else if (float_offset == 0 && !is_tiny(bits)) {
            add_float_scaled(words_, x);
        } else {
            add_float_integer<false>(words_, bits, float_offset);
        }
        return true;
    }

    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE bool add_product_uncounted(float a, float b)
    {
        static_assert(Lsb <= 2 * lowest_float_unit && Words >= 18,
                      "add_product: products of floats need exact_dot_accumulator");
        const std::uint32_t bits_a = bits_of(a);
        const std::uint32_t bits_b = bits_of(b);
        if (is_special(bits_a) || is_special(bits_b)) {
            specials_ |= product_special(bits_a, bits_b);
            return false;
        }
        add_product_integer<platform::on_gpu()>(words_, bits_a, bits_b, product_offset);
        return true;
    }

    // c * 2^(Lsb + bit) as two signed halves, each shifted into two words; at the top the rest
    // stays in the top word, which carries the sign and everything above it.
    void add_integer(std::int64_t c, std::uint32_t bit)
    {
        const std::size_t k = bit / digit_bits;
        const std::uint32_t s = bit % digit_bits;
        std::int64_t low[2];
        std::int64_t high[2];
        split_signed(std::int64_t(std::uint64_t(c & digit_mask) << s), low);
        split_signed(std::int64_t(std::uint64_t(c >> digit_bits) << s), high);  // signed, below 2^62
        words_[k] += low[0];
        words_[k + 1] += low[1];
        if (k + 2 < std::size_t(Words)) {
            words_[k + 1] += high[0];
            words_[k + 2] += high[1];
        } else {
            words_[k + 1] += std::int64_t(std::uint64_t(c >> digit_bits) << s);
        }
        // Word k + 1 took up to two digits' worth: two additions toward the next carry.
        counted();
        counted();
    }

    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void counted()
    {
        if (++additions_ >= CarryEvery) carry();
    }

    // Propagates the carries: every word but the top one becomes a digit in [0, 2^32), the top one
    // keeps the sign and the rest of the value.
    ZUDEDIV_HOST_DEVICE void carry()
    {
        for (int k = 0; k + 1 < Words; ++k) {
            const std::int64_t c = words_[k] >> digit_bits;  // arithmetic shift: floor division
            words_[k] &= digit_mask;
            words_[k + 1] += c;
        }
        additions_ = 0;
    }

    template <typename T>
    ZUDEDIV_HOST_DEVICE T rounded() const
    {
        using F = format<T>;
        typename F::bits bits;
        const std::uint32_t infinities = saw_plus_infinity | saw_minus_infinity;
        if ((specials_ & saw_nan) != 0 || (specials_ & infinities) == infinities) {
            bits = F::quiet_nan;
        } else if (specials_ != 0) {
            bits = specials_ == saw_plus_infinity ? F::infinity : (F::infinity | F::sign);
        } else {
            basic_accumulator v = *this;
            v.carry();
            const bool negative = v.words_[Words - 1] < 0;
            if (negative) {
                for (int k = 0; k < Words; ++k) v.words_[k] = -v.words_[k];
                v.carry();
            }
            magnitude<Words + 1> m;
            for (int k = 0; k + 1 < Words; ++k) m.digit[k] = std::uint32_t(v.words_[k]);
            const std::uint64_t top = std::uint64_t(v.words_[Words - 1]);
            m.digit[Words - 1] = std::uint32_t(top);
            m.digit[Words] = std::uint32_t(top >> digit_bits);
            bits = round_magnitude<T>(m, Lsb);
            if (negative) bits |= F::sign;
        }
        T result;
        memcpy(&result, &bits, sizeof result);
        return result;
    }

    std::uint32_t additions_ = 0;  // since the carries were last propagated
    std::uint32_t specials_ = 0;
    std::int64_t words_[std::size_t(Words)] = {};
};

template <typename Sum>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void add_without_count(Sum& sum, float x)
{
    sum.add_uncounted(x);
}

template <typename Sum>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void add_product_without_count(Sum& sum, float a, float b)
{
    sum.add_product_uncounted(a, b);
}

template <typename Sum>
void add_integer(Sum& sum, std::int64_t c, std::uint32_t bit)
{
    sum.add_integer(c, bit);
}

template <typename Sum>
void add_specials(Sum& sum, std::uint32_t specials)
{
    sum.specials_ |= specials;
}

/// Host code's fastest exact sum of many floats: one 64-bit counter per sign and exponent (the top
/// nine bits of the float) takes each element's fraction plus 2^40, so that its low 40 bits sum
/// the fractions and its high bits count the elements, whose hidden bits the flush adds (none for
/// subnormals and zeros, whose last place is twice the others'). An element costs a shift, a mask
/// and one addition, with no branch: infinities and NaNs land in the counters of exponent 255,
/// where a fraction (a NaN's) or a count (an infinity's) shows at the flush. Four tables, taken in
/// turn, so that runs of elements of one exponent do not wait on each other's additions. Host
/// only: the tables live on the stack (16 KiB).
class float_counters {
public:
    static constexpr int tables = 4;
    // Elements between flushes: 2^16 a table, whose fractions (below 2^23 each) stay below 2^40.
    static constexpr long long per_flush = tables * (1LL << 16);

    ZUDEDIV_FORCEINLINE void add(int table, float x)
    {
        const std::uint32_t bits = bits_of(x);
        count_[table][bits >> 23] += std::uint64_t(bits & 0x7FFFFFu) + one_element;
    }

    template <typename Sum>
    void flush(Sum& sum)
    {
        std::uint32_t specials = 0;
        for (std::uint32_t k = 0; k < 512; ++k) {
            std::uint64_t fractions = 0, elements = 0;
            for (int t = 0; t < tables; ++t) {
                fractions += count_[t][k] & (one_element - 1);
                elements += count_[t][k] >> 40;
                count_[t][k] = 0;
            }
            if (elements == 0) continue;
            const std::uint32_t exponent = k & 0xFFu;
            const std::uint32_t negative = k >> 8;
            if (exponent == 0xFFu) {
                specials |= fractions != 0 ? saw_nan : (negative != 0 ? saw_minus_infinity : saw_plus_infinity);
                continue;
            }
            // In units of 2^-150, the decomposed significands' last place (decompose()).
            const std::uint64_t value = exponent != 0 ? fractions + (elements << 23) : 2 * fractions;
            if (value != 0) {
                add_integer(sum, with_sign(std::int64_t(value), negative),
                            exponent + std::uint32_t(-150 - Sum::lowest_bit));
            }
        }
        if (specials != 0) add_specials(sum, specials);
    }

private:
    static constexpr std::uint64_t one_element = std::uint64_t(1) << 40;
    std::uint64_t count_[tables][512] = {};
};

/// Host code's fastest exact sum of many products of floats: a product of two floats is exact in
/// double (48 significant bits, far inside double's exponent range), so one multiplication takes
/// it apart, and one 64-bit counter per double exponent takes its signed significand, shifted down
/// by the five bits a product never uses. An infinity or NaN (the product is one exactly when the
/// result must be) is set aside; a zero lands in exponent 0, which the flush skips. Two tables,
/// taken in turn, so that runs of products of one exponent do not wait on each other's additions.
/// Host only: the tables live on the stack (32 KiB, of which about 9 are touched).
class product_counters {
public:
    static constexpr int tables = 2;
    // Products between flushes: significands below 2^48, the tables summed below 2^63.
    static constexpr long long per_flush = 1LL << 14;

    ZUDEDIV_FORCEINLINE void add(int table, float a, float b)
    {
        const double product = double(a) * double(b);
        std::uint64_t bits;
        memcpy(&bits, &product, sizeof bits);
        const std::uint32_t exponent = std::uint32_t(bits >> 52) & 0x7FFu;
        if (exponent == 0x7FFu) {
            specials_ |=
                (bits & fraction_mask) != 0 ? saw_nan : ((bits >> 63) != 0 ? saw_minus_infinity : saw_plus_infinity);
            return;
        }
        const std::int64_t significand = std::int64_t(((bits & fraction_mask) | hidden_bit) >> unused_bits);
        count_[table][exponent] += with_sign(significand, std::uint32_t(bits >> 63));
    }

    template <typename Sum>
    void flush(Sum& sum)
    {
        for (std::uint32_t e = 0; e < 0x7FFu; ++e) {
            std::int64_t c = 0;
            for (int t = 0; t < tables; ++t) {
                c += count_[t][e];
                count_[t][e] = 0;
            }
            if (e == 0 || c == 0) continue;  // exponent 0: the zeros
            // c * 2^(e - 1075 + unused_bits); every product is a whole number of 2^-298, so where that
            // lies below the accumulator's last place, 2^-300, the shift down is exact.
            const int bit = int(e) - 1075 + unused_bits - Sum::lowest_bit;
            if (bit >= 0) {
                add_integer(sum, c, std::uint32_t(bit));
            } else {
                add_integer(sum, c >> -bit, 0);
            }
        }
        if (specials_ != 0) add_specials(sum, specials_);
        specials_ = 0;
    }

private:
    static constexpr std::uint64_t fraction_mask = (std::uint64_t(1) << 52) - 1;
    static constexpr std::uint64_t hidden_bit = std::uint64_t(1) << 52;
    static constexpr int unused_bits = 5;
    std::int64_t count_[tables][0x7FF] = {};
    std::uint32_t specials_ = 0;
};

/// Adds x[0..n) to sum exactly, by exponent counters. Host only.
template <typename Sum>
void add_span(Sum& sum, const float* x, long long n)
{
    float_counters counters;
    for (long long start = 0; start < n; start += float_counters::per_flush) {
        const long long end = n - start < float_counters::per_flush ? n : start + float_counters::per_flush;
        long long j = start;
        for (; j + float_counters::tables <= end; j += float_counters::tables) {
            for (int t = 0; t < float_counters::tables; ++t) counters.add(t, x[j + t]);
        }
        for (; j < end; ++j) counters.add(0, x[j]);
        counters.flush(sum);
    }
}

/// Adds the exact products a[j] * b[j], j in [0, n), to sum, by exponent counters. Host only.
template <typename Sum>
void add_product_span(Sum& sum, const float* a, const float* b, long long n)
{
    product_counters counters;
    for (long long start = 0; start < n; start += product_counters::per_flush) {
        const long long end = n - start < product_counters::per_flush ? n : start + product_counters::per_flush;
        long long j = start;
        for (; j + 2 <= end; j += 2) {
            counters.add(0, a[j], b[j]);
            counters.add(1, a[j + 1], b[j + 1]);
        }
        for (; j < end; ++j) counters.add(0, a[j], b[j]);
        counters.flush(sum);
    }
}

}  // namespace exact
}  // namespace detail

/// Exact sum of floats, usable in kernels and host code: add() each element, merge() the
/// accumulators of other threads, ranks or chunks, round once with to_float() or to_double().
/// The result is the correctly rounded sum of everything added, whatever the order of the
/// additions and merges. Trivially copyable (80 bytes), so it can be copied to and from device
/// memory or sent as bytes in an MPI message and merged on the other side. Exact while the
/// partial sums stay below 2^169 in magnitude (more than 2^40 elements of the largest float).
/// Each add() is a handful of integer instructions (on the host, a float product by a power of
/// two and a conversion among them) with no data-dependent loop.
using exact_accumulator = detail::exact::basic_accumulator<9, -150>;

/// Exact sum of floats and of products of two floats (add_product(a, b) adds a * b unrounded),
/// for dot products; otherwise as exact_accumulator. 152 bytes; exact while the partial sums stay
/// below 2^307 in magnitude.
using exact_dot_accumulator = detail::exact::basic_accumulator<18, -300>;

static_assert(std::is_trivially_copyable<exact_accumulator>::value, "exact_accumulator crosses device copies");
static_assert(std::is_trivially_copyable<exact_dot_accumulator>::value, "exact_dot_accumulator crosses copies");
static_assert(sizeof(exact_accumulator) == 80 && sizeof(exact_dot_accumulator) == 152,
              "accumulator sizes are part of their byte layout");

}  // namespace zudediv
