// Definitions of the four-dimensional value types and functions, written once for the double
// (cuvect4.h) and float (cuvect4f.h) names; each product is rounded on its own on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect4_impl.h is internal: include a public header such as zudediv/cuvect4.h"
#endif

#include "zudediv/detail/elements.h"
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

// Cofactors over det, one division each; the zero matrix when det * det (formed in S, compared in
// double) is not above 1e-30.
template <typename S>
__host__ __device__ basic_mat4<S> inverse4(const S* a)
{
    basic_mat4<S> r;
    const S det = det4(a);
    const double det_squared = product(det, det);
    if (!(det_squared > 1e-30)) return r;
    const S m00 = ZUDEDIV_M4(0, 0), m01 = ZUDEDIV_M4(0, 1), m02 = ZUDEDIV_M4(0, 2), m03 = ZUDEDIV_M4(0, 3);
    const S m10 = ZUDEDIV_M4(1, 0), m11 = ZUDEDIV_M4(1, 1), m12 = ZUDEDIV_M4(1, 2), m13 = ZUDEDIV_M4(1, 3);
    const S m20 = ZUDEDIV_M4(2, 0), m21 = ZUDEDIV_M4(2, 1), m22 = ZUDEDIV_M4(2, 2), m23 = ZUDEDIV_M4(2, 3);
    const S m30 = ZUDEDIV_M4(3, 0), m31 = ZUDEDIV_M4(3, 1), m32 = ZUDEDIV_M4(3, 2), m33 = ZUDEDIV_M4(3, 3);
    // One cofactor per line, each six triple products in the written order.
    // clang-format off
    r(0, 0) = (product(m12, m23, m31) - product(m13, m22, m31) + product(m13, m21, m32) - product(m11, m23, m32) - product(m12, m21, m33) + product(m11, m22, m33)) / det;
    r(0, 1) = (product(m03, m22, m31) - product(m02, m23, m31) - product(m03, m21, m32) + product(m01, m23, m32) + product(m02, m21, m33) - product(m01, m22, m33)) / det;
    r(0, 2) = (product(m02, m13, m31) - product(m03, m12, m31) + product(m03, m11, m32) - product(m01, m13, m32) - product(m02, m11, m33) + product(m01, m12, m33)) / det;
    r(0, 3) = (product(m03, m12, m21) - product(m02, m13, m21) - product(m03, m11, m22) + product(m01, m13, m22) + product(m02, m11, m23) - product(m01, m12, m23)) / det;
    r(1, 0) = (product(m13, m22, m30) - product(m12, m23, m30) - product(m13, m20, m32) + product(m10, m23, m32) + product(m12, m20, m33) - product(m10, m22, m33)) / det;
    r(1, 1) = (product(m02, m23, m30) - product(m03, m22, m30) + product(m03, m20, m32) - product(m00, m23, m32) - product(m02, m20, m33) + product(m00, m22, m33)) / det;
    r(1, 2) = (product(m03, m12, m30) - product(m02, m13, m30) - product(m03, m10, m32) + product(m00, m13, m32) + product(m02, m10, m33) - product(m00, m12, m33)) / det;
    r(1, 3) = (product(m02, m13, m20) - product(m03, m12, m20) + product(m03, m10, m22) - product(m00, m13, m22) - product(m02, m10, m23) + product(m00, m12, m23)) / det;
    r(2, 0) = (product(m11, m23, m30) - product(m13, m21, m30) + product(m13, m20, m31) - product(m10, m23, m31) - product(m11, m20, m33) + product(m10, m21, m33)) / det;
    r(2, 1) = (product(m03, m21, m30) - product(m01, m23, m30) - product(m03, m20, m31) + product(m00, m23, m31) + product(m01, m20, m33) - product(m00, m21, m33)) / det;
    r(2, 2) = (product(m01, m13, m30) - product(m03, m11, m30) + product(m03, m10, m31) - product(m00, m13, m31) - product(m01, m10, m33) + product(m00, m11, m33)) / det;
    r(2, 3) = (product(m03, m11, m20) - product(m01, m13, m20) - product(m03, m10, m21) + product(m00, m13, m21) + product(m01, m10, m23) - product(m00, m11, m23)) / det;
    r(3, 0) = (product(m12, m21, m30) - product(m11, m22, m30) - product(m12, m20, m31) + product(m10, m22, m31) + product(m11, m20, m32) - product(m10, m21, m32)) / det;
    r(3, 1) = (product(m01, m22, m30) - product(m02, m21, m30) + product(m02, m20, m31) - product(m00, m22, m31) - product(m01, m20, m32) + product(m00, m21, m32)) / det;
    r(3, 2) = (product(m02, m11, m30) - product(m01, m12, m30) - product(m02, m10, m31) + product(m00, m12, m31) + product(m01, m10, m32) - product(m00, m11, m32)) / det;
    r(3, 3) = (product(m01, m12, m20) - product(m02, m11, m20) + product(m02, m10, m21) - product(m00, m12, m21) - product(m01, m10, m22) + product(m00, m11, m22)) / det;
    // clang-format on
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
