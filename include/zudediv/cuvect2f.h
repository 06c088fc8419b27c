// Two-dimensional geometry in single precision: cuvect2f and the column-major 2x2 matrix cumat2f
// (operands by constant reference, compound assignments, guarded accessors), their free functions
// and raw routines on four-float arrays. All arithmetic stays in float. Host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect2_impl.h"

namespace zudediv {

/// Two floats x, y (8 bytes).
class cuvect2f {
public:
    float x, y;

    /// (0, 0).
    ZUDEDIV_HOST_DEVICE cuvect2f() : x(0), y(0) {}
    ZUDEDIV_HOST_DEVICE cuvect2f(const float& vx, const float& vy) : x(vx), y(vy) {}
    /// Index 1 selects y; every other index selects x.
    ZUDEDIV_HOST_DEVICE float& operator[](const int& index) { return index == 1 ? y : x; }
    ZUDEDIV_HOST_DEVICE const float& operator[](const int& index) const { return index == 1 ? y : x; }
    ZUDEDIV_HOST_DEVICE cuvect2f operator+(const cuvect2f& w) const;
    ZUDEDIV_HOST_DEVICE cuvect2f operator-(const cuvect2f& w) const;
    ZUDEDIV_HOST_DEVICE cuvect2f operator*(const float& s) const;
    ZUDEDIV_HOST_DEVICE cuvect2f operator/(const float& s) const;
    ZUDEDIV_HOST_DEVICE cuvect2f& operator+=(const cuvect2f& w);
    ZUDEDIV_HOST_DEVICE cuvect2f& operator-=(const cuvect2f& w);
    ZUDEDIV_HOST_DEVICE cuvect2f& operator*=(const float& s);
    /// Divides in place (IEEE infinities or NaN for s = 0).
    ZUDEDIV_HOST_DEVICE cuvect2f& operator/=(const float& s);
};

/// Four floats, column-major: position k = i + 2j holds element (i, j) (16 bytes).
class cumat2f {
public:
    float m[4];

    /// The zero matrix.
    ZUDEDIV_HOST_DEVICE cumat2f() : m{0, 0, 0, 0} {}
    /// Elements in row order: a00, a01, a10, a11 land at positions 0, 2, 1, 3.
    ZUDEDIV_HOST_DEVICE cumat2f(const float& a00, const float& a01, const float& a10, const float& a11)
        : m{a00, a10, a01, a11}
    {
    }
    /// Copies p[0..3] to positions 0..3 unchanged (the array is read as column-major).
    ZUDEDIV_HOST_DEVICE explicit cumat2f(const float* p) : m{p[0], p[1], p[2], p[3]} {}
    /// Position k; k outside 0..3 selects position 0.
    ZUDEDIV_HOST_DEVICE float& operator[](const int& k) { return m[(k >= 0 && k < 4) ? k : 0]; }
    ZUDEDIV_HOST_DEVICE const float& operator[](const int& k) const { return m[(k >= 0 && k < 4) ? k : 0]; }
    /// Element (i, j); any index outside 0..1 selects position 0, element (0, 0).
    ZUDEDIV_HOST_DEVICE float& operator()(const int& i, const int& j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const float& operator()(const int& i, const int& j) const { return m[position(i, j)]; }
    /// Same as operator().
    ZUDEDIV_HOST_DEVICE float& at(const int& i, const int& j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const float& at(const int& i, const int& j) const { return m[position(i, j)]; }
    /// The four floats in column-major order.
    ZUDEDIV_HOST_DEVICE float* data() { return m; }
    ZUDEDIV_HOST_DEVICE const float* data() const { return m; }
    ZUDEDIV_HOST_DEVICE cumat2f operator+(const cumat2f& n) const;
    ZUDEDIV_HOST_DEVICE cumat2f operator-(const cumat2f& n) const;
    ZUDEDIV_HOST_DEVICE cumat2f operator*(const float& s) const;
    ZUDEDIV_HOST_DEVICE cumat2f operator/(const float& s) const;
    /// Matrix times column vector, each component accumulated from 0.
    ZUDEDIV_HOST_DEVICE cuvect2f operator*(const cuvect2f& v) const;
    /// Matrix product with this matrix on the left.
    ZUDEDIV_HOST_DEVICE cumat2f operator*(const cumat2f& n) const;
    ZUDEDIV_HOST_DEVICE cumat2f& operator+=(const cumat2f& n);
    ZUDEDIV_HOST_DEVICE cumat2f& operator-=(const cumat2f& n);
    ZUDEDIV_HOST_DEVICE cumat2f& operator*=(const float& s);
    ZUDEDIV_HOST_DEVICE cumat2f& operator/=(const float& s);
    /// This = this x n, both read before writing (m *= m squares m).
    ZUDEDIV_HOST_DEVICE cumat2f& operator*=(const cumat2f& n);
    /// (M00 M11 + 0) - M01 M10; never -0.
    ZUDEDIV_HOST_DEVICE float det() const;
    ZUDEDIV_HOST_DEVICE cumat2f transpose() const;
    /// Adjugate over det(); a determinant of exactly zero gives four float +infinities.
    ZUDEDIV_HOST_DEVICE cumat2f inverse() const;

private:
    // Position of element (i, j), or 0 when either index is outside 0..1.
    ZUDEDIV_HOST_DEVICE static int position(int i, int j)
    {
        return (i >= 0 && i < 2 && j >= 0 && j < 2) ? i + 2 * j : 0;
    }
};

/// a.x b.x + a.y b.y.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b)
{
    return detail::dot2<cuvect2f, float>(a, b);
}

/// a.x b.y - a.y b.x.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b)
{
    return detail::cross2<cuvect2f, float>(a, b);
}

/// sqrtf(x x + y y), unscaled.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_norm(const cuvect2f& a) { return detail::norm2<cuvect2f, float>(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f_normalize(const cuvect2f& a)
{
    return detail::normalize2<cuvect2f, float>(a);
}

/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b)
{
    return detail::proj2<cuvect2f, float>(a, b);
}

/// Componentwise negation.
ZUDEDIV_HOST_DEVICE inline cuvect2f operator-(cuvect2f a) { return cuvect2f(-a.x, -a.y); }
/// Elementwise negation.
ZUDEDIV_HOST_DEVICE inline cumat2f operator-(const cumat2f& a)
{
    cumat2f r;
    detail::negate_elements<4>(a.m, r.m);
    return r;
}

/// Rotation {c, s, -s, c} as a cumat2f: turns vectors counter-clockwise by the angle.
ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f_rot_from_angle(const float& angle)
{
    cumat2f r;
    detail::raw_rot2(angle, r.m);
    return r;
}

/// dst[k] = src[k] for k = 0..3; does nothing when either pointer is null.
ZUDEDIV_HOST_DEVICE inline void mat2f_copy(float* dst, const float* src) { detail::copy_elements<4>(dst, src); }
/// Inverts m in place from its entry values with no test of d; does nothing for a null m.
ZUDEDIV_HOST_DEVICE inline void mat2f_inverse(float* m) { detail::raw_inverse2(m); }
/// out = {c, s, -s, c} (clockwise when read row by row); does nothing for a null out.
ZUDEDIV_HOST_DEVICE inline void mat2f_rot_from_angle(float angle, float* out) { detail::raw_rot2(angle, out); }
/// Row-by-row product out = a b; out may alias a or b; does nothing when any pointer is null.
ZUDEDIV_HOST_DEVICE inline void mat2f_mult(float* a, float* b, float* out) { detail::raw_mult2(a, b, out); }
/// The array read row by row times v.
ZUDEDIV_HOST_DEVICE inline cuvect2f mat2f_mult(float* m, const cuvect2f& v)
{
    return detail::raw_mult2<cuvect2f>(m, v);
}

/// Does nothing and returns. Host only.
void test_cuvect2f_1();

// Member definitions, inline so that they inline into callers and kernels.

ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f::operator+(const cuvect2f& w) const { return cuvect2f(x + w.x, y + w.y); }

ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f::operator-(const cuvect2f& w) const { return cuvect2f(x - w.x, y - w.y); }

ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f::operator*(const float& s) const
{
    return cuvect2f(detail::product(x, s), detail::product(y, s));
}

ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f::operator/(const float& s) const { return cuvect2f(x / s, y / s); }

ZUDEDIV_HOST_DEVICE inline cuvect2f& cuvect2f::operator+=(const cuvect2f& w)
{
    x += w.x;
    y += w.y;
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cuvect2f& cuvect2f::operator-=(const cuvect2f& w)
{
    x -= w.x;
    y -= w.y;
    return *this;
}

// The scalar of *= and /= may be a component of this vector (v /= v.x): read once, before any write.
ZUDEDIV_HOST_DEVICE inline cuvect2f& cuvect2f::operator*=(const float& s)
{
    const float factor = s;
    x = detail::product(x, factor);
    y = detail::product(y, factor);
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cuvect2f& cuvect2f::operator/=(const float& s)
{
    const float divisor = s;
    x /= divisor;
    y /= divisor;
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::operator+(const cumat2f& n) const
{
    cumat2f r(*this);
    return r += n;
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::operator-(const cumat2f& n) const
{
    cumat2f r(*this);
    return r -= n;
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::operator*(const float& s) const
{
    cumat2f r(*this);
    return r *= s;
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::operator/(const float& s) const
{
    cumat2f r(*this);
    return r /= s;
}

ZUDEDIV_HOST_DEVICE inline cuvect2f cumat2f::operator*(const cuvect2f& v) const
{
    return detail::product_from_zero<2>(m, v);
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::operator*(const cumat2f& n) const
{
    cumat2f r;
    detail::product_from_zero<2>(m, n.m, r.m);
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2f& cumat2f::operator+=(const cumat2f& n)
{
    for (int k = 0; k < 4; ++k) m[k] += n.m[k];
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cumat2f& cumat2f::operator-=(const cumat2f& n)
{
    for (int k = 0; k < 4; ++k) m[k] -= n.m[k];
    return *this;
}

// The scalar may be an element of this matrix (m /= m(0, 0)): read once, before any write.
ZUDEDIV_HOST_DEVICE inline cumat2f& cumat2f::operator*=(const float& s)
{
    const float factor = s;
    for (int k = 0; k < 4; ++k) m[k] = detail::product(m[k], factor);
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cumat2f& cumat2f::operator/=(const float& s)
{
    const float divisor = s;
    for (int k = 0; k < 4; ++k) m[k] /= divisor;
    return *this;
}

ZUDEDIV_HOST_DEVICE inline cumat2f& cumat2f::operator*=(const cumat2f& n)
{
    detail::product_from_zero<2>(m, n.m, m);
    return *this;
}

ZUDEDIV_HOST_DEVICE inline float cumat2f::det() const { return detail::det2(m); }

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::transpose() const
{
    cumat2f r;
    detail::transpose2(m, r.m);
    return r;
}

ZUDEDIV_HOST_DEVICE inline cumat2f cumat2f::inverse() const
{
    cumat2f r;
    detail::inverse2(m, r.m);
    return r;
}

}  // namespace zudediv
