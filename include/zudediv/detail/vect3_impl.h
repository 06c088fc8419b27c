// Definitions of the three-dimensional value types and routines, written once for the double
// (cuvect3.h) and float (cuvect3f.h) names. Every formula keeps the documented order of
// operations, one rounding step at a time, each product rounded on its own on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect3_impl.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/detail/elements.h"
#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect3.h"

namespace zudediv {
namespace detail {

// P(i, j) = (A(i,0) B(0,j) + A(i,1) B(1,j)) + A(i,2) B(2,j), all nine formed before any is stored:
// a column of P at a time, its three elements in lanes.
template <typename S>
ZUDEDIV_HOST_DEVICE void product3(const S* a, const S* b, S* out)
{
    const quad<S> a0 = quad_of(a[0], a[1], a[2], S(0));
    const quad<S> a1 = quad_of(a[3], a[4], a[5], S(0));
    const quad<S> a2 = quad_of(a[6], a[7], a[8], S(0));
    quad<S> p[3];
    for (int j = 0; j < 3; ++j) {
        p[j] = (a0 * quad_all(b[3 * j]) + a1 * quad_all(b[1 + 3 * j])) + a2 * quad_all(b[2 + 3 * j]);
    }
    for (int j = 0; j < 3; ++j) store_lanes<3>(p[j], out + 3 * j);
}

// The adjugate of a (column-major) divided by d, stored into out; out may be a. Scalar: the
// cofactors' operands are scattered over the matrix, and gathering them into lanes costs more
// instructions than the lanes save (measured with bench/value_instructions).
template <typename S>
ZUDEDIV_HOST_DEVICE void adjugate_over3(const S* a, S d, S* out)
{
    // a(i, j) is a[i + 3j].
    const S r00 = (product(a[4], a[8]) - product(a[7], a[5])) / d;
    const S r10 = -(product(a[1], a[8]) - product(a[7], a[2])) / d;
    const S r20 = (product(a[1], a[5]) - product(a[4], a[2])) / d;
    const S r01 = -(product(a[3], a[8]) - product(a[6], a[5])) / d;
    const S r11 = (product(a[0], a[8]) - product(a[6], a[2])) / d;
    const S r21 = -(product(a[0], a[5]) - product(a[3], a[2])) / d;
    const S r02 = (product(a[3], a[7]) - product(a[6], a[4])) / d;
    const S r12 = -(product(a[0], a[7]) - product(a[6], a[1])) / d;
    const S r22 = (product(a[0], a[4]) - product(a[3], a[1])) / d;
    out[0] = r00;
    out[1] = r10;
    out[2] = r20;
    out[3] = r01;
    out[4] = r11;
    out[5] = r21;
    out[6] = r02;
    out[7] = r12;
    out[8] = r22;
}

}  // namespace detail

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> basic_vect3<S>::operator+(const basic_vect3& w) const
{
    return basic_vect3(x + w.x, y + w.y, z + w.z);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> basic_vect3<S>::operator-(const basic_vect3& w) const
{
    return basic_vect3(x - w.x, y - w.y, z - w.z);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> basic_vect3<S>::operator*(const S& s) const
{
    return basic_vect3(detail::product(x, s), detail::product(y, s), detail::product(z, s));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> basic_vect3<S>::operator/(const S& s) const
{
    return basic_vect3(x / s, y / s, z / s);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S>& basic_vect3<S>::operator+=(const basic_vect3& w)
{
    x += w.x;
    y += w.y;
    z += w.z;
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S>& basic_vect3<S>::operator-=(const basic_vect3& w)
{
    x -= w.x;
    y -= w.y;
    z -= w.z;
    return *this;
}

// The scalar of *= and /= may be a component of this vector (v /= v.x): it is read once, before
// any component is written.
template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S>& basic_vect3<S>::operator*=(const S& s)
{
    const S factor = s;
    x = detail::product(x, factor);
    y = detail::product(y, factor);
    z = detail::product(z, factor);
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S>& basic_vect3<S>::operator/=(const S& s)
{
    const S divisor = s;
    x /= divisor;
    y /= divisor;
    z /= divisor;
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::operator+(const basic_mat3& n) const
{
    basic_mat3 r;
    for (int k = 0; k < 9; ++k) r.m[k] = m[k] + n.m[k];
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::operator-(const basic_mat3& n) const
{
    basic_mat3 r;
    for (int k = 0; k < 9; ++k) r.m[k] = m[k] - n.m[k];
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::operator*(const S& s) const
{
    basic_mat3 r;
    for (int k = 0; k < 9; ++k) r.m[k] = detail::product(m[k], s);
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::operator/(const S& s) const
{
    basic_mat3 r;
    for (int k = 0; k < 9; ++k) r.m[k] = m[k] / s;
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> basic_mat3<S>::operator*(const basic_vect3<S>& v) const
{
    return basic_vect3<S>((detail::product(m[0], v.x) + detail::product(m[3], v.y)) + detail::product(m[6], v.z),
                          (detail::product(m[1], v.x) + detail::product(m[4], v.y)) + detail::product(m[7], v.z),
                          (detail::product(m[2], v.x) + detail::product(m[5], v.y)) + detail::product(m[8], v.z));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::operator*(const basic_mat3& n) const
{
    basic_mat3 r;
    detail::product3(m, n.m, r.m);
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE S basic_mat3<S>::det() const
{
    const basic_mat3& a = *this;
    S d = 0;
    d = d + detail::product(a(0, 0), a(1, 1), a(2, 2));
    d = d + detail::product(a(0, 1), a(1, 2), a(2, 0));
    d = d + detail::product(a(0, 2), a(1, 0), a(2, 1));
    d = d - detail::product(a(0, 2), a(1, 1), a(2, 0));
    d = d - detail::product(a(0, 0), a(1, 2), a(2, 1));
    d = d - detail::product(a(0, 1), a(1, 0), a(2, 2));
    return d;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::transpose() const
{
    basic_mat3 r;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) r.m[j + 3 * i] = m[i + 3 * j];
    }
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> basic_mat3<S>::inverse() const
{
    const S d = det();
    basic_mat3 r;
    if (d == 0) {
        for (int k = 0; k < 9; ++k) r.m[k] = detail::infinity<S>();
        return r;
    }
    detail::adjugate_over3(m, d, r.m);
    return r;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S>& basic_mat3<S>::operator+=(const basic_mat3& n)
{
    for (int k = 0; k < 9; ++k) m[k] += n.m[k];
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S>& basic_mat3<S>::operator-=(const basic_mat3& n)
{
    for (int k = 0; k < 9; ++k) m[k] -= n.m[k];
    return *this;
}

// The scalar may be an element of this matrix (m /= m(0, 0)): read once, before any write.
template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S>& basic_mat3<S>::operator*=(const S& s)
{
    const S factor = s;
    for (int k = 0; k < 9; ++k) m[k] = detail::product(m[k], factor);
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S>& basic_mat3<S>::operator/=(const S& s)
{
    const S divisor = s;
    for (int k = 0; k < 9; ++k) m[k] /= divisor;
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S>& basic_mat3<S>::operator*=(const basic_mat3& n)
{
    detail::product3(m, n.m, m);
    return *this;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> operator-(const basic_mat3<S>& a)
{
    basic_mat3<S> r;
    detail::negate_elements<9>(a.m, r.m);
    return r;
}

namespace detail {

// Free functions, written once and named per precision by the modules.

template <typename S>
ZUDEDIV_HOST_DEVICE S dot3(const basic_vect3<S>& a, const basic_vect3<S>& b)
{
    return (product(a.x, b.x) + product(a.y, b.y)) + product(a.z, b.z);
}

// Scalar: building the shuffled operands of a lane form costs more instructions than it saves
// (measured with bench/value_instructions).
template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> cross3(const basic_vect3<S>& a, const basic_vect3<S>& b)
{
    return basic_vect3<S>(product(a.y, b.z) - product(a.z, b.y), product(a.z, b.x) - product(a.x, b.z),
                          product(a.x, b.y) - product(a.y, b.x));
}

template <typename S>
ZUDEDIV_HOST_DEVICE S norm3(const basic_vect3<S>& a)
{
    return root((product(a.x, a.x) + product(a.y, a.y)) + product(a.z, a.z));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> normalize3(const basic_vect3<S>& a)
{
    const S n = norm3(a);
    if (n > 0) return basic_vect3<S>(a.x / n, a.y / n, a.z / n);
    return basic_vect3<S>();
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect3<S> proj3(const basic_vect3<S>& a, const basic_vect3<S>& b)
{
    const basic_vect3<S> u = normalize3(b);
    const S t = dot3(a, u);
    return u * t;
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

// Sarrus from 0 with the raw routines' subtraction order: M00 M12 M21, M01 M10 M22, M02 M11 M20.
template <typename S>
ZUDEDIV_HOST_DEVICE S raw_det3(const S* a)
{
    S d = 0;
    d = d + product(a[0], a[4], a[8]);
    d = d + product(a[3], a[7], a[2]);
    d = d + product(a[6], a[1], a[5]);
    d = d - product(a[0], a[7], a[5]);
    d = d - product(a[3], a[1], a[8]);
    d = d - product(a[6], a[4], a[2]);
    return d;
}

template <typename S>
ZUDEDIV_HOST_DEVICE void raw_inverse3(S* m)
{
    adjugate_over3(m, raw_det3(m), m);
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
    const basic_vect3<S> n = normalize3(axis);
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
    const basic_vect3<S> n = normalize3(axis);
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
