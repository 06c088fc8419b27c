// Two-dimensional geometry in single precision: cuvect2f and the column-major 2x2 matrix cumat2f
// (the family's operators: zudediv/detail/vect.h), their free functions and raw routines on
// four-float arrays. All arithmetic stays in float. Host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect2_impl.h"

namespace zudediv {

/// Two floats x, y (8 bytes).
using cuvect2f = basic_vect2<float>;
/// Four floats, column-major: position k = i + 2j holds element (i, j) (16 bytes).
using cumat2f = basic_mat2<float>;

/// a.x b.x + a.y b.y.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b) { return detail::dot(a, b); }

/// a.x b.y - a.y b.x.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b) { return detail::cross2(a, b); }

/// sqrtf(x x + y y), unscaled.
ZUDEDIV_HOST_DEVICE inline float cuvect2f_norm(const cuvect2f& a) { return detail::norm(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f_normalize(const cuvect2f& a) { return detail::normalize(a); }

/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b) { return detail::proj(a, b); }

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
ZUDEDIV_HOST_DEVICE inline cuvect2f mat2f_mult(float* m, const cuvect2f& v) { return detail::raw_mult2(m, v); }

/// Does nothing and returns. Host only.
void test_cuvect2f_1();

}  // namespace zudediv
