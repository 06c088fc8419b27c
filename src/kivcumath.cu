// Scalar helpers: absolute values, folding modulo, floored division, angles.
#include "zudediv/kivcumath.h"

#include <math.h>
#include <stdio.h>

namespace zudediv {
namespace {

// Integer remainder folded back by one modulus. The truncating remainder is taken only where it
// is defined (no zero modulus, no MIN % -1) and the folding addition wraps in the unsigned twin,
// so no input reaches undefined behaviour.
template <typename S, typename U>
__host__ __device__ S folded_mod(S x, S n)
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
__host__ __device__ S floored_div(S a, S b)
{
    if (b == 0) return 0;
    const U ua = a < 0 ? U(0) - U(a) : U(a);
    const U ub = b < 0 ? U(0) - U(b) : U(b);
    U q = ua / ub;
    if ((a < 0) == (b < 0)) return S(q);
    if (ua % ub != 0) ++q;
    return S(U(0) - q);
}

}  // namespace

__host__ __device__ double dabs(const double& a) { return a < 0 ? -a : a; }

__host__ __device__ float fabs(const float& a) { return a < 0 ? -a : a; }

__host__ __device__ double mod(const double& x, const double& n)
{
    const double r = ::fmod(x, n);
    return r < 0 ? r + n : r;
}

__host__ __device__ float mod(const float& x, const float& n)
{
    const float r = ::fmodf(x, n);
    return r < 0 ? r + n : r;
}

__host__ __device__ std::int32_t mod(const std::int32_t& x, const std::int32_t& n)
{
    return folded_mod<std::int32_t, std::uint32_t>(x, n);
}

__host__ __device__ std::int64_t mod(const std::int64_t& x, const std::int64_t& n)
{
    return folded_mod<std::int64_t, std::uint64_t>(x, n);
}

__host__ __device__ std::int32_t truediv(const std::int32_t& a, const std::int32_t& b)
{
    return floored_div<std::int32_t, std::uint32_t>(a, b);
}

__host__ __device__ std::int64_t truediv(const std::int64_t& a, const std::int64_t& b)
{
    return floored_div<std::int64_t, std::uint64_t>(a, b);
}

__host__ __device__ double arg(const double& y, const double& x)
{
    const double r = ::sqrt(y * y + x * x);
    if (!(r > 0)) return 0;
    const double theta = ::atan2(y, x);
    return theta < 0 ? theta + 2.0 * pi : theta;
}

__host__ __device__ double argf(const float& y, const float& x)
{
    const float r = ::sqrtf(y * y + x * x);
    if (!(r > 0)) return 0;
    const double theta = ::atan2f(y, x);
    return theta < 0 ? theta + 2.0 * pi : theta;
}

__host__ __device__ void get_azel(const double& x, const double& y, const double& z, double* az, double* el)
{
    double a = 0;
    double e = 0;
    get_azel(x, y, z, a, e);
    if (az != nullptr) *az = a;
    if (el != nullptr) *el = e;
}

__host__ __device__ void get_azel(const double& x, const double& y, const double& z, double& az, double& el)
{
    const double rho2 = y * y + x * x;
    const double r = ::sqrt(z * z + rho2);
    if (!(r > 0)) {
        az = 0;
        el = 0;
        return;
    }
    const double rho = ::sqrt(rho2);
    if (!(rho > 0)) {
        az = 0;
        el = z > 0 ? pi / 2 : -pi / 2;
        return;
    }
    az = arg(x, y);  // x as the ordinate: the azimuth runs from +y toward +x
    el = ::atan(z / rho);
}

__host__ __device__ void get_azelf(const float& x, const float& y, const float& z, float& az, float& el)
{
    const float rho2 = y * y + x * x;
    const float r = ::sqrtf(z * z + rho2);
    if (!(r > 0)) {
        az = 0;
        el = 0;
        return;
    }
    const float rho = ::sqrtf(rho2);
    if (!(rho > 0)) {
        az = 0;
        el = z > 0 ? pif / 2 : -pif / 2;
        return;
    }
    az = float(argf(x, y));
    el = ::atanf(z / rho);
}

void test_kivcumath1() { printf("pi = %1.16f\n", pi); }

}  // namespace zudediv
