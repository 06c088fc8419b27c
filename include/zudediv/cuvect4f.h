// Four-dimensional vectors and 4x4 matrices in single precision, twins of cuvect4/cumat4 with
// float arithmetic throughout (the family's operators: zudediv/detail/vect.h). Host and device.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/vect4_impl.h"

namespace zudediv {

/// Four floats x, y, z, w (16 bytes).
using cuvect4f = basic_vect4<float>;
/// Sixteen floats, column-major (64 bytes).
using cumat4f = basic_mat4<float>;

/// Float cofactors over the float determinant; the product det * det is formed in float, widened
/// to double and compared with the double 1e-30, so the same absolute threshold as the double
/// minverse applies (and a product that overflows float passes it).
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE cumat4f minverse(cumat4f m)
{
    return detail::inverse_of(detail::size_tag<4>(), m.m);
}
/// ((a.x b.x + a.y b.y) + a.z b.z) + a.w b.w, in float.
ZUDEDIV_HOST_DEVICE inline float cuvect4f_dot(cuvect4f a, cuvect4f b) { return detail::dot(a, b); }
/// sqrtf(cuvect4f_dot(a, a)), unscaled.
ZUDEDIV_HOST_DEVICE inline float cuvect4f_norm(cuvect4f a) { return detail::norm(a); }
/// a / |a|; a zero or NaN norm gives the zero vector.
ZUDEDIV_HOST_DEVICE inline cuvect4f cuvect4f_normalize(cuvect4f a) { return detail::normalize(a); }
/// a projected onto the direction of b; zero when b normalises to zero.
ZUDEDIV_HOST_DEVICE inline cuvect4f cuvect4f_proj(cuvect4f a, cuvect4f b) { return detail::proj(a, b); }
}  // namespace zudediv
