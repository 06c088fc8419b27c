// Two-dimensional geometry in double precision: the 2-vector cuvect2, the column-major 2x2
// matrix cumat2 (operands by value), their free functions and raw routines on four-element arrays
// (the mat2_mult routines read arrays row by row). Everything but the self-check runs on host
// and device.
#pragma once

#include "zudediv/common.h"

namespace zudediv {

/// Two doubles x, y (16 bytes).
class cuvect2 {
public:
    double x, y;

    /// (0, 0).
    __host__ __device__ cuvect2() : x(0), y(0) {}
    __host__ __device__ cuvect2(double vx, double vy) : x(vx), y(vy) {}
    /// Index 1 selects y; every other index selects x.
    __host__ __device__ double& operator[](int index) { return index == 1 ? y : x; }
    __host__ __device__ const double& operator[](int index) const { return index == 1 ? y : x; }
    __host__ __device__ cuvect2 operator+(cuvect2 w);
    __host__ __device__ cuvect2 operator-(cuvect2 w);
    __host__ __device__ cuvect2 operator*(double s);
    /// True division of each component.
    __host__ __device__ cuvect2 operator/(double s);
};

/// Four doubles, column-major: position k = i + 2j holds element (i, j) (32 bytes).
class cumat2 {
public:
    double m[4];

    /// The zero matrix.
    __host__ __device__ cumat2() : m{0, 0, 0, 0} {}
    /// Position k; an index outside 0..3 selects position 0 (never memory outside the matrix).
    __host__ __device__ double& operator[](int k) { return m[(k >= 0 && k < 4) ? k : 0]; }
    /// Element (i, j) at position i + 2j; an index outside 0..1 selects position 0.
    __host__ __device__ double& operator()(int i, int j)
    {
        return m[(i >= 0 && i < 2 && j >= 0 && j < 2) ? i + 2 * j : 0];
    }
    /// Same as operator().
    __host__ __device__ double& at(int i, int j) { return (*this)(i, j); }
    __host__ __device__ cumat2 operator+(cumat2 n);
    __host__ __device__ cumat2 operator-(cumat2 n);
    __host__ __device__ cumat2 operator*(double s);
    __host__ __device__ cumat2 operator/(double s);
    /// Matrix times column vector, each component accumulated from 0.
    __host__ __device__ cuvect2 operator*(cuvect2 v);
    /// Matrix product with this matrix on the left.
    __host__ __device__ cumat2 operator*(cumat2 n);
    /// (M00 M11 + 0) - M10 M01; never -0.
    __host__ __device__ double det();
    __host__ __device__ cumat2 transpose();
    /// Adjugate over det(); a determinant of exactly zero gives four +infinities.
    __host__ __device__ cumat2 inverse();
};

/// a.x b.x + a.y b.y.
__host__ __device__ double cuvect2_dot(cuvect2 a, cuvect2 b);
/// a.x b.y - a.y b.x: positive when b lies counter-clockwise of a.
__host__ __device__ double cuvect2_cross(cuvect2 a, cuvect2 b);
/// sqrt(x x + y y), unscaled (overflows for components beyond about 1e154).
__host__ __device__ double cuvect2_norm(cuvect2 a);
/// a / |a|; a zero or NaN norm gives the zero vector.
__host__ __device__ cuvect2 cuvect2_normalize(cuvect2 a);
/// a projected onto the direction of b; zero when b normalises to zero.
__host__ __device__ cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b);
/// Componentwise negation ((0, -0) gives (-0, 0)).
__host__ __device__ cuvect2 operator-(cuvect2 a);
/// Elementwise negation.
__host__ __device__ cumat2 operator-(cumat2 a);

/// dst[k] = src[k] for k = 0..3; does nothing when either pointer is null.
__host__ __device__ void mat2_copy(double* dst, const double* src);
/// Swaps m[1] and m[2]; does nothing for a null m.
__host__ __device__ void mat2_transpose(double* m);
/// Inverts m in place from its entry values, d = m0 m3 - m2 m1, with no test of d (IEEE
/// infinities and NaN for a singular array); does nothing for a null m.
__host__ __device__ void mat2_inverse(double* m);
/// out = {c, s, -s, c}; applied with mat2_mult(out, v) it turns v clockwise. Null out: nothing.
__host__ __device__ void mat2_rot_from_angle(double angle, double* out);
/// Row-by-row product out = a b (in cumat2 order, b a); out may alias a or b; does nothing when
/// any pointer is null.
__host__ __device__ void mat2_mult(double* a, double* b, double* out);
/// (m0 v.x + m1 v.y, m2 v.x + m3 v.y): the array read row by row times v.
__host__ __device__ cuvect2 mat2_mult(double* m, cuvect2 v);

/// Does nothing and returns. Host only.
void test_cuvect2_1();

}  // namespace zudediv
