// Three-dimensional geometry in double precision: the 3-vector cuvect3 and the column-major 3x3
// matrix cumat3, their free functions, the raw nine-element routines (mat3f_*), the Hodge dual
// and axis-angle rotations. Everything but the self-check runs on host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect3.h"

namespace zudediv {

/// Three doubles x, y, z (24 bytes).
using cuvect3 = basic_vect3<double>;
/// Nine doubles, column-major: element (i, j) at position i + 3j (72 bytes).
using cumat3 = basic_mat3<double>;

/// (a.x b.x + a.y b.y) + a.z b.z.
__host__ __device__ double cuvect3_dot(const cuvect3& a, const cuvect3& b);
/// Right-handed cross product (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
__host__ __device__ cuvect3 cuvect3_cross(const cuvect3& a, const cuvect3& b);
/// sqrt((x x + y y) + z z), unscaled.
__host__ __device__ double cuvect3_norm(const cuvect3& a);
/// a / |a|; a zero norm, or a NaN one, gives the zero vector.
__host__ __device__ cuvect3 cuvect3_normalize(const cuvect3& a);
/// Projection of a onto the direction of b: u * dot(a, u) with u = normalize(b); zero for b = 0.
__host__ __device__ cuvect3 cuvect3_proj(const cuvect3& a, const cuvect3& b);

/// Transposes the nine elements of m in place (swaps 1-3, 2-6, 5-7).
__host__ __device__ void mat3f_transpose(double* m);
/// Copies src[0..8] to dst[0..8]; does nothing when either pointer is null.
__host__ __device__ void mat3f_copy(double* dst, const double* src);
/// Sarrus from 0, subtracting M00 M12 M21, M01 M10 M22, M02 M11 M20 in that order.
__host__ __device__ double mat3f_det(const double* m);
/// Replaces m by its adjugate over mat3f_det(m), in place, with no zero test: a singular m gives
/// the IEEE quotients (signed infinities, NaN where a cofactor is zero).
__host__ __device__ void mat3f_inverse(double* m);
/// m times the column vector v, each component accumulated from 0.
__host__ __device__ cuvect3 mat3f_mult(const double* m, const cuvect3& v);
/// out = a x b, accumulated from 0; out may be a or b (mat3f_mult(m, m, m) squares m).
__host__ __device__ void mat3f_mult(const double* a, const double* b, double* out);
/// Writes the Hodge dual of v (0, -z, y, z, 0, -x, -y, x, 0) into out.
__host__ __device__ void mat3f_hodgedual(const cuvect3& v, double* out);
/// Writes the vector of m, ((M12 - M21) / 2, (M20 - M02) / 2, (M01 - M10) / 2), into v.
__host__ __device__ void mat3f_hodgedual(const double* m, cuvect3& v);
/// Rotation matrix I + s H + (1 - c) H^2 of the normalised axis, per element
/// (s H + (H2 + I)) - c H2. As a column-vector map it turns by minus the angle; a zero axis gives I.
__host__ __device__ void mat3f_rot_from_axisangle(cuvect3 axis, const double& angle, double* out);
/// The Hodge dual of v as a matrix.
__host__ __device__ cumat3 hodge_dual(const cuvect3& v);
/// The vector of m (its symmetric part is ignored).
__host__ __device__ cuvect3 hodge_dual(const cumat3& m);
/// Rotation matrix built as R = 0; R += H s; R -= H2 c; R += (H2 + I). Turns column vectors about
/// the axis by minus the angle (axis (0,0,1), angle pi/2 maps (1,0,0) to (0,-1,0)).
__host__ __device__ cumat3 rotmat_from_axisangle(const cuvect3& axis, const double& angle);
/// The identity matrix.
__host__ __device__ cumat3 cumat3_eye();
/// The zero matrix.
__host__ __device__ cumat3 cumat3_zeros();

/// Prints the 47-line double-precision 3D self-check (30 lines depend on rand()). Host only.
void test_cudavect_logic1();

}  // namespace zudediv
