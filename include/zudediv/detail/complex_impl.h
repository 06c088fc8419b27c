// Definitions of the complex type and its elementary functions, written once for the double
// (didad_comp128.h) and float (didad_comp64.h) names; each product is rounded on its own on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/complex_impl.h is internal: include a public header such as zudediv/didad_comp128.h"
#endif

#include "zudediv/detail/real_math.h"
#include "zudediv/detail/complex.h"
#include "zudediv/kivcumath.h"

namespace zudediv {
namespace cmp {
namespace detail {

using zudediv::detail::product;

ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double largest_finite(double) { return 1.7976931348623157e308; }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float largest_finite(float) { return 3.40282347e38f; }

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> make(S a, S b)
{
    basic_complex<S> z;
    z.re = a;
    z.im = b;
    return z;
}

}  // namespace detail

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator+(const basic_complex& b) const
{
    return detail::make<S>(re + b.re, im + b.im);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator-(const basic_complex& b) const
{
    return detail::make<S>(re - b.re, im - b.im);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator*(const basic_complex& b) const
{
    return detail::make<S>(detail::product(re, b.re) - detail::product(im, b.im),
                           detail::product(im, b.re) + detail::product(b.im, re));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator/(const basic_complex& b) const
{
    const S d = detail::product(b.re, b.re) + detail::product(b.im, b.im);
    if (d > 0) {
        return detail::make<S>((detail::product(b.re, re) + detail::product(b.im, im)) / d,
                               (detail::product(im, b.re) - detail::product(b.im, re)) / d);
    }
    return detail::make<S>(zudediv::detail::infinity<S>(), zudediv::detail::infinity<S>());
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator+(const S& x) const
{
    return detail::make<S>(re + x, im);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator-(const S& x) const
{
    return detail::make<S>(re - x, im);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator*(const S& x) const
{
    return detail::make<S>(detail::product(re, x), detail::product(im, x));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::operator/(const S& x) const
{
    if (x == 0) return detail::make<S>(zudediv::detail::infinity<S>(), zudediv::detail::infinity<S>());
    return detail::make<S>(re / x, im / x);
}

template <typename S>
ZUDEDIV_HOST_DEVICE bool basic_complex<S>::isinf() const
{
    const S top = detail::largest_finite(S());
    return zudediv::detail::magnitude(re) > top || zudediv::detail::magnitude(im) > top;
}

template <typename S>
ZUDEDIV_HOST_DEVICE S basic_complex<S>::arg() const
{
    return S(zudediv::arg(double(im), double(re)));
}

template <typename S>
ZUDEDIV_HOST_DEVICE S basic_complex<S>::mag() const
{
    return zudediv::detail::root(detail::product(re, re) + detail::product(im, im));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> basic_complex<S>::conj() const
{
    return detail::make<S>(re, -im);
}

namespace detail {

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> negate(const basic_complex<S>& z)
{
    return make<S>(-z.re, -z.im);
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> exp(basic_complex<S> z)
{
    const S e = zudediv::detail::exponential(z.re);
    return make<S>(product(e, zudediv::detail::cosine(z.im)), product(e, zudediv::detail::sine(z.im)));
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> log(basic_complex<S> z)
{
    return make<S>(zudediv::detail::logarithm(zudediv::detail::root(product(z.re, z.re) + product(z.im, z.im))),
                   z.arg());
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> sin(basic_complex<S> z)
{
    const basic_complex<S> i = make<S>(0, 1);
    const basic_complex<S> minus_i = negate(i);
    const basic_complex<S> two_i = make<S>(0, 2);
    return (exp(i * z) - exp(minus_i * z)) / two_i;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> cos(basic_complex<S> z)
{
    const basic_complex<S> i = make<S>(0, 1);
    const basic_complex<S> minus_i = negate(i);
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(i * z) + exp(minus_i * z)) / two;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> sinh(basic_complex<S> z)
{
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(z) - exp(negate(z))) / two;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> cosh(basic_complex<S> z)
{
    const basic_complex<S> two = make<S>(2, 0);
    return (exp(z) + exp(negate(z))) / two;
}

template <typename S>
ZUDEDIV_HOST_DEVICE basic_complex<S> pow(basic_complex<S> z, basic_complex<S> w)
{
    if (z.mag() > 0) return exp(w * log(z));
    return make<S>(0, 0);
}

}  // namespace detail
}  // namespace cmp
}  // namespace zudediv
