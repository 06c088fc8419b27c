// Two-dimensional geometry in double precision: the 2-vector cuvect2, the column-major 2x2
// matrix cumat2 (operands by value), their free functions and raw routines on four-element arrays
// (the mat2_mult routines read arrays row by row). Everything but the self-check runs on host
// and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect2_impl.h"

namespace zudediv {

/// Two doubles x, y (16 bytes).
class cuvect2 {
public:
    double x, y;

    /// (0, 0).
    ZUDEDIV_HOST_DEVICE cuvect2() : x(0), y(0) {}
    ZUDEDIV_HOST_DEVICE cuvect2(double vx, double vy) : x(vx), y(vy) {}
    /// Index 1 selects y; every other index selects x.
    ZUDEDIV_HOST_DEVICE double& operator[](int index) { return index == 1 ? y : x; }
    ZUDEDIV_HOST_DEVICE const double& operator[](int index) const { return index == 1 ? y : x; }
    ZUDEDIV_HOST_DEVICE cuvect2 operator+(cuvect2 w);
    ZUDEDIV_HOST_DEVICE cuvect2 operator-(cuvect2 w);
    ZUDEDIV_HOST_DEVICE cuvect2 operator*(double s);
    /// True division of each component.
    ZUDEDIV_HOST_DEVICE cuvect2 operator/(double s);
};

/// Four doubles, column-major: position k = i + 2j holds element (i, j) (32 bytes).
class cumat2 {
public:
    double m[4];

    /// The zero matrix.
    ZUDEDIV_HOST_DEVICE cumat2() : m{0, 0, 0, 0} {}
    /// Position k; an index outside 0..3 selects position 0 (never memory outside the matrix).
    ZUDEDIV_HOST_DEVICE double& operator[](int k) { return m[(k >= 0 && k < 4) ? k : 0]; }
    ZUDEDIV_HOST_DEVICE const double& operator[](int k) const { return m[(k >= 0 && k < 4) ? k : 0]; }
    /// Element (i, j) at position i + 2j; an index outside 0..1 selects position 0.
    ZUDEDIV_HOST_DEVICE double& operator()(int i, int j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const double& operator()(int i, int j) const { return m[position(i, j)]; }
    /// Same as operator().
    ZUDEDIV_HOST_DEVICE double& at(int i, int j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const double& at(int i, int j) const { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE cumat2 operator+(cumat2 n);
    ZUDEDIV_HOST_DEVICE cumat2 operator-(cumat2 n);
    ZUDEDIV_HOST_DEVICE cumat2 operator*(double s);
    ZUDEDIV_HOST_DEVICE cumat2 operator/(double s);
    /// Matrix times column vector, each component accumulated from 0.
    ZUDEDIV_HOST_DEVICE cuvect2 operator*(cuvect2 v);
    /// Matrix product with this matrix on the left.
    ZUDEDIV_HOST_DEVICE cumat2 operator*(cumat2 n);
    /// (M00 M11 + 0) - M10 M01; never -0.
    ZUDEDIV_HOST_DEVICE double det();
    ZUDEDIV_HOST_DEVICE cumat2 transpose();
    /// Adjugate over det(); a determinant of exactly zero gives four +infinities.
    ZUDEDIV_HOST_DEVICE cumat2 inverse();

private:
    // Position of element (i, j), or 0 when either index is outside 0..1.
    ZUDEDIV_HOST_DEVICE static int position(int i, int j)
    {
        return (i >= 0 && i < 2 && j >= 0 && j < 2) ? i + 2 * j : 0;
    }
};

/// a.x b.x + a.y b.y.
ZUDEDIV_HOST_DEVICE inline double cuvect2_dot(cuvect2 a, cuvect2 b) { return detail::dot2<cuvect2, double>(a, b); }
/// a.x b.y - a.y b.x: positive when b lies counter-clockwise of a.
ZUDEDIV_HOST_DEVICE inline double cuvect2_cross(cuvect2 a, cuvect2 b) { return detail::cross2<cuvect2, double>(a, b); }
/// sqrt(x x + y y), unscaled (overflows for components beyond about 1e154).
ZUDEDIV_HOST_DEVICE inline double cuvect2_norm(cuvect2 a) { return detail::norm2<cuvect2, double>(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2_normalize(cuvect2 a) { return detail::normalize2<cuvect2, double>(a); }
/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) { return detail::proj2<cuvect2, double>(a, b); }
/// Componentwise negation ((0, -0) gives (-0, 0)).
ZUDEDIV_HOST_DEVICE inline cuvect2 operator-(cuvect2 a) { return cuvect2(-a.x, -a.y); }
/// Elementwise negation.
ZUDEDIV_HOST_DEVICE inline cumat2 operator-(cumat2 a)
{
    cumat2 r;
    detail::negate_elements<4>(a.m, r.m);
    return r;
}

/// dst[k] = src[k] for k = 0..3; does nothing when either pointer is null.
ZUDEDIV_HOST_DEVICE inline void mat2_copy(double* dst, const double* src) { detail::copy_elements<4>(dst, src); }
/// Swaps m[1] and m[2]; does nothing for a null m.
ZUDEDIV_HOST_DEVICE inline void mat2_transpose(double* m) { detail::raw_transpose2(m); }
/// Inverts m in place from its entry values, d = m0 m3 - m2 m1, with no test of d (IEEE
/// infinities and NaN for a singular array); does nothing for a null m.
ZUDEDIV_HOST_DEVICE inline void mat2_inverse(double* m) { detail::raw_inverse2(m); }
/// out = {c, s, -s, c}; applied with mat2_mult(out, v) it turns v clockwise. Null out: nothing.
ZUDEDIV_HOST_DEVICE inline void mat2_rot_from_angle(double angle, double* out) { detail::raw_rot2(angle, out); }
/// Row-by-row product out = a b (in cumat2 order, b a); out may alias a or b; does nothing when
/// any pointer is null.
ZUDEDIV_HOST_DEVICE inline void mat2_mult(double* a, double* b, double* out) { detail::raw_mult2(a, b, out); }
/// (m0 v.x + m1 v.y, m2 v.x + m3 v.y): the array read row by row times v.
ZUDEDIV_HOST_DEVICE inline cuvect2 mat2_mult(double* m, cuvect2 v) { return detail::raw_mult2<cuvect2>(m, v); }

/// Does nothing and returns. Host only.
void test_cuvect2_1();

// Member definitions, inline so that they inline into callers and kernels.

ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2::operator+(cuvect2 w) { return cuvect2(x + w.x, y + w.y); }

ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2::operator-(cuvect2 w) { return cuvect2(x - w.x, y - w.y); }

ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2::operator*(double s)
{
    return cuvect2(detail::product(x, s), detail::product(y, s));
}

ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2::operator/(double s) { return cuvect2(x / s, y / s); }

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::operator+(cumat2 n)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] + n.m[k];
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::operator-(cumat2 n)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] - n.m[k];
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::operator*(double s)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = detail::product(m[k], s);
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::operator/(double s)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] / s;
    return r;
}

ZUDEDIV_HOST_DEVICE inline cuvect2 cumat2::operator*(cuvect2 v) { return detail::product_from_zero<2>(m, v); }

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::operator*(cumat2 n)
{
    cumat2 r;
    detail::product_from_zero<2>(m, n.m, r.m);
    return r;
}

ZUDEDIV_HOST_DEVICE inline double cumat2::det() { return detail::det2(m); }

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::transpose()
{
    cumat2 r;
    detail::transpose2(m, r.m);
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2 cumat2::inverse()
{
    cumat2 r;
    detail::inverse2(m, r.m);
    return r;
}

}  // namespace zudediv
