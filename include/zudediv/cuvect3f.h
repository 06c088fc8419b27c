// Three-dimensional geometry in single precision: the 3-vector cuvect3f and the column-major 3x3
// matrix cumat3f, their free functions, the raw nine-element routines (mat3f_*), the Hodge dual
// and axis-angle rotations. Everything but the self-check runs on host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect3_impl.h"

namespace zudediv {

/// Three floats x, y, z (12 bytes).
using cuvect3f = basic_vect3<float>;
/// Nine floats, column-major: element (i, j) at position i + 3j (36 bytes).
using cumat3f = basic_mat3<float>;

/// (a.x b.x + a.y b.y) + a.z b.z.
ZUDEDIV_HOST_DEVICE inline float cuvect3f_dot(const cuvect3f& a, const cuvect3f& b) { return detail::dot(a, b); }
/// Right-handed cross product (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
ZUDEDIV_HOST_DEVICE inline cuvect3f cuvect3f_cross(const cuvect3f& a, const cuvect3f& b)
{
    return detail::cross3(a, b);
}

/// sqrt((x x + y y) + z z), unscaled.
ZUDEDIV_HOST_DEVICE inline float cuvect3f_norm(const cuvect3f& a) { return detail::norm(a); }
/// a / |a|; a zero norm, or a NaN one, gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect3f cuvect3f_normalize(const cuvect3f& a) { return detail::normalize(a); }
/// Projection of a onto the direction of b: u * dot(a, u) with u = normalize(b); zero for b = 0.
ZUDEDIV_HOST_DEVICE inline cuvect3f cuvect3f_proj(const cuvect3f& a, const cuvect3f& b) { return detail::proj(a, b); }

/// Transposes the nine elements of m in place (swaps 1-3, 2-6, 5-7).
ZUDEDIV_HOST_DEVICE inline void mat3f_transpose(float* m) { detail::raw_transpose3(m); }
/// Copies src[0..8] to dst[0..8]; does nothing when either pointer is null.
ZUDEDIV_HOST_DEVICE inline void mat3f_copy(float* dst, const float* src) { detail::copy_elements<9>(dst, src); }
/// Sarrus from 0, subtracting M00 M12 M21, M01 M10 M22, M02 M11 M20 in that order.
ZUDEDIV_HOST_DEVICE inline float mat3f_det(const float* m) { return detail::raw_det3(m); }
/// Replaces m by its adjugate over mat3f_det(m), in place, with no zero test: a singular m gives
/// the IEEE quotients (signed infinities, NaN where a cofactor is zero).
ZUDEDIV_HOST_DEVICE inline void mat3f_inverse(float* m) { detail::raw_inverse3(m); }
/// m times the column vector v, each component accumulated from 0.
ZUDEDIV_HOST_DEVICE inline cuvect3f mat3f_mult(const float* m, const cuvect3f& v)
{
    return detail::product_from_zero<3>(m, v);
}

/// out = a x b, accumulated from 0; out may be a or b (mat3f_mult(m, m, m) squares m).
ZUDEDIV_HOST_DEVICE inline void mat3f_mult(const float* a, const float* b, float* out)
{
    detail::product_from_zero<3>(a, b, out);
}

/// Writes the Hodge dual of v (0, -z, y, z, 0, -x, -y, x, 0) into out.
ZUDEDIV_HOST_DEVICE inline void mat3f_hodgedual(const cuvect3f& v, float* out) { detail::raw_hodge3(v, out); }
/// Writes the vector of m, ((M12 - M21) / 2, (M20 - M02) / 2, (M01 - M10) / 2), into v.
ZUDEDIV_HOST_DEVICE inline void mat3f_hodgedual(const float* m, cuvect3f& v) { v = detail::raw_vector_of3(m); }
/// Rotation matrix I + s H + (1 - c) H^2 of the normalised axis, per element
/// (s H + (H2 + I)) - c H2. As a column-vector map it turns by minus the angle; a zero axis gives I.
ZUDEDIV_HOST_DEVICE inline void mat3f_rot_from_axisangle(cuvect3f axis, const float& angle, float* out)
{
    detail::raw_rot_from_axisangle3(axis, angle, out);
}

/// The Hodge dual of v as a matrix.
ZUDEDIV_HOST_DEVICE inline cumat3f hodge_dual(const cuvect3f& v) { return detail::hodge3(v); }
/// The vector of m (its symmetric part is ignored).
ZUDEDIV_HOST_DEVICE inline cuvect3f hodge_dual(const cumat3f& m) { return detail::raw_vector_of3(m.data()); }
/// Rotation matrix built as R = 0; R += H s; R -= H2 c; R += (H2 + I). Turns column vectors about
/// the axis by minus the angle (axis (0,0,1), angle pi/2 maps (1,0,0) to (0,-1,0)).
ZUDEDIV_HOST_DEVICE inline cumat3f rotmat_from_axisangle(const cuvect3f& axis, const float& angle)
{
    return detail::rotmat3(axis, angle);
}

/// The identity matrix.
ZUDEDIV_HOST_DEVICE inline cumat3f cumat3f_eye() { return detail::eye3<float>(); }
/// The zero matrix.
ZUDEDIV_HOST_DEVICE inline cumat3f cumat3f_zeros() { return cumat3f(); }

/// Prints the 47-line single-precision 3D self-check (30 lines depend on rand()). Host only.
void test_cudavectf_logic1();

}  // namespace zudediv
