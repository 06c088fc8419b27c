// Single-precision complex numbers, cmp::cucomp64, twins of cucomp64 in float, with arithmetic, exact comparisons,
// predicates and the elementary functions. All callable on host and device.
//
// The free functions share their names with the standard ones but take cucomp64 only: with
// `using namespace std;` in scope, a call on a cucomp64 picks these and a call on a float picks
// the standard function.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/complex_impl.h"

namespace zudediv {
namespace cmp {

/// Two floats, re then im (8 bytes).
using cucomp64 = basic_complex<float>;

/// (-re, -im): the negation of zero is (-0, -0).
ZUDEDIV_HOST_DEVICE inline cucomp64 operator-(const cucomp64& z) { return detail::negate(z); }
/// z.arg().
ZUDEDIV_HOST_DEVICE inline float arg(cucomp64 z) { return z.arg(); }
/// z.mag().
ZUDEDIV_HOST_DEVICE inline float abs(cucomp64 z) { return z.mag(); }
ZUDEDIV_HOST_DEVICE inline float real(cucomp64 z) { return z.re; }
ZUDEDIV_HOST_DEVICE inline float imag(cucomp64 z) { return z.im; }
ZUDEDIV_HOST_DEVICE inline cucomp64 conj(cucomp64 z) { return z.conj(); }
/// The complex number (a, b).
ZUDEDIV_HOST_DEVICE inline cucomp64 dtocomp64(float a, float b) { return detail::make(a, b); }

/// e^re (cos im, sin im).
ZUDEDIV_HOST_DEVICE inline cucomp64 exp(cucomp64 z) { return detail::exp(z); }
/// (log |z|, arg z): the imaginary part lies in [0, 2 pi); log of zero is (-inf, 0).
ZUDEDIV_HOST_DEVICE inline cucomp64 log(cucomp64 z) { return detail::log(z); }
/// (exp(iz) - exp(-iz)) / 2i.
ZUDEDIV_HOST_DEVICE inline cucomp64 sin(cucomp64 z) { return detail::sin(z); }
/// (exp(iz) + exp(-iz)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp64 cos(cucomp64 z) { return detail::cos(z); }
/// sin(z) / cos(z); a zero divisor gives (+inf, +inf).
ZUDEDIV_HOST_DEVICE inline cucomp64 tan(cucomp64 z) { return detail::sin(z) / detail::cos(z); }
/// (exp(z) - exp(-z)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp64 sinh(cucomp64 z) { return detail::sinh(z); }
/// (exp(z) + exp(-z)) / 2.
ZUDEDIV_HOST_DEVICE inline cucomp64 cosh(cucomp64 z) { return detail::cosh(z); }
/// sinh(z) / cosh(z); a zero divisor gives (+inf, +inf).
ZUDEDIV_HOST_DEVICE inline cucomp64 tanh(cucomp64 z) { return detail::sinh(z) / detail::cosh(z); }
/// exp(w log z) on the branch of log; (0, 0) when |z| is not positive (zero or NaN), for every w.
ZUDEDIV_HOST_DEVICE inline cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }

/// Prints the sizes and a few results of cucomp64 arithmetic. Host only.
void test_cucomp64_1();

}  // namespace cmp
}  // namespace zudediv
