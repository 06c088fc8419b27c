// Two-dimensional geometry in double precision: the 2-vector cuvect2 and the column-major 2x2
// matrix cumat2 (the family's operators: zudediv/detail/vect.h), their free functions and raw
// routines on four-element arrays (the mat2_mult routines read arrays row by row). Everything but
// the self-check runs on host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect2_impl.h"

namespace zudediv {

/// Two doubles x, y (16 bytes).
using cuvect2 = basic_vect2<double>;
/// Four doubles, column-major: position k = i + 2j holds element (i, j) (32 bytes).
using cumat2 = basic_mat2<double>;

/// a.x b.x + a.y b.y.
ZUDEDIV_HOST_DEVICE inline double cuvect2_dot(cuvect2 a, cuvect2 b) { return detail::dot(a, b); }
/// a.x b.y - a.y b.x: positive when b lies counter-clockwise of a.
ZUDEDIV_HOST_DEVICE inline double cuvect2_cross(cuvect2 a, cuvect2 b) { return detail::cross2(a, b); }
/// sqrt(x x + y y), unscaled (overflows for components beyond about 1e154).
ZUDEDIV_HOST_DEVICE inline double cuvect2_norm(cuvect2 a) { return detail::norm(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2_normalize(cuvect2 a) { return detail::normalize(a); }
/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) { return detail::proj(a, b); }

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
ZUDEDIV_HOST_DEVICE inline cuvect2 mat2_mult(double* m, cuvect2 v) { return detail::raw_mult2(m, v); }

/// Does nothing and returns. Host only.
void test_cuvect2_1();

}  // namespace zudediv
