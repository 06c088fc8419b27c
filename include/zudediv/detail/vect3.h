// The three-dimensional value types, written once for both precisions: cuvect3/cumat3 (double)
// and cuvect3f/cumat3f (float) are the two instantiations, independent types with no conversion
// between them. Construction and element access are defined here, the arithmetic in vect3_impl.h.
// The templates are public, so that code written once for both precisions can name
// basic_vect3<S>; S is double or float, and any other type is rejected at compile time.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect3.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/common.h"

#include <type_traits>

namespace zudediv {

/// A 3-vector of S: exactly x, y, z.
template <typename S>
struct basic_vect3 {
    static_assert(detail::is_value_precision<S>,
                  "zudediv::basic_vect3<S> exists for S = double (cuvect3) and S = float (cuvect3f) only");
    S x, y, z;

    /// The zero vector.
    ZUDEDIV_HOST_DEVICE basic_vect3() : x(0), y(0), z(0) {}
    ZUDEDIV_HOST_DEVICE basic_vect3(const S& vx, const S& vy, const S& vz) : x(vx), y(vy), z(vz) {}

    /// Component k: 0 -> x, 1 -> y, 2 -> z; any other k selects x.
    ZUDEDIV_HOST_DEVICE S& operator[](const int& k) { return k == 1 ? y : (k == 2 ? z : x); }
    ZUDEDIV_HOST_DEVICE const S& operator[](const int& k) const { return k == 1 ? y : (k == 2 ? z : x); }

    ZUDEDIV_HOST_DEVICE basic_vect3 operator+(const basic_vect3& w) const;
    ZUDEDIV_HOST_DEVICE basic_vect3 operator-(const basic_vect3& w) const;
    ZUDEDIV_HOST_DEVICE basic_vect3 operator*(const S& s) const;
    /// Componentwise true division (a zero s gives the IEEE results).
    ZUDEDIV_HOST_DEVICE basic_vect3 operator/(const S& s) const;
    ZUDEDIV_HOST_DEVICE basic_vect3& operator+=(const basic_vect3& w);
    ZUDEDIV_HOST_DEVICE basic_vect3& operator-=(const basic_vect3& w);
    ZUDEDIV_HOST_DEVICE basic_vect3& operator*=(const S& s);
    ZUDEDIV_HOST_DEVICE basic_vect3& operator/=(const S& s);
};

/// A 3x3 matrix of S stored column by column: element (i, j) at position i + 3j.
template <typename S>
struct basic_mat3 {
    static_assert(detail::is_value_precision<S>,
                  "zudediv::basic_mat3<S> exists for S = double (cumat3) and S = float (cumat3f) only");
    S m[9];

    /// The zero matrix.
    ZUDEDIV_HOST_DEVICE basic_mat3() : m{0, 0, 0, 0, 0, 0, 0, 0, 0} {}
    /// Elements in row reading order (a00, a01, a02, a10, ...); argument k lands at
    /// position k / 3 + 3 (k mod 3).
    ZUDEDIV_HOST_DEVICE basic_mat3(const S& a00, const S& a01, const S& a02, const S& a10, const S& a11, const S& a12,
                                   const S& a20, const S& a21, const S& a22)
        : m{a00, a10, a20, a01, a11, a21, a02, a12, a22}
    {
    }
    /// Copies p[0..8] to positions 0..8 unchanged (the array is read as column-major); p must
    /// address nine floats and is not tested for null. Only the float matrix has this constructor.
    template <typename P, typename = std::enable_if_t<std::is_same<P, float>::value && std::is_same<S, P>::value>>
    ZUDEDIV_HOST_DEVICE explicit basic_mat3(const P* p)
    {
        for (int k = 0; k < 9; ++k) m[k] = p[k];
    }

    /// Position k of the column-major storage; k outside 0..8 selects position 0.
    ZUDEDIV_HOST_DEVICE S& operator[](const int& k) { return m[(k >= 0 && k < 9) ? k : 0]; }
    ZUDEDIV_HOST_DEVICE const S& operator[](const int& k) const { return m[(k >= 0 && k < 9) ? k : 0]; }
    /// Element (i, j); either index outside 0..2 selects position 0, element (0, 0).
    ZUDEDIV_HOST_DEVICE S& operator()(const int& i, const int& j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& operator()(const int& i, const int& j) const { return m[position(i, j)]; }
    /// Same as operator().
    ZUDEDIV_HOST_DEVICE S& at(const int& i, const int& j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& at(const int& i, const int& j) const { return m[position(i, j)]; }
    /// The nine elements in column-major order.
    ZUDEDIV_HOST_DEVICE S* data() { return m; }
    ZUDEDIV_HOST_DEVICE const S* data() const { return m; }

    ZUDEDIV_HOST_DEVICE basic_mat3 operator+(const basic_mat3& n) const;
    ZUDEDIV_HOST_DEVICE basic_mat3 operator-(const basic_mat3& n) const;
    ZUDEDIV_HOST_DEVICE basic_mat3 operator*(const S& s) const;
    ZUDEDIV_HOST_DEVICE basic_mat3 operator/(const S& s) const;
    /// Matrix times column vector: r_i = (M(i,0) v.x + M(i,1) v.y) + M(i,2) v.z.
    ZUDEDIV_HOST_DEVICE basic_vect3<S> operator*(const basic_vect3<S>& v) const;
    /// Matrix product with this matrix on the left.
    ZUDEDIV_HOST_DEVICE basic_mat3 operator*(const basic_mat3& n) const;
    /// Rule of Sarrus from 0: + M00 M11 M22 + M01 M12 M20 + M02 M10 M21 - M02 M11 M20
    /// - M00 M12 M21 - M01 M10 M22, in that order.
    ZUDEDIV_HOST_DEVICE S det() const;
    ZUDEDIV_HOST_DEVICE basic_mat3 transpose() const;
    /// Adjugate over det() with no pivoting; a determinant of exactly zero (-0 too) gives nine
    /// +infinities. The negated cofactors give -0 where their difference is zero.
    ZUDEDIV_HOST_DEVICE basic_mat3 inverse() const;
    ZUDEDIV_HOST_DEVICE basic_mat3& operator+=(const basic_mat3& n);
    ZUDEDIV_HOST_DEVICE basic_mat3& operator-=(const basic_mat3& n);
    ZUDEDIV_HOST_DEVICE basic_mat3& operator*=(const S& s);
    ZUDEDIV_HOST_DEVICE basic_mat3& operator/=(const S& s);
    /// This = this x n; both operands are read before any element is written, so m *= m squares m.
    ZUDEDIV_HOST_DEVICE basic_mat3& operator*=(const basic_mat3& n);

private:
    // Position of element (i, j), or 0 when either index is outside 0..2.
    ZUDEDIV_HOST_DEVICE static int position(int i, int j)
    {
        return (i >= 0 && i < 3 && j >= 0 && j < 3) ? i + 3 * j : 0;
    }
};

/// Every element negated (zeros become -0).
template <typename S>
ZUDEDIV_HOST_DEVICE basic_mat3<S> operator-(const basic_mat3<S>& m);

}  // namespace zudediv
