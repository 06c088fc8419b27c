// The formulas particular to the 3x3 matrices and 3-vectors, written once for the double
// (cuvect3.h) and float (cuvect3f.h) names: the matrix product and determinant, the inverse, the
// cross product, the raw nine-element routines, the Hodge dual and the rotations. Every formula
// keeps the documented order of operations, each product rounded on its own on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect3_impl.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/detail/elements.h"
#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect_impl.h"

namespace zudediv {
namespace detail {

// P(i, j) = (A(i,0) B(0,j) + A(i,1) B(1,j)) + A(i,2) B(2,j), all nine formed before any is stored:
// a column of P at a time, its three elements in lanes.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void multiply(size_tag<3>, const S* a, const S* b, S* out)
{
    const quad<S> col[] = {column_lanes<3>(a, 0), column_lanes<3>(a, 1), column_lanes<3>(a, 2)};
    product_columns<3, false>(col, b, out, std::make_index_sequence<3>());
}

// The products of two elements in the last column's cofactors, which the determinant's triple
// products begin with: pij = a[i] a[j] (a(i, j) is a[i + 3j]).
template <typename S>
struct last_column_products {
    S p04, p31, p37, p64, p07, p61;

    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE explicit last_column_products(const S* a)
        : p04(product(a[0], a[4])), p31(product(a[3], a[1])), p37(product(a[3], a[7])), p64(product(a[6], a[4])),
          p07(product(a[0], a[7])), p61(product(a[6], a[1]))
    {
    }
};

// The cofactors of a (column-major) in the adjugate's column-major order, those at odd positions
// without their sign: the adjugate's element k is c[k] for even k and -c[k] for odd k.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void cofactors_odd_unsigned(const S* a, const last_column_products<S>& p, S* c)
{
    c[0] = product(a[4], a[8]) - product(a[7], a[5]);
    c[1] = product(a[1], a[8]) - product(a[7], a[2]);
    c[2] = product(a[1], a[5]) - product(a[4], a[2]);
    c[3] = product(a[3], a[8]) - product(a[6], a[5]);
    c[4] = product(a[0], a[8]) - product(a[6], a[2]);
    c[5] = product(a[0], a[5]) - product(a[3], a[2]);
    c[6] = p.p37 - p.p64;
    c[7] = p.p07 - p.p61;
    c[8] = p.p04 - p.p31;
}

// The adjugate of a (column-major) divided by d, stored into out; out may be a. Scalar: the
// cofactors' operands are scattered over the matrix, and gathering them into lanes costs more
// instructions than the lanes save (measured with bench/value_instructions).
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void adjugate_over(size_tag<3>, const S* a, S d, S* out)
{
    S c[9];
    cofactors_odd_unsigned(a, last_column_products<S>(a), c);
    divide_nine_odd_negated(c, d, out);
}

// r_i = (M(i,0) v.x + M(i,1) v.y) + M(i,2) v.z: from the first product, not from 0.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<3, S> times(size_tag<3>, const S* m, const basic_vect<3, S>& v)
{
    return basic_vect<3, S>((product(m[0], v.x) + product(m[3], v.y)) + product(m[6], v.z),
                            (product(m[1], v.x) + product(m[4], v.y)) + product(m[7], v.z),
                            (product(m[2], v.x) + product(m[5], v.y)) + product(m[8], v.z));
}

// Sarrus from 0 (a(i, j) is a[i + 3j]): + M00 M11 M22 + M01 M12 M20 + M02 M10 M21, then minus
// the triple products at positions (P0 P1 P2), (Q0 Q1 Q2), (R0 R1 R2) in that order, each ((a b) c).
template <int P0, int P1, int P2, int Q0, int Q1, int Q2, int R0, int R1, int R2, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S sarrus(const S* a)
{
    S d = 0;
    d = d + product(a[0], a[4], a[8]);
    d = d + product(a[3], a[7], a[2]);
    d = d + product(a[6], a[1], a[5]);
    d = d - product(a[P0], a[P1], a[P2]);
    d = d - product(a[Q0], a[Q1], a[Q2]);
    d = d - product(a[R0], a[R1], a[R2]);
    return d;
}

// The member's order: - M02 M11 M20 - M00 M12 M21 - M01 M10 M22.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S determinant(size_tag<3>, const S* a)
{
    return sarrus<6, 4, 2, 0, 7, 5, 3, 1, 8>(a);
}

// The adjugate over the determinant; a determinant of exactly zero (-0 too) gives +infinities.
// The determinant (the member's order, Sarrus) is only tested against zero and divided by when it
// is not, so its sum need not begin from 0 (begun from its first product it differs only in the
// sign of a zero). Its triple products begin with the products of the last column's cofactors,
// each formed once; the other cofactors are formed after the test (fewer instructions at Haswell).
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<3, S> inverse_of(size_tag<3>, const S* a)
{
    const last_column_products<S> p(a);
    S d = product(p.p04, a[8]);
    d = d + product(p.p37, a[2]);
    d = d + product(p.p61, a[5]);
    d = d - product(p.p64, a[2]);
    d = d - product(p.p07, a[5]);
    d = d - product(p.p31, a[8]);
    basic_mat<3, S> r;
    if (d == 0) {
        fill_elements<9>(r.m, infinity<S>());
        return r;
    }
    S c[9];
    cofactors_odd_unsigned(a, p, c);
    divide_nine_odd_negated(c, d, r.m);
    return r;
}

// Free functions, written once and named per precision by the modules.

// x and y side by side (their operands lie next to each other: (y, z) of a and of b), z on its
// own: a lane form of all three costs more in shuffles than it saves (measured with
// bench/value_instructions).
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect3<S> cross3(const basic_vect3<S>& a, const basic_vect3<S>& b)
{
    S xy[2];
    product_differences2({a.y, a.z}, {b.z, b.x}, {a.z, a.x}, {b.y, b.z}, xy);
    return basic_vect3<S>(xy[0], xy[1], product(a.x, b.y) - product(a.y, b.x));
}

// Raw nine-element routines (column-major arrays, like mat3).

template <typename S>
ZUDEDIV_HOST_DEVICE void raw_transpose3(S* m)
{
    const int pairs[3][2] = {{1, 3}, {2, 6}, {5, 7}};
    for (const auto& p : pairs) {
        const S t = m[p[0]];
        m[p[0]] = m[p[1]];
        m[p[1]] = t;
    }
}

// The raw routines' order: - M00 M12 M21 - M01 M10 M22 - M02 M11 M20.
template <typename S>
ZUDEDIV_HOST_DEVICE S raw_det3(const S* a)
{
    return sarrus<0, 7, 5, 3, 1, 8, 6, 4, 2>(a);
}

template <typename S>
ZUDEDIV_HOST_DEVICE void raw_inverse3(S* m)
{
    adjugate_over(size_tag<3>(), m, raw_det3(m), m);
}

// The antisymmetric matrix of v: column-major 0, -z, y, z, 0, -x, -y, x, 0. v may lie inside out
// (a column of the same array), so it is copied before the first write.
template <typename S>
ZUDEDIV_HOST_DEVICE void raw_hodge3(const basic_vect3<S>& v, S* out)
{
    const S x = v.x, y = v.y, z = v.z;
    out[0] = 0;
    out[1] = -z;
    out[2] = y;
    out[3] = z;
    out[4] = 0;
    out[5] = -x;
    out[6] = -y;
    out[7] = x;
    out[8] = 0;
}

// The vector of a matrix: ((M12 - M21) 0.5, (M20 - M02) 0.5, (M01 - M10) 0.5).
template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> raw_vector_of3(const S* m)
{
    const S half = S(0.5);
    return basic_vect3<S>(product(m[7] - m[5], half), product(m[2] - m[6], half), product(m[3] - m[1], half));
}

template <typename S>
ZUDEDIV_HOST_DEVICE void raw_rot_from_axisangle3(basic_vect3<S> axis, const S& angle, S* out)
{
    const basic_vect3<S> n = normalize(axis);
    S h[9];
    S h2[9];
    raw_hodge3(n, h);
    product_from_zero<3>(h, h, h2);
    const S s = sine(angle);
    const S c = cosine(angle);
    for (int k = 0; k < 9; ++k) {
        const S identity = (k == 0 || k == 4 || k == 8) ? S(1) : S(0);
        out[k] = (product(s, h[k]) + (h2[k] + identity)) - product(c, h2[k]);
    }
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> eye3()
{
    basic_mat3<S> r;
    r.m[0] = 1;
    r.m[4] = 1;
    r.m[8] = 1;
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> hodge3(const basic_vect3<S>& v)
{
    basic_mat3<S> r;
    raw_hodge3(v, r.m);
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> rotmat3(const basic_vect3<S>& axis, const S& angle)
{
    const basic_vect3<S> n = normalize(axis);
    const basic_mat3<S> h = hodge3(n);
    const basic_mat3<S> h2 = h * h;
    const S s = sine(angle);
    const S c = cosine(angle);
    basic_mat3<S> r;
    r += h * s;
    r -= h2 * c;
    r += (h2 + eye3<S>());
    return r;
}

}  // namespace detail
}  // namespace zudediv
