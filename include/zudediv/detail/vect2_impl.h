// The formulas particular to the 2x2 matrices and 2-vectors, written once for the double
// (cuvect2.h) and float (cuvect2f.h) names: the matrix product, determinant and inverse, the
// scalar cross product, and the raw routines on four-element arrays. A matrix here is four
// elements in column-major order: m[0] (0,0), m[1] (1,0), m[2] (0,1), m[3] (1,1); the raw
// mat2_mult routines read their arrays row by row instead.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect2_impl.h is internal: include a public header such as zudediv/cuvect2.h"
#endif

#include "zudediv/detail/elements.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect_impl.h"

namespace zudediv {
namespace detail {

/// a.x b.y - a.y b.x: positive when b lies counter-clockwise of a.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S cross2(const basic_vect<2, S>& a, const basic_vect<2, S>& b)
{
    return product(a.x, b.y) - product(a.y, b.x);
}

// (M00 M11 + 0) - M10 M01: the first product lands on +0, so the result is never -0.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S determinant(size_tag<2>, const S* m)
{
    return (product(m[0], m[3]) + S(0)) - product(m[1], m[2]);
}

// The sign applied before the division.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void adjugate_over(size_tag<2>, const S* m, S d, S* out)
{
    out[0] = m[3] / d;
    out[2] = -m[2] / d;
    out[1] = -m[1] / d;
    out[3] = m[0] / d;
}

template <typename S>
ZUDEDIV_HOST_DEVICE void raw_transpose2(S* m)
{
    if (m == nullptr) return;
    const S t = m[1];
    m[1] = m[2];
    m[2] = t;
}

// In place, from the entry values, with no test of d (IEEE results for a singular array).
template <typename S>
ZUDEDIV_HOST_DEVICE void raw_inverse2(S* m)
{
    if (m == nullptr) return;
    const S d = product(m[0], m[3]) - product(m[2], m[1]);
    const S r0 = m[3] / d;
    const S r1 = -m[1] / d;
    const S r2 = -m[2] / d;
    const S r3 = m[0] / d;
    m[0] = r0;
    m[1] = r1;
    m[2] = r2;
    m[3] = r3;
}

// {c, s, -s, c}: read row by row it turns vectors clockwise, as a column-major matrix
// counter-clockwise.
template <typename S>
ZUDEDIV_HOST_DEVICE void raw_rot2(const S& angle, S* out)
{
    if (out == nullptr) return;
    const S c = cosine(angle);
    const S s = sine(angle);
    out[0] = c;
    out[1] = s;
    out[2] = -s;
    out[3] = c;
}

// Row-by-row product of arrays (index 2i + j is row i, column j); out may alias a or b.
template <typename S>
ZUDEDIV_HOST_DEVICE void raw_mult2(const S* a, const S* b, S* out)
{
    if (a == nullptr || b == nullptr || out == nullptr) return;
    const S a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const S b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    out[0] = product(a0, b0) + product(a1, b2);
    out[1] = product(a0, b1) + product(a1, b3);
    out[2] = product(a2, b0) + product(a3, b2);
    out[3] = product(a2, b1) + product(a3, b3);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_vect<2, S> raw_mult2(const S* m, const basic_vect<2, S>& v)
{
    return basic_vect<2, S>(product(m[0], v.x) + product(m[1], v.y), product(m[2], v.x) + product(m[3], v.y));
}

}  // namespace detail
}  // namespace zudediv
