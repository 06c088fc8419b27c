// Double-precision complex numbers, cmp::cucomp128, with arithmetic, exact comparisons,
// predicates and the elementary functions. All callable on host and device.
//
// The free functions share their names with the standard ones but take cucomp128 only: with
// `using namespace std;` in scope, a call on a cucomp128 picks these and a call on a double picks
// the standard function.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/complex_impl.h"

namespace zudediv {
namespace cmp {

/// Two doubles, re then im (16 bytes).
using cucomp128 = basic_complex<double>;

/// (-re, -im): the negation of zero is (-0, -0).
__host__ __device__ inline cucomp128 operator-(const cucomp128& z) { return detail::negate(z); }
/// z.arg().
__host__ __device__ inline double arg(cucomp128 z) { return z.arg(); }
/// z.mag().
__host__ __device__ inline double abs(cucomp128 z) { return z.mag(); }
__host__ __device__ inline double real(cucomp128 z) { return z.re; }
__host__ __device__ inline double imag(cucomp128 z) { return z.im; }
__host__ __device__ inline cucomp128 conj(cucomp128 z) { return z.conj(); }
/// The complex number (a, b).
__host__ __device__ inline cucomp128 dtocomp(double a, double b) { return detail::make(a, b); }

/// e^re (cos im, sin im).
__host__ __device__ inline cucomp128 exp(cucomp128 z) { return detail::exp(z); }
/// (log |z|, arg z): the imaginary part lies in [0, 2 pi); log of zero is (-inf, 0).
__host__ __device__ inline cucomp128 log(cucomp128 z) { return detail::log(z); }
/// (exp(iz) - exp(-iz)) / 2i.
__host__ __device__ inline cucomp128 sin(cucomp128 z) { return detail::sin(z); }
/// (exp(iz) + exp(-iz)) / 2.
__host__ __device__ inline cucomp128 cos(cucomp128 z) { return detail::cos(z); }
/// sin(z) / cos(z); a zero divisor gives (+inf, +inf).
__host__ __device__ inline cucomp128 tan(cucomp128 z) { return detail::sin(z) / detail::cos(z); }
/// (exp(z) - exp(-z)) / 2.
__host__ __device__ inline cucomp128 sinh(cucomp128 z) { return detail::sinh(z); }
/// (exp(z) + exp(-z)) / 2.
__host__ __device__ inline cucomp128 cosh(cucomp128 z) { return detail::cosh(z); }
/// sinh(z) / cosh(z); a zero divisor gives (+inf, +inf).
__host__ __device__ inline cucomp128 tanh(cucomp128 z) { return detail::sinh(z) / detail::cosh(z); }
/// exp(w log z) on the branch of log; (0, 0) when |z| is not positive (zero or NaN), for every w.
__host__ __device__ inline cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }

/// Prints the sizes and a few results of cucomp128 arithmetic. Host only.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace zudediv
