// Four-dimensional vectors and 4x4 matrices in double precision, with the closed-form inverse
// minverse (the family's operators: zudediv/detail/vect.h); everything runs on host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect4_impl.h"

namespace zudediv {

/// Four doubles x, y, z, w (32 bytes).
using cuvect4 = basic_vect4<double>;
/// Sixteen doubles, column-major (128 bytes).
using cumat4 = basic_mat4<double>;

/// Cofactors over the determinant, one division per element, no pivoting. When det * det (in
/// double) is not above 1e-30, or is NaN, the zero matrix is returned: an absolute threshold, so
/// 1e-4 * I (det 1e-16) inverts to zero although it is invertible.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE cumat4 minverse(cumat4 m)
{
    return detail::inverse_of(detail::size_tag<4>(), m.m);
}
/// ((a.x b.x + a.y b.y) + a.z b.z) + a.w b.w.
ZUDEDIV_HOST_DEVICE inline double cuvect4_dot(cuvect4 a, cuvect4 b) { return detail::dot(a, b); }
/// sqrt(cuvect4_dot(a, a)), unscaled.
ZUDEDIV_HOST_DEVICE inline double cuvect4_norm(cuvect4 a) { return detail::norm(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect4 cuvect4_normalize(cuvect4 a) { return detail::normalize(a); }
/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) { return detail::proj(a, b); }
}  // namespace zudediv
