// The four-dimensional value types, written once for both precisions: cuvect4/cumat4 (double)
// and cuvect4f/cumat4f (float) are the two instantiations. Operands pass by value. Construction
// and element access are defined here, the arithmetic in vect4_impl.h. The templates are public,
// so that code written once for both precisions can name basic_mat4<S>; S is double or float, and
// any other type is rejected at compile time.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect4.h is internal: include a public header such as zudediv/cuvect4.h"
#endif

#include "zudediv/common.h"

namespace zudediv {

/// A 4-vector of S: exactly x, y, z, w.
template <typename S>
struct basic_vect4 {
    static_assert(detail::is_value_precision<S>,
                  "zudediv::basic_vect4<S> exists for S = double (cuvect4) and S = float (cuvect4f) only");
    S x, y, z, w;

    /// The zero vector.
    ZUDEDIV_HOST_DEVICE basic_vect4() : x(0), y(0), z(0), w(0) {}
    ZUDEDIV_HOST_DEVICE basic_vect4(S vx, S vy, S vz, S vw) : x(vx), y(vy), z(vz), w(vw) {}
    /// 0 -> x, 1 -> y, 2 -> z, 3 -> w; any other index selects x.
    ZUDEDIV_HOST_DEVICE S& operator[](int index) { return index == 1 ? y : (index == 2 ? z : (index == 3 ? w : x)); }
    ZUDEDIV_HOST_DEVICE const S& operator[](int index) const
    {
        return index == 1 ? y : (index == 2 ? z : (index == 3 ? w : x));
    }
    ZUDEDIV_HOST_DEVICE basic_vect4 operator+(basic_vect4 v);
    ZUDEDIV_HOST_DEVICE basic_vect4 operator-(basic_vect4 v);
    ZUDEDIV_HOST_DEVICE basic_vect4 operator*(S s);
    /// True division of every component.
    ZUDEDIV_HOST_DEVICE basic_vect4 operator/(S s);
};

/// A 4x4 matrix of S, column-major: element (i, j) at position i + 4j.
template <typename S>
struct basic_mat4 {
    static_assert(detail::is_value_precision<S>,
                  "zudediv::basic_mat4<S> exists for S = double (cumat4) and S = float (cumat4f) only");
    S m[16];

    /// The zero matrix.
    ZUDEDIV_HOST_DEVICE basic_mat4() : m{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} {}
    /// Position k; k outside 0..15 selects position 0 (never memory outside the matrix).
    ZUDEDIV_HOST_DEVICE S& operator[](int k) { return m[(k >= 0 && k < 16) ? k : 0]; }
    ZUDEDIV_HOST_DEVICE const S& operator[](int k) const { return m[(k >= 0 && k < 16) ? k : 0]; }
    /// Element (i, j); an index outside 0..3 selects position 0.
    ZUDEDIV_HOST_DEVICE S& operator()(int i, int j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& operator()(int i, int j) const { return m[position(i, j)]; }
    /// Same as operator().
    ZUDEDIV_HOST_DEVICE S& at(int i, int j) { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& at(int i, int j) const { return m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE basic_mat4 operator+(basic_mat4 n);
    ZUDEDIV_HOST_DEVICE basic_mat4 operator-(basic_mat4 n);
    ZUDEDIV_HOST_DEVICE basic_mat4 operator*(S s);
    ZUDEDIV_HOST_DEVICE basic_mat4 operator/(S s);
    /// Matrix times column vector, each component accumulated from 0.
    ZUDEDIV_HOST_DEVICE basic_vect4<S> operator*(basic_vect4<S> v);
    /// Matrix product with this matrix on the left, each element accumulated from 0.
    ZUDEDIV_HOST_DEVICE basic_mat4 operator*(basic_mat4 n);
    ZUDEDIV_HOST_DEVICE basic_mat4 transpose();
    /// The 24-term permutation expansion, terms combined left to right.
    ZUDEDIV_HOST_DEVICE S det();
    /// minverse of a copy of this matrix; this matrix is unchanged.
    ZUDEDIV_HOST_DEVICE basic_mat4 inverse();

private:
    // Position of element (i, j), or 0 when either index is outside 0..3.
    ZUDEDIV_HOST_DEVICE static int position(int i, int j)
    {
        return (i >= 0 && i < 4 && j >= 0 && j < 4) ? i + 4 * j : 0;
    }
};

}  // namespace zudediv
