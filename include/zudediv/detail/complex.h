// The complex value type, written once for both precisions: cmp::cucomp128 (two doubles) and
// cmp::cucomp64 (two floats) are its instantiations, independent types with no conversion
// between them. Construction, access, comparisons and predicates are defined here, the arithmetic
// in complex_impl.h. The template is public, so that code written once for both precisions can
// name cmp::basic_complex<S>; S is double or float, and any other type is rejected at compile time.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/complex.h is internal: include a public header such as zudediv/didad_comp128.h"
#endif

#include "zudediv/common.h"

namespace zudediv {
namespace cmp {

/// A complex number: exactly re then im.
template <typename S>
struct basic_complex {
    static_assert(zudediv::detail::is_value_precision<S>,
                  "zudediv::cmp::basic_complex<S> exists for S = double (cucomp128) and S = float (cucomp64) only");
    S re, im;

    /// (0, 0).
    ZUDEDIV_HOST_DEVICE basic_complex() : re(0), im(0) {}
    basic_complex(const basic_complex&) = default;
    /// (x, 0).
    ZUDEDIV_HOST_DEVICE basic_complex(const S& x) : re(x), im(0) {}
    basic_complex& operator=(const basic_complex&) = default;
    /// Becomes (x, 0).
    ZUDEDIV_HOST_DEVICE basic_complex& operator=(const S& x)
    {
        re = x;
        im = 0;
        return *this;
    }

    /// Index 0 selects re; every other index selects im.
    ZUDEDIV_HOST_DEVICE S& operator[](const int& k) { return k == 0 ? re : im; }
    ZUDEDIV_HOST_DEVICE const S& operator[](const int& k) const { return k == 0 ? re : im; }

    ZUDEDIV_HOST_DEVICE basic_complex operator+(const basic_complex& b) const;
    ZUDEDIV_HOST_DEVICE basic_complex operator-(const basic_complex& b) const;
    /// (re b.re - im b.im, im b.re + b.im re).
    ZUDEDIV_HOST_DEVICE basic_complex operator*(const basic_complex& b) const;
    /// Divides by d = b.re^2 + b.im^2 without scaling; when d is not positive (zero, underflowed,
    /// or NaN) the result is (+inf, +inf) whatever the dividend.
    ZUDEDIV_HOST_DEVICE basic_complex operator/(const basic_complex& b) const;
    ZUDEDIV_HOST_DEVICE basic_complex operator+(const S& x) const;
    ZUDEDIV_HOST_DEVICE basic_complex operator-(const S& x) const;
    ZUDEDIV_HOST_DEVICE basic_complex operator*(const S& x) const;
    /// (re / x, im / x); a zero x of either sign gives (+inf, +inf), a NaN x gives NaN parts.
    ZUDEDIV_HOST_DEVICE basic_complex operator/(const S& x) const;

    /// Exact equality of both parts (false when a compared part is NaN).
    ZUDEDIV_HOST_DEVICE bool operator==(const basic_complex& b) const { return re == b.re && im == b.im; }
    ZUDEDIV_HOST_DEVICE bool operator!=(const basic_complex& b) const { return !(*this == b); }
    /// Lexicographic: real parts first, imaginary parts when the real parts are equal.
    ZUDEDIV_HOST_DEVICE bool operator>(const basic_complex& b) const { return re > b.re || (re == b.re && im > b.im); }
    ZUDEDIV_HOST_DEVICE bool operator<(const basic_complex& b) const { return re < b.re || (re == b.re && im < b.im); }
    ZUDEDIV_HOST_DEVICE bool operator>=(const basic_complex& b) const { return *this == b || *this > b; }
    ZUDEDIV_HOST_DEVICE bool operator<=(const basic_complex& b) const { return *this == b || *this < b; }

    /// True when either part is NaN.
    ZUDEDIV_HOST_DEVICE bool isnan() const { return re != re || im != im; }
    /// True when either part's magnitude exceeds the largest finite value of S (so is infinite).
    ZUDEDIV_HOST_DEVICE bool isinf() const;
    /// im == 0 (-0 counts); re is not looked at.
    ZUDEDIV_HOST_DEVICE bool isreal() const { return im == 0; }
    /// re == 0; im is not looked at.
    ZUDEDIV_HOST_DEVICE bool isimag() const { return re == 0; }
    /// re == 0 and im == 0.
    ZUDEDIV_HOST_DEVICE bool iszero() const { return re == 0 && im == 0; }
    /// Angle from the positive real axis, in [0, 2 pi): the scalar arg(im, re), computed in double
    /// (for floats on the widened parts, then rounded to float). 0 at the origin and for NaN.
    ZUDEDIV_HOST_DEVICE S arg() const;
    /// sqrt(re re + im im) in S, unscaled (overflows above about 1.3e154 in double, 1.8e19 in float).
    ZUDEDIV_HOST_DEVICE S mag() const;
    /// (re, -im).
    ZUDEDIV_HOST_DEVICE basic_complex conj() const;
};

}  // namespace cmp
}  // namespace zudediv
