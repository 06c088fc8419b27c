// The formulas particular to the 4x4 matrices, written once for the double (cuvect4.h) and float
// (cuvect4f.h) names: the 24-term determinant and the closed-form inverse minverse; each product
// is rounded on its own on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect4_impl.h is internal: include a public header such as zudediv/cuvect4.h"
#endif

#include "zudediv/detail/elements.h"
#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect_impl.h"

namespace zudediv {

namespace detail {

// The element names of the formulas: mij is row i, column j.
#define ZUDEDIV_M4(i, j) a[(i) + 4 * (j)]

template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S determinant(size_tag<4>, const S* a)
{
    const S m00 = ZUDEDIV_M4(0, 0), m01 = ZUDEDIV_M4(0, 1), m02 = ZUDEDIV_M4(0, 2), m03 = ZUDEDIV_M4(0, 3);
    const S m10 = ZUDEDIV_M4(1, 0), m11 = ZUDEDIV_M4(1, 1), m12 = ZUDEDIV_M4(1, 2), m13 = ZUDEDIV_M4(1, 3);
    const S m20 = ZUDEDIV_M4(2, 0), m21 = ZUDEDIV_M4(2, 1), m22 = ZUDEDIV_M4(2, 2), m23 = ZUDEDIV_M4(2, 3);
    const S m30 = ZUDEDIV_M4(3, 0), m31 = ZUDEDIV_M4(3, 1), m32 = ZUDEDIV_M4(3, 2), m33 = ZUDEDIV_M4(3, 3);
    return product(m03, m12, m21, m30) - product(m02, m13, m21, m30) - product(m03, m11, m22, m30) +
           product(m01, m13, m22, m30) + product(m02, m11, m23, m30) - product(m01, m12, m23, m30) -
           product(m03, m12, m20, m31) + product(m02, m13, m20, m31) + product(m03, m10, m22, m31) -
           product(m00, m13, m22, m31) - product(m02, m10, m23, m31) + product(m00, m12, m23, m31) +
           product(m03, m11, m20, m32) - product(m01, m13, m20, m32) - product(m03, m10, m21, m32) +
           product(m00, m13, m21, m32) + product(m01, m10, m23, m32) - product(m00, m11, m23, m32) -
           product(m02, m11, m20, m33) + product(m01, m12, m20, m33) + product(m02, m10, m21, m33) -
           product(m00, m12, m21, m33) - product(m01, m10, m22, m33) + product(m00, m11, m22, m33);
}

// Lanes picked from a row: lane k of the result is lane Ik of row.
template <int I0, int I1, int I2, int I3, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> pick(const quad<S>& row)
{
    return pick_lanes<I0, I1, I2, I3>(row);
}

// The six triple products of one column j of the cofactors: lane i of t[k] is term k of cofactor
// (i, j), (x y) z with x, y, z from rows r0 < r1 < r2 (the rows other than j). The columns of the
// factors follow one of two patterns, one for even j and one for odd j.
template <bool Odd, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void cofactor_terms(const quad<S>& r0, const quad<S>& r1, const quad<S>& r2,
                                                            quad<S>* t)
{
    t[0] = Odd ? (pick<3, 2, 3, 1>(r0) * pick<2, 3, 1, 2>(r1)) * pick<1, 0, 0, 0>(r2)
               : (pick<2, 3, 1, 2>(r0) * pick<3, 2, 3, 1>(r1)) * pick<1, 0, 0, 0>(r2);
    t[1] = Odd ? (pick<2, 3, 1, 2>(r0) * pick<3, 2, 3, 1>(r1)) * pick<1, 0, 0, 0>(r2)
               : (pick<3, 2, 3, 1>(r0) * pick<2, 3, 1, 2>(r1)) * pick<1, 0, 0, 0>(r2);
    t[2] = (pick<3, 3, 3, 2>(r0) * pick<1, 0, 0, 0>(r1)) * pick<2, 2, 1, 1>(r2);
    t[3] = (pick<1, 0, 0, 0>(r0) * pick<3, 3, 3, 2>(r1)) * pick<2, 2, 1, 1>(r2);
    t[4] = (pick<2, 2, 1, 1>(r0) * pick<1, 0, 0, 0>(r1)) * pick<3, 3, 3, 2>(r2);
    t[5] = (pick<1, 0, 0, 0>(r0) * pick<2, 2, 1, 1>(r1)) * pick<3, 3, 3, 2>(r2);
}

// The cofactors of the column: its six terms combined left to right with their signs, a - b as
// a + (-b); the signs of the odd columns are those of the even ones flipped.
template <bool Odd, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> cofactor_sum(const quad<S>* t)
{
    quad<S> acc = t[0] - t[1];
    acc = add_signed<Odd, !Odd, Odd, !Odd>(acc, t[2]);
    acc = add_signed<!Odd, Odd, !Odd, Odd>(acc, t[3]);
    acc = add_signed<!Odd, Odd, !Odd, Odd>(acc, t[4]);
    acc = add_signed<Odd, !Odd, Odd, !Odd>(acc, t[5]);
    return acc;
}

// The determinant from the triple products of the last column's cofactors (rows 0, 1, 2): each of the 24
// terms m0a m1b m2c m3d is one of them times m3d, the same product in the same order, and they are
// combined in the same order.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S det4_from_terms(const quad<S>* t, const quad<S>& row3)
{
    quad<S> q[6];
    for (int k = 0; k < 6; ++k) q[k] = t[k] * row3;
    const lanes_read<6, S> v(q);
    S d = v.at(0, 0);
    d = d - v.at(1, 0);
    d = d - v.at(2, 0);
    d = d + v.at(3, 0);
    d = d + v.at(4, 0);
    d = d - v.at(5, 0);
    d = d - v.at(1, 1);
    d = d + v.at(0, 1);
    d = d + v.at(2, 1);
    d = d - v.at(3, 1);
    d = d - v.at(4, 1);
    d = d + v.at(5, 1);
    d = d + v.at(0, 2);
    d = d - v.at(1, 2);
    d = d - v.at(2, 2);
    d = d + v.at(3, 2);
    d = d + v.at(4, 2);
    d = d - v.at(5, 2);
    d = d - v.at(1, 3);
    d = d + v.at(0, 3);
    d = d + v.at(2, 3);
    d = d - v.at(3, 3);
    d = d - v.at(4, 3);
    d = d + v.at(5, 3);
    return d;
}

// Cofactors over det, one division each; the zero matrix when det * det (formed in S, compared in
// double) is not above 1e-30. Cofactor (i, j) is the determinant that remains without row j and
// column i, for example r(0, 0) = (m12 m23 m31 - m13 m22 m31 + m13 m21 m32 - m11 m23 m32 - m12 m21
// m33 + m11 m22 m33) / det; a column of the result at a time, in lanes.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat4<S> inverse_of(size_tag<4>, const S* a)
{
    quad<S> rows[4];
    rows_of4(a, rows);
    const quad<S>& row0 = rows[0];
    const quad<S>& row1 = rows[1];
    const quad<S>& row2 = rows[2];
    const quad<S>& row3 = rows[3];
    quad<S> last[6];
    cofactor_terms<true>(row0, row1, row2, last);
    const quad<S> column3 = cofactor_sum<true>(last);
    const S det = det4_from_terms(last, row3);
    const double det_squared = product(det, det);
    if (!(det_squared > 1e-30)) return basic_mat4<S>();
    basic_mat4<S> r;
    const quad<S> d = quad_all(det);
    quad<S> t[6];
    cofactor_terms<false>(row1, row2, row3, t);
    store_lanes<4>(cofactor_sum<false>(t) / d, r.m);
    cofactor_terms<true>(row0, row2, row3, t);
    store_lanes<4>(cofactor_sum<true>(t) / d, r.m + 4);
    cofactor_terms<false>(row0, row1, row3, t);
    store_lanes<4>(cofactor_sum<false>(t) / d, r.m + 8);
    store_lanes<4>(column3 / d, r.m + 12);
    return r;
}

#undef ZUDEDIV_M4

}  // namespace detail
}  // namespace zudediv
