// Four independent values of one formula side by side, for the value code's products, cofactors
// and divisions: on the host they sit in vector lanes and every operation is the lane-wise IEEE
// operation of the scalar code (multiply, add, subtract, divide, negate), so each lane rounds
// exactly as the scalar formula does. One barrier per vector of products keeps them rounded on
// their own under any caller flags (the vector form of platform::product). On a GPU, and for
// compilers without vector extensions, the lanes are four scalars (products through
// platform::product). The one place that knows the host's vector width.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/lanes.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/common.h"
#include "zudediv/detail/real_math.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zudediv {
namespace detail {

#if !defined(__CUDA_ARCH__) && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ZUDEDIV_VECTOR_LANES 1
// Lanes rearranged by one shuffle instruction where the compiler has the builtin (GCC 12, clang).
#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define ZUDEDIV_SHUFFLE_LANES 1
#endif
#endif
typedef float lanes_f32x4 __attribute__((vector_size(16)));
#if defined(__AVX__)
typedef double lanes_f64x4 __attribute__((vector_size(32)));
template <typename S>
struct lanes_layout;
template <>
struct lanes_layout<double> {
    using part = lanes_f64x4;
    static constexpr int parts = 1;
};
#else
typedef double lanes_f64x2 __attribute__((vector_size(16)));
template <typename S>
struct lanes_layout;
template <>
struct lanes_layout<double> {
    using part = lanes_f64x2;
    static constexpr int parts = 2;
};
#endif
template <>
struct lanes_layout<float> {
    using part = lanes_f32x4;
    static constexpr int parts = 1;
};

/// Four lanes of S.
template <typename S>
struct quad {
    using part = typename lanes_layout<S>::part;
    static constexpr int parts = lanes_layout<S>::parts;
    static constexpr int width = 4 / parts;
    part p[std::size_t(parts)];
};

template <typename S>
ZUDEDIV_FORCEINLINE quad<S> quad_of(S a, S b, S c, S d)
{
    quad<S> q;
    if constexpr (quad<S>::parts == 1) {
        q.p[0] = typename quad<S>::part{a, b, c, d};
    } else {
        q.p[0] = typename quad<S>::part{a, b};
        q.p[1] = typename quad<S>::part{c, d};
    }
    return q;
}

/// Lane k (0..3).
template <typename S>
ZUDEDIV_FORCEINLINE S lane(const quad<S>& q, int k)
{
    return q.p[k / quad<S>::width][k % quad<S>::width];
}

#if defined(__SSE3__)
// Lanes 0 and 2 (and so on) a - b, the others a + b.
ZUDEDIV_FORCEINLINE lanes_f32x4 add_subtract(lanes_f32x4 a, lanes_f32x4 b) { return __builtin_ia32_addsubps(a, b); }
#if defined(__AVX__)
ZUDEDIV_FORCEINLINE lanes_f64x4 add_subtract(lanes_f64x4 a, lanes_f64x4 b) { return __builtin_ia32_addsubpd256(a, b); }
#else
ZUDEDIV_FORCEINLINE lanes_f64x2 add_subtract(lanes_f64x2 a, lanes_f64x2 b) { return __builtin_ia32_addsubpd(a, b); }
#endif
#endif

// The barrier: an empty asm that claims to change each vector, so its products are materialised
// as rounded values no addition can be fused with. It costs no instruction.
template <typename S>
ZUDEDIV_FORCEINLINE void keep_rounded(quad<S>& q)
{
    for (int k = 0; k < quad<S>::parts; ++k) __asm__("" : "+x"(q.p[k]));
}

template <typename S>
ZUDEDIV_FORCEINLINE quad<S> operator*(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = a.p[k] * b.p[k];
    keep_rounded(r);
    return r;
}
template <typename S>
ZUDEDIV_FORCEINLINE quad<S> operator+(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = a.p[k] + b.p[k];
    return r;
}
template <typename S>
ZUDEDIV_FORCEINLINE quad<S> operator-(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = a.p[k] - b.p[k];
    return r;
}
template <typename S>
ZUDEDIV_FORCEINLINE quad<S> operator/(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = a.p[k] / b.p[k];
    return r;
}
/// Every lane negated (the sign flipped: zeros become -0).
template <typename S>
ZUDEDIV_FORCEINLINE quad<S> operator-(const quad<S>& a)
{
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = -a.p[k];
    return r;
}

/// The lanes whose flag is set negated, as unary minus negates them (the sign bit flipped).
template <bool N0, bool N1, bool N2, bool N3, typename S>
ZUDEDIV_FORCEINLINE quad<S> negate_lanes(const quad<S>& a)
{
    using bits = std::conditional_t<sizeof(S) == 8, long long, int>;
    typedef bits ints __attribute__((vector_size(sizeof(typename quad<S>::part))));
    const bits sign = bits(1) << (8 * sizeof(S) - 1);
    const bits flags[4] = {N0 ? sign : 0, N1 ? sign : 0, N2 ? sign : 0, N3 ? sign : 0};
    quad<S> r;
    for (int k = 0; k < quad<S>::parts; ++k) {
        ints mask;
        for (int l = 0; l < quad<S>::width; ++l) mask[l] = flags[k * quad<S>::width + l];
        r.p[k] = __builtin_bit_cast(typename quad<S>::part, __builtin_bit_cast(ints, a.p[k]) ^ mask);
    }
    return r;
}
/// a + b with the flagged lanes of b negated, that is a - b in those lanes (subtraction is
/// defined as the addition of the negation: the same value, the same zeros). Negating the even
/// lanes is one add-subtract instruction where the processor has it (SSE3).
template <bool N0, bool N1, bool N2, bool N3, typename S>
ZUDEDIV_FORCEINLINE quad<S> add_signed(const quad<S>& a, const quad<S>& b)
{
#if defined(__SSE3__)
    if constexpr (N0 && !N1 && N2 && !N3) {
        quad<S> r;
        for (int k = 0; k < quad<S>::parts; ++k) r.p[k] = add_subtract(a.p[k], b.p[k]);
        return r;
    }
#endif
    return a + negate_lanes<N0, N1, N2, N3>(b);
}
template <int First, typename S, std::size_t... K>
ZUDEDIV_FORCEINLINE void store_each_lane(const quad<S>& q, S* out, std::index_sequence<K...>)
{
    (void)out;  // nothing is left past the whole vectors
    ((out[First + int(K)] = q.p[(First + int(K)) / quad<S>::width][(First + int(K)) % quad<S>::width]), ...);
}

/// Lanes 0 .. count - 1 into out[0 .. count - 1], each named when compiling (never picked at a
/// run-time index): the whole vectors they fill as vector stores, the rest lane by lane.
template <int Count, typename S>
ZUDEDIV_FORCEINLINE void store_lanes(const quad<S>& q, S* out)
{
    constexpr int whole = Count / quad<S>::width * quad<S>::width;
    if constexpr (whole > 0) __builtin_memcpy(out, q.p, sizeof(S) * std::size_t(whole));
    store_each_lane<whole>(q, out, std::make_index_sequence<std::size_t(Count - whole)>());
}
/// Lane k of each of q[0 .. Count - 1], read by at(i, k). Where one vector holds four lanes they
/// go through memory first, so that each is the memory operand of the scalar instruction that
/// uses it, where taking it out of its vector would cost a shuffle; where a vector holds two, the
/// first lane is free and the second one unpack away, so they stay in registers.
template <int Count, typename S, bool Spill = quad<S>::parts == 1>
struct lanes_read {
    S spilled[std::size_t(4 * Count)];

    ZUDEDIV_FORCEINLINE explicit lanes_read(const quad<S>* q)
    {
        __builtin_memcpy(spilled, q, sizeof(spilled));
        __asm__("" : "+m"(spilled));
    }
    ZUDEDIV_FORCEINLINE S at(int i, int k) const { return spilled[4 * i + k]; }
};
template <int Count, typename S>
struct lanes_read<Count, S, false> {
    const quad<S>* q;

    ZUDEDIV_FORCEINLINE explicit lanes_read(const quad<S>* from) : q(from) {}
    ZUDEDIV_FORCEINLINE S at(int i, int k) const { return lane(q[i], k); }
};

/// out[k] = c[k] / d for even k and -c[k] / d for odd k (k < 9), the latter as c[k] / -d: a
/// quotient's sign is the product of its operands' signs, so the two are the same value, zeros
/// and infinities included. In pairs over (d, -d): the odd elements' negation is one
/// sign flip of d (float: in fours over (d, -d, d, -d)).
template <typename S>
ZUDEDIV_FORCEINLINE void divide_nine_odd_negated(const S (&c)[9], S d, S* out)
{
    if constexpr (std::is_same<S, double>::value) {
        typedef double twin __attribute__((vector_size(16)));
#if defined(__AVX__)
        const twin dd = twin{d, -d};
#else
        // (d, d) with the second lane's sign flipped: with SSE's two-operand instructions that
        // takes fewer than pairing d with -d.
        typedef long long twin_bits __attribute__((vector_size(16)));
        const twin dd = __builtin_bit_cast(twin, __builtin_bit_cast(twin_bits, twin{d, d}) ^ twin_bits{0, 1LL << 63});
#endif
        const twin q[4] = {twin{c[0], c[1]} / dd, twin{c[2], c[3]} / dd, twin{c[4], c[5]} / dd, twin{c[6], c[7]} / dd};
        __builtin_memcpy(out, q, sizeof q);
        out[8] = c[8] / d;
    } else {
        const lanes_f32x4 dd = lanes_f32x4{d, -d, d, -d};
        const lanes_f32x4 q[2] = {lanes_f32x4{c[0], c[1], c[2], c[3]} / dd, lanes_f32x4{c[4], c[5], c[6], c[7]} / dd};
        __builtin_memcpy(out, q, sizeof q);
        out[8] = c[8] / d;
    }
}
/// Lane k of the result is lane Ik of q: one shuffle where one vector holds the four lanes.
template <int I0, int I1, int I2, int I3, typename S>
ZUDEDIV_FORCEINLINE quad<S> pick_lanes(const quad<S>& q)
{
#if defined(ZUDEDIV_SHUFFLE_LANES)
    if constexpr (quad<S>::parts == 1) {
        quad<S> r;
        r.p[0] = __builtin_shufflevector(q.p[0], q.p[0], I0, I1, I2, I3);
        return r;
    }
#endif
    return quad_of(lane(q, I0), lane(q, I1), lane(q, I2), lane(q, I3));
}

/// The four rows of a 4x4 column-major array, in lanes: its columns loaded whole and transposed
/// in registers where one vector holds four lanes, gathered element by element otherwise.
template <typename S>
ZUDEDIV_FORCEINLINE void rows_of4(const S* a, quad<S>* rows)
{
#if defined(ZUDEDIV_SHUFFLE_LANES)
    if constexpr (quad<S>::parts == 1) {
        using part = typename quad<S>::part;
        part c[4];
        __builtin_memcpy(c, a, sizeof(c));
        const part t0 = __builtin_shufflevector(c[0], c[1], 0, 4, 2, 6);
        const part t1 = __builtin_shufflevector(c[0], c[1], 1, 5, 3, 7);
        const part t2 = __builtin_shufflevector(c[2], c[3], 0, 4, 2, 6);
        const part t3 = __builtin_shufflevector(c[2], c[3], 1, 5, 3, 7);
        rows[0].p[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        rows[1].p[0] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        rows[2].p[0] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        rows[3].p[0] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        return;
    }
#endif
    rows[0] = quad_of(a[0], a[4], a[8], a[12]);
    rows[1] = quad_of(a[1], a[5], a[9], a[13]);
    rows[2] = quad_of(a[2], a[6], a[10], a[14]);
    rows[3] = quad_of(a[3], a[7], a[11], a[15]);
}

/// r = (a0 b0 - c0 d0, a1 b1 - c1 d1), each product rounded on its own: for double, the two in
/// the lanes of one vector behind one barrier per vector of products (adjacent operands in
/// memory load as one vector); float stays scalar.
template <typename S>
ZUDEDIV_FORCEINLINE void product_differences2(const S (&a)[2], const S (&b)[2], const S (&c)[2], const S (&d)[2],
                                              S (&r)[2])
{
    if constexpr (std::is_same<S, double>::value) {
        typedef double twin __attribute__((vector_size(16)));
        twin ab = twin{a[0], a[1]} * twin{b[0], b[1]};
        twin cd = twin{c[0], c[1]} * twin{d[0], d[1]};
        __asm__("" : "+x"(ab), "+x"(cd));
        const twin diff = ab - cd;
        r[0] = diff[0];
        r[1] = diff[1];
    } else {
        r[0] = platform::product(a[0], b[0]) - platform::product(c[0], d[0]);
        r[1] = platform::product(a[1], b[1]) - platform::product(c[1], d[1]);
    }
}

/// The square root of a value that is positive or NaN, correctly rounded like sqrt: the
/// processor's instruction, without the library call's check for a domain error.
ZUDEDIV_FORCEINLINE double positive_root(double v)
{
    typedef double pair __attribute__((vector_size(16)));
    return __builtin_ia32_sqrtsd(pair{v, v})[0];
}
ZUDEDIV_FORCEINLINE float positive_root(float v) { return __builtin_ia32_sqrtss(lanes_f32x4{v, v, v, v})[0]; }
#else
template <typename S>
struct quad {
    S v[4];
};

template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> quad_of(S a, S b, S c, S d)
{
    return quad<S>{{a, b, c, d}};
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S lane(const quad<S>& q, int k)
{
    return q.v[k];
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> operator*(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < 4; ++k) r.v[k] = platform::product(a.v[k], b.v[k]);
    return r;
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> operator+(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < 4; ++k) r.v[k] = a.v[k] + b.v[k];
    return r;
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> operator-(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < 4; ++k) r.v[k] = a.v[k] - b.v[k];
    return r;
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> operator/(const quad<S>& a, const quad<S>& b)
{
    quad<S> r;
    for (int k = 0; k < 4; ++k) r.v[k] = a.v[k] / b.v[k];
    return r;
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> operator-(const quad<S>& a)
{
    quad<S> r;
    for (int k = 0; k < 4; ++k) r.v[k] = -a.v[k];
    return r;
}
template <bool N0, bool N1, bool N2, bool N3, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> negate_lanes(const quad<S>& a)
{
    return quad<S>{{N0 ? -a.v[0] : a.v[0], N1 ? -a.v[1] : a.v[1], N2 ? -a.v[2] : a.v[2], N3 ? -a.v[3] : a.v[3]}};
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void divide_nine_odd_negated(const S (&c)[9], S d, S* out)
{
    for (int k = 0; k < 9; ++k) out[k] = (k % 2 == 0 ? c[k] : -c[k]) / d;
}
template <bool N0, bool N1, bool N2, bool N3, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> add_signed(const quad<S>& a, const quad<S>& b)
{
    return a + negate_lanes<N0, N1, N2, N3>(b);
}
template <int Count, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void store_lanes(const quad<S>& q, S* out)
{
    for (int k = 0; k < Count; ++k) out[k] = q.v[k];
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S positive_root(S v)
{
    return root(v);
}
template <int Count, typename S>
struct lanes_read {
    const quad<S>* q;
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE explicit lanes_read(const quad<S>* from) : q(from) {}
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S at(int i, int k) const { return q[i].v[k]; }
};
template <int I0, int I1, int I2, int I3, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> pick_lanes(const quad<S>& q)
{
    return quad<S>{{q.v[I0], q.v[I1], q.v[I2], q.v[I3]}};
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void rows_of4(const S* a, quad<S>* rows)
{
    rows[0] = quad_of(a[0], a[4], a[8], a[12]);
    rows[1] = quad_of(a[1], a[5], a[9], a[13]);
    rows[2] = quad_of(a[2], a[6], a[10], a[14]);
    rows[3] = quad_of(a[3], a[7], a[11], a[15]);
}
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void product_differences2(const S (&a)[2], const S (&b)[2], const S (&c)[2],
                                                                  const S (&d)[2], S (&r)[2])
{
    r[0] = platform::product(a[0], b[0]) - platform::product(c[0], d[0]);
    r[1] = platform::product(a[1], b[1]) - platform::product(c[1], d[1]);
}
#endif

/// All four lanes s.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> quad_all(S s)
{
    return quad_of(s, s, s, s);
}

}  // namespace detail
}  // namespace zudediv
