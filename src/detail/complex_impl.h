// Definitions of the complex type and its elementary functions, shared by the double module
// (didad_comp128) and the float module (didad_comp64); each instantiates them for its precision.
#pragma once

#include "real_math.h"
#include "zudediv/detail/complex.h"
#include "zudediv/kivcumath.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {
namespace detail {

__host__ __device__ __forceinline__ double largest_finite(double) { return 1.7976931348623157e308; }
__host__ __device__ __forceinline__ float largest_finite(float) { return 3.40282347e38f; }

template <typename S>
__host__ __device__ basic_complex<S> make(S a, S b)
{
    basic_complex<S> z;
    z.re = a;
    z.im = b;
    return z;
}

}  // namespace detail

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator+(const basic_complex& b) const
{
    return detail::make<S>(re + b.re, im + b.im);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator-(const basic_complex& b) const
{
    return detail::make<S>(re - b.re, im - b.im);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator*(const basic_complex& b) const
{
    return detail::make<S>(re * b.re - im * b.im, im * b.re + b.im * re);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator/(const basic_complex& b) const
{
    const S d = b.re * b.re + b.im * b.im;
    if (d > 0) return detail::make<S>((b.re * re + b.im * im) / d, (im * b.re - b.im * re) / d);
    return detail::make<S>(zudediv::detail::infinity<S>(), zudediv::detail::infinity<S>());
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator+(const S& x) const
{
    return detail::make<S>(re + x, im);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator-(const S& x) const
{
    return detail::make<S>(re - x, im);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator*(const S& x) const
{
    return detail::make<S>(re * x, im * x);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::operator/(const S& x) const
{
    if (x == 0) return detail::make<S>(zudediv::detail::infinity<S>(), zudediv::detail::infinity<S>());
    return detail::make<S>(re / x, im / x);
}

template <typename S>
__host__ __device__ bool basic_complex<S>::isinf() const
{
    const S top = detail::largest_finite(S());
    return zudediv::detail::magnitude(re) > top || zudediv::detail::magnitude(im) > top;
}

template <typename S>
__host__ __device__ S basic_complex<S>::arg() const
{
    return S(zudediv::arg(double(im), double(re)));
}

template <typename S>
__host__ __device__ S basic_complex<S>::mag() const
{
    return zudediv::detail::root(re * re + im * im);
}

template <typename S>
__host__ __device__ basic_complex<S> basic_complex<S>::conj() const
{
    return detail::make<S>(re, -im);
}

namespace detail {

template <typename S>
__host__ __device__ basic_complex<S> negate(const basic_complex<S>& z)
{
    return make<S>(-z.re, -z.im);
}

template <typename S>
__host__ __device__ basic_complex<S> exp(basic_complex<S> z)
{
    const S e = zudediv::detail::exponential(z.re);
    return make<S>(e * zudediv::detail::cosine(z.im), e * zudediv::detail::sine(z.im));
}

template <typename S>
__host__ __device__ basic_complex<S> log(basic_complex<S> z)
{
    return make<S>(zudediv::detail::logarithm(zudediv::detail::root(z.re * z.re + z.im * z.im)), z.arg());
}

template <typename S>
__host__ __device__ basic_complex<S> sin(basic_complex<S> z)
{
    const basic_complex<S> i = make<S>(0, 1);
    const basic_complex<S> minus_i = negate(i);
    const basic_complex<S> two_i = make<S>(0, 2);
    return (exp(i * z) - exp(minus_i * z)) / two_i;
}

template <typename S>
__host__ __device__ basic_complex<S> cos(basic_complex<S> z)
{
    const basic_complex<S> i = make<S>(0, 1);
    const basic_complex<S> minus_i = negate(i);
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(i * z) + exp(minus_i * z)) / two;
}

template <typename S>
__host__ __device__ basic_complex<S> sinh(basic_complex<S> z)
{
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(z) - exp(negate(z))) / two;
}

template <typename S>
__host__ __device__ basic_complex<S> cosh(basic_complex<S> z)
{
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(z) + exp(negate(z))) / two;
}

template <typename S>
__host__ __device__ basic_complex<S> pow(basic_complex<S> z, basic_complex<S> w)
{
    if (z.mag() > 0) return exp(w * log(z));
    return make<S>(0, 0);
}

// The arithmetic self-check shared by both precisions, after each routine's own size lines.
template <typename S>
void print_arithmetic_check(basic_complex<S> a, basic_complex<S> b)
{
    const auto print = [](const char* format, const basic_complex<S>& c) {
        printf(format, double(c[0]), double(c[1]));
    };
    print("a=%1.4f + %1.4fi\n", a);
    print("b=%1.4f + %1.4fi\n", b);
    print("c=a+b: c=%1.4f + %1.4fi\n", a + b);
    print("c=a-b: c=%1.4f + %1.4fi\n", a - b);
    print("c=a*b: c=%1.4f + %1.4fi\n", a * b);
    print("c=a/b: c=%1.4f + %1.4fi\n", a / b);
    printf("abs(a)=%1.4f\n", double(a.mag()));
}

}  // namespace detail

}  // namespace cmp
}  // namespace zudediv
