// Definitions of the four-dimensional value types and functions, written once for the double
// (cuvect4.h) and float (cuvect4f.h) names; each product is rounded on its own on the host.
#pragma once

#include "zudediv/detail/elements.h"
#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect4.h"

namespace zudediv {

template <typename S>
__host__ __device__ basic_vect4<S> basic_vect4<S>::operator+(basic_vect4 v)
{
    return basic_vect4(x + v.x, y + v.y, z + v.z, w + v.w);
}

template <typename S>
__host__ __device__ basic_vect4<S> basic_vect4<S>::operator-(basic_vect4 v)
{
    return basic_vect4(x - v.x, y - v.y, z - v.z, w - v.w);
}

template <typename S>
__host__ __device__ basic_vect4<S> basic_vect4<S>::operator*(S s)
{
    return basic_vect4(detail::product(x, s), detail::product(y, s), detail::product(z, s), detail::product(w, s));
}

template <typename S>
__host__ __device__ basic_vect4<S> basic_vect4<S>::operator/(S s)
{
    return basic_vect4(x / s, y / s, z / s, w / s);
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::operator+(basic_mat4 n)
{
    basic_mat4 r;
    for (int k = 0; k < 16; ++k) r.m[k] = m[k] + n.m[k];
    return r;
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::operator-(basic_mat4 n)
{
    basic_mat4 r;
    for (int k = 0; k < 16; ++k) r.m[k] = m[k] - n.m[k];
    return r;
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::operator*(S s)
{
    basic_mat4 r;
    for (int k = 0; k < 16; ++k) r.m[k] = detail::product(m[k], s);
    return r;
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::operator/(S s)
{
    basic_mat4 r;
    for (int k = 0; k < 16; ++k) r.m[k] = m[k] / s;
    return r;
}

template <typename S>
__host__ __device__ basic_vect4<S> basic_mat4<S>::operator*(basic_vect4<S> v)
{
    return detail::product_from_zero<4>(m, v);
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::operator*(basic_mat4 n)
{
    basic_mat4 r;
    detail::product_from_zero<4>(m, n.m, r.m);
    return r;
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::transpose()
{
    basic_mat4 r;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) r.m[j + 4 * i] = m[i + 4 * j];
    }
    return r;
}

namespace detail {

// The element names of the formulas: mij is row i, column j.
#define ZUDEDIV_M4(i, j) a[(i) + 4 * (j)]

template <typename S>
__host__ __device__ S det4(const S* a)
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
__host__ __device__ __forceinline__ quad<S> pick(const quad<S>& row)
{
    return quad_of(lane(row, I0), lane(row, I1), lane(row, I2), lane(row, I3));
}

// One column j of the cofactors: lane i is cofactor (i, j), six triple products (x y) z of rows
// r0 < r1 < r2 (the rows other than j) combined left to right, a - b as a + (-b). The columns of
// the factors follow one of two patterns, one for even j and one for odd j; the signs flip between
// them.
template <bool Odd, typename S>
__host__ __device__ __forceinline__ quad<S> cofactor_column(const quad<S>& r0, const quad<S>& r1, const quad<S>& r2)
{
    const quad<S> t0 = Odd ? (pick<3, 2, 3, 1>(r0) * pick<2, 3, 1, 2>(r1)) * pick<1, 0, 0, 0>(r2)
                           : (pick<2, 3, 1, 2>(r0) * pick<3, 2, 3, 1>(r1)) * pick<1, 0, 0, 0>(r2);
    const quad<S> t1 = Odd ? (pick<2, 3, 1, 2>(r0) * pick<3, 2, 3, 1>(r1)) * pick<1, 0, 0, 0>(r2)
                           : (pick<3, 2, 3, 1>(r0) * pick<2, 3, 1, 2>(r1)) * pick<1, 0, 0, 0>(r2);
    const quad<S> t2 = (pick<3, 3, 3, 2>(r0) * pick<1, 0, 0, 0>(r1)) * pick<2, 2, 1, 1>(r2);
    const quad<S> t3 = (pick<1, 0, 0, 0>(r0) * pick<3, 3, 3, 2>(r1)) * pick<2, 2, 1, 1>(r2);
    const quad<S> t4 = (pick<2, 2, 1, 1>(r0) * pick<1, 0, 0, 0>(r1)) * pick<3, 3, 3, 2>(r2);
    const quad<S> t5 = (pick<1, 0, 0, 0>(r0) * pick<2, 2, 1, 1>(r1)) * pick<3, 3, 3, 2>(r2);
    quad<S> acc = t0 - t1;
    acc = acc + negate_lanes<Odd, !Odd, Odd, !Odd>(t2);
    acc = acc + negate_lanes<!Odd, Odd, !Odd, Odd>(t3);
    acc = acc + negate_lanes<!Odd, Odd, !Odd, Odd>(t4);
    acc = acc + negate_lanes<Odd, !Odd, Odd, !Odd>(t5);
    return acc;
}

// Cofactors over det, one division each; the zero matrix when det * det (formed in S, compared in
// double) is not above 1e-30. Cofactor (i, j) is the determinant that remains without row j and
// column i, for example r(0, 0) = (m12 m23 m31 - m13 m22 m31 + m13 m21 m32 - m11 m23 m32 - m12 m21
// m33 + m11 m22 m33) / det; a column of the result at a time, in lanes.
template <typename S>
__host__ __device__ basic_mat4<S> inverse4(const S* a)
{
    basic_mat4<S> r;
    const S det = det4(a);
    const double det_squared = product(det, det);
    if (!(det_squared > 1e-30)) return r;
    const quad<S> row0 = quad_of(a[0], a[4], a[8], a[12]);
    const quad<S> row1 = quad_of(a[1], a[5], a[9], a[13]);
    const quad<S> row2 = quad_of(a[2], a[6], a[10], a[14]);
    const quad<S> row3 = quad_of(a[3], a[7], a[11], a[15]);
    const quad<S> d = quad_all(det);
    store_lanes<4>(cofactor_column<false>(row1, row2, row3) / d, r.m);
    store_lanes<4>(cofactor_column<true>(row0, row2, row3) / d, r.m + 4);
    store_lanes<4>(cofactor_column<false>(row0, row1, row3) / d, r.m + 8);
    store_lanes<4>(cofactor_column<true>(row0, row1, row2) / d, r.m + 12);
    return r;
}

#undef ZUDEDIV_M4

template <typename S>
__host__ __device__ S dot4(const basic_vect4<S>& a, const basic_vect4<S>& b)
{
    return ((product(a.x, b.x) + product(a.y, b.y)) + product(a.z, b.z)) + product(a.w, b.w);
}

template <typename S>
__host__ __device__ S norm4(const basic_vect4<S>& a)
{
    return root(dot4(a, a));
}

template <typename S>
__host__ __device__ basic_vect4<S> normalize4(const basic_vect4<S>& a)
{
    const S n = norm4(a);
    if (n > 0) return basic_vect4<S>(a.x / n, a.y / n, a.z / n, a.w / n);
    return basic_vect4<S>();
}

template <typename S>
__host__ __device__ basic_vect4<S> proj4(const basic_vect4<S>& a, const basic_vect4<S>& b)
{
    basic_vect4<S> u = normalize4(b);
    const S s = dot4(a, u);
    return u * s;
}

template <typename S>
__host__ __device__ basic_vect4<S> negate4(const basic_vect4<S>& a)
{
    return basic_vect4<S>(-a.x, -a.y, -a.z, -a.w);
}

template <typename S>
__host__ __device__ basic_mat4<S> negate4(const basic_mat4<S>& a)
{
    basic_mat4<S> r;
    negate_elements<16>(a.m, r.m);
    return r;
}

}  // namespace detail

template <typename S>
__host__ __device__ S basic_mat4<S>::det()
{
    return detail::det4(m);
}

template <typename S>
__host__ __device__ basic_mat4<S> basic_mat4<S>::inverse()
{
    const basic_mat4 copy = *this;
    return detail::inverse4(copy.m);
}

}  // namespace zudediv
