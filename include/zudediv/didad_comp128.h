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
ZUDEDIV_HOST_DEVICE inline cucomp128 operator-(const cucomp128& z) { return detail::negate(z); }
/// z.arg().
ZUDEDIV_HOST_DEVICE inline double arg(cucomp128 z) { return z.arg(); }
/// z.mag().
ZUDEDIV_HOST_DEVICE inline double abs(cucomp128 z) { return z.mag(); }
ZUDEDIV_HOST_DEVICE inline double real(cucomp128 z) { return z.re; }
ZUDEDIV_HOST_DEVICE inline double imag(cucomp128 z) { return z.im; }
ZUDEDIV_HOST_DEVICE inline cucomp128 conj(cucomp128 z) { return z.conj(); }
/// The complex number (a, b).
ZUDEDIV_HOST_DEVICE inline cucomp128 dtocomp(double a, double b) { return detail::make(a, b); }

/// e^re (cos im, sin im).
ZUDEDIV_HOST_DEVICE inline cucomp128 exp(cucomp128 z) { return detail::exp(z); }
/// (log |z|, arg z): the imaginary part lies in [0, 2 pi); log of zero is (-inf, 0).
ZUDEDIV_HOST_DEVICE inline cucomp128 log(cucomp128 z) { return detail::log(z); }
/// (exp(iz) - exp(-iz)) / 2i.
ZUDEDIV_HOST_DEVICE inline cucomp128 sin(cucomp128 z) { return detail::sin(z); }
/// (exp(iz) + exp(-iz)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp128 cos(cucomp128 z) { return detail::cos(z); }
/// sin(z) / cos(z); a zero divisor gives (+inf, +inf).
ZUDEDIV_HOST_DEVICE inline cucomp128 tan(cucomp128 z) { return detail::sin(z) / detail::cos(z); }
/// (exp(z) - exp(-z)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp128 sinh(cucomp128 z) { return detail::sinh(z); }
/// (exp(z) + exp(-z)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp128 cosh(cucomp128 z) { return detail::cosh(z); }
/// sinh(z) / cosh(z); a zero divisor gives (+inf, +inf).
ZUDEDIV_HOST_DEVICE inline cucomp128 tanh(cucomp128 z) { return detail::sinh(z) / detail::cosh(z); }
/// exp(w log z) on the branch of log; (0, 0) when |z| is not positive (zero or NaN), for every w.
ZUDEDIV_HOST_DEVICE inline cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }

/// Prints the sizes and a few results of cucomp128 arithmetic. Host only.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace zudediv
