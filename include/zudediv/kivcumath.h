// Scalar helpers the value types build on: absolute values, a modulo that folds negative
// remainders back by one modulus, floored integer division, NaN-aware min and max, and the angles
// of plane points and space directions. All callable on host and device; none keeps state.
#pragma once

#include "zudediv/common.h"

#include <cstdint>

namespace zudediv {

/// |a| by sign test: -0.0 stays -0.0 and a NaN is returned unchanged.
__host__ __device__ double dabs(const double& a);
/// |a| by sign test, the library's own float form (distinct from the standard fabs).
__host__ __device__ float fabs(const float& a);

/// fmod(x, n), plus n when negative: in [0, n) for n > 0; mod(-1e-20, 1.0) rounds up to exactly
/// 1.0 and mod(-3.0, 3.0) is -0.0; a zero modulus gives NaN.
__host__ __device__ double mod(const double& x, const double& n);
/// Float form of mod, computed in single precision.
__host__ __device__ float mod(const float& x, const float& n);
/// Truncating remainder plus n when negative: mod(-7, 3) = 2, mod(-7, -3) = -4. A zero modulus
/// gives x (so x == truediv(x, n) * n + mod(x, n) still holds), mod(INT32_MIN, -1) is 0, and the
/// final addition wraps in two's complement instead of overflowing (mod(-5, INT32_MIN)).
__host__ __device__ std::int32_t mod(const std::int32_t& x, const std::int32_t& n);
/// 64-bit form of the integer mod, full width, with the same zero-modulus and wrapping rules.
__host__ __device__ std::int64_t mod(const std::int64_t& x, const std::int64_t& n);

/// Floored division (quotient rounded toward minus infinity): truediv(-7, 2) = -4. A zero divisor
/// gives 0; truediv(INT32_MIN, -1) wraps to INT32_MIN, since +2^31 is not representable.
__host__ __device__ std::int32_t truediv(const std::int32_t& a, const std::int32_t& b);
/// 64-bit floored division, full width, with the same zero-divisor and wrapping rules.
__host__ __device__ std::int64_t truediv(const std::int64_t& a, const std::int64_t& b);

/// Smaller of a and b ignoring a NaN (NaN only when both are); equal arguments give a, so
/// min(+0.0, -0.0) is +0.0.
template <typename T>
__host__ __device__ T min(const T& a, const T& b)
{
    if (a != a) return b;  // NOLINT(misc-redundant-expression): a self-comparison is the NaN test
    if (b != b) return a;  // NOLINT(misc-redundant-expression)
    return a > b ? b : a;
}

/// Larger of a and b ignoring a NaN (NaN only when both are); equal arguments give b, so
/// max(+0.0, -0.0) is -0.0.
template <typename T>
__host__ __device__ T max(const T& a, const T& b)
{
    if (a != a) return b;  // NOLINT(misc-redundant-expression): a self-comparison is the NaN test
    if (b != b) return a;  // NOLINT(misc-redundant-expression)
    return a > b ? a : b;
}

/// Polar angle of the point with ordinate y and abscissa x, in [0, 2*pi]: atan2(y, x) plus the
/// full turn 2*pi (0x401921FB54442D19) when negative. The origin, a NaN, or a point whose squares
/// both underflow give 0; arg(-0.0, 1) is -0.0. The device fuses the sum of squares.
__host__ __device__ double arg(const double& y, const double& x);
/// arg in single precision (float squares, sqrtf, atan2f); the angle is widened to double before
/// the double full turn is added, and returned as a double.
__host__ __device__ double argf(const float& y, const float& x);

/// Azimuth (from +y toward +x, in [0, 2*pi)) and elevation (from the x-y plane toward +z) of the
/// direction (x, y, z). The origin or a NaN coordinate give 0, 0; the z axis gives az 0 and
/// el +-pi/2 (0x3FF921FB54442D19). A null output pointer is skipped.
__host__ __device__ void get_azel(const double& x, const double& y, const double& z, double* az, double* el);
/// Reference form of get_azel; writes both outputs on every path.
__host__ __device__ void get_azel(const double& x, const double& y, const double& z, double& az, double& el);
/// get_azel in single precision; on the z axis el is +-pif/2 = +-1.5707964f.
__host__ __device__ void get_azelf(const float& x, const float& y, const float& z, float& az, float& el);

/// Prints "pi = %1.16f\n" with the shared constant pi. Host only.
void test_kivcumath1();

}  // namespace zudediv
