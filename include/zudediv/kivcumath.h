// Scalar helpers the value types build on: absolute values, a modulo that folds negative
// remainders back by one modulus, floored integer division, NaN-aware min and max, and the angles
// of plane points and space directions. All callable on host and device; none keeps state.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/real_math.h"

#include <cstdint>

namespace zudediv {
namespace detail {

// Integer remainder folded back by one modulus. The truncating remainder is taken only where it
// is defined (no zero modulus, no MIN % -1) and the folding addition wraps in the unsigned twin,
// so no input reaches undefined behaviour.
template <typename S, typename U>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S folded_mod(S x, S n)
{
    if (n == 0) return x;
    if (n == S(-1)) return 0;
    const S r = x % n;
    if (r < 0) return S(U(r) + U(n));
    return r;
}

// Quotient rounded toward minus infinity, worked on magnitudes in the unsigned twin so that the
// most negative value has a magnitude; the one unrepresentable quotient (MIN / -1) wraps.
template <typename S, typename U>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S floored_div(S a, S b)
{
    if (b == 0) return 0;
    const U ua = a < 0 ? U(0) - U(a) : U(a);
    const U ub = b < 0 ? U(0) - U(b) : U(b);
    U q = ua / ub;
    if ((a < 0) == (b < 0)) return S(q);
    if (ua % ub != 0) ++q;
    return S(U(0) - q);
}

}  // namespace detail

/// |a| by sign test: -0.0 stays -0.0 and a NaN is returned unchanged.
ZUDEDIV_HOST_DEVICE inline double dabs(const double& a) { return a < 0 ? -a : a; }
/// |a| by sign test, the library's own float form (distinct from the standard fabs).
ZUDEDIV_HOST_DEVICE inline float fabs(const float& a) { return a < 0 ? -a : a; }

/// fmod(x, n), plus n when negative: in [0, n) for n > 0; mod(-1e-20, 1.0) rounds up to exactly
/// 1.0 and mod(-3.0, 3.0) is -0.0; a zero modulus gives NaN.
ZUDEDIV_HOST_DEVICE inline double mod(const double& x, const double& n)
{
    const double r = ::fmod(x, n);
    return r < 0 ? r + n : r;
}

/// Float form of mod, computed in single precision.
ZUDEDIV_HOST_DEVICE inline float mod(const float& x, const float& n)
{
    const float r = ::fmodf(x, n);
    return r < 0 ? r + n : r;
}

/// Truncating remainder plus n when negative: mod(-7, 3) = 2, mod(-7, -3) = -4. A zero modulus
/// gives x (so x == truediv(x, n) * n + mod(x, n) still holds), mod(INT32_MIN, -1) is 0, and the
/// final addition wraps in two's complement instead of overflowing (mod(-5, INT32_MIN)).
ZUDEDIV_HOST_DEVICE inline std::int32_t mod(const std::int32_t& x, const std::int32_t& n)
{
    return detail::folded_mod<std::int32_t, std::uint32_t>(x, n);
}

/// 64-bit form of the integer mod, full width, with the same zero-modulus and wrapping rules.
ZUDEDIV_HOST_DEVICE inline std::int64_t mod(const std::int64_t& x, const std::int64_t& n)
{
    return detail::folded_mod<std::int64_t, std::uint64_t>(x, n);
}

/// Floored division (quotient rounded toward minus infinity): truediv(-7, 2) = -4. A zero divisor
/// gives 0; truediv(INT32_MIN, -1) wraps to INT32_MIN, since +2^31 is not representable.
ZUDEDIV_HOST_DEVICE inline std::int32_t truediv(const std::int32_t& a, const std::int32_t& b)
{
    return detail::floored_div<std::int32_t, std::uint32_t>(a, b);
}

/// 64-bit floored division, full width, with the same zero-divisor and wrapping rules.
ZUDEDIV_HOST_DEVICE inline std::int64_t truediv(const std::int64_t& a, const std::int64_t& b)
{
    return detail::floored_div<std::int64_t, std::uint64_t>(a, b);
}

/// Smaller of a and b ignoring a NaN (NaN only when both are); equal arguments give a, so
/// min(+0.0, -0.0) is +0.0.
template <typename T>
ZUDEDIV_HOST_DEVICE T min(const T& a, const T& b)
{
    if (a != a) return b;  // NOLINT(misc-redundant-expression): a self-comparison is the NaN test
    if (b != b) return a;  // NOLINT(misc-redundant-expression)
    return a > b ? b : a;
}

/// Larger of a and b ignoring a NaN (NaN only when both are); equal arguments give b, so
/// max(+0.0, -0.0) is -0.0.
template <typename T>
ZUDEDIV_HOST_DEVICE T max(const T& a, const T& b)
{
    if (a != a) return b;  // NOLINT(misc-redundant-expression): a self-comparison is the NaN test
    if (b != b) return a;  // NOLINT(misc-redundant-expression)
    return a > b ? a : b;
}

/// Polar angle of the point with ordinate y and abscissa x, in [0, 2*pi]: atan2(y, x) plus the
/// full turn 2*pi (0x401921FB54442D19) when negative. The origin, a NaN, or a point whose squares
/// both underflow give 0; arg(-0.0, 1) is -0.0. The device fuses the sum of squares.
ZUDEDIV_HOST_DEVICE inline double arg(const double& y, const double& x)
{
    const double r = ::sqrt(detail::product(y, y) + detail::product(x, x));
    if (!(r > 0)) return 0;
    const double theta = ::atan2(y, x);
    return theta < 0 ? theta + 2.0 * pi : theta;
}

/// arg in single precision (float squares, sqrtf, atan2f); the angle is widened to double before
/// the double full turn is added, and returned as a double.
ZUDEDIV_HOST_DEVICE inline double argf(const float& y, const float& x)
{
    const float r = ::sqrtf(detail::product(y, y) + detail::product(x, x));
    if (!(r > 0)) return 0;
    const double theta = ::atan2f(y, x);
    return theta < 0 ? theta + 2.0 * pi : theta;
}

namespace detail {

ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double azimuth(double x, double y) { return arg(x, y); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float azimuth(float x, float y) { return float(argf(x, y)); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double quarter_turn(double) { return pi / 2; }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float quarter_turn(float) { return pif / 2; }

// The coordinates arrive as copies and both angles are formed before either output is written, so
// az and el may be the caller's x, y or z.
template <typename S>
ZUDEDIV_HOST_DEVICE void azel(const S x, const S y, const S z, S& az, S& el)
{
    const S rho2 = product(y, y) + product(x, x);
    const S r = root(product(z, z) + rho2);
    S a = 0;
    S e = 0;
    if (r > 0) {
        const S rho = root(rho2);
        if (!(rho > 0)) {
            e = z > 0 ? quarter_turn(S()) : -quarter_turn(S());
        } else {
            a = azimuth(x, y);  // x as the ordinate: the azimuth runs from +y toward +x
            e = arctangent(z / rho);
        }
    }
    az = a;
    el = e;
}

}  // namespace detail

/// Azimuth (from +y toward +x, in [0, 2*pi)) and elevation (from the x-y plane toward +z) of the
/// direction (x, y, z). The origin or a NaN coordinate give 0, 0; the z axis gives az 0 and
/// el +-pi/2 (0x3FF921FB54442D19). Writes both outputs on every path; az and el may be inputs
/// (get_azel(p[0], p[1], p[2], p[2], p[0]) is the call on copies of p).
ZUDEDIV_HOST_DEVICE inline void get_azel(const double& x, const double& y, const double& z, double& az, double& el)
{
    detail::azel(x, y, z, az, el);
}

/// Pointer form of get_azel; a null output pointer is skipped.
ZUDEDIV_HOST_DEVICE inline void get_azel(const double& x, const double& y, const double& z, double* az, double* el)
{
    double a = 0;
    double e = 0;
    detail::azel(x, y, z, a, e);
    if (az != nullptr) *az = a;
    if (el != nullptr) *el = e;
}

/// get_azel in single precision; on the z axis el is +-pif/2 = +-1.5707964f.
ZUDEDIV_HOST_DEVICE inline void get_azelf(const float& x, const float& y, const float& z, float& az, float& el)
{
    detail::azel(x, y, z, az, el);
}

/// Prints "pi = %1.16f\n" with the shared constant pi. Host only.
void test_kivcumath1();

}  // namespace zudediv
