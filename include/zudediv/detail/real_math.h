// The real elementary functions in the precision of their argument, so code written once for
// both precisions calls sqrt or sqrtf, sin or sinf, ... as the type says, on host and device; and
// the products of two, three or four factors that the formulas build on, each rounded on its own.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/real_math.h is internal: include a public header such as zudediv/kivcumath.h"
#endif

#include "zudediv/common.h"

#include <math.h>

namespace zudediv {
namespace detail {

using platform::product;

/// (a b) c, each product rounded on its own: even where the caller's constant folds c = 1 away,
/// a b stays unfused.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S product(S a, S b, S c)
{
    return product(product(a, b), c);
}

/// ((a b) c) d, each product rounded on its own.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S product(S a, S b, S c, S d)
{
    return product(product(a, b, c), d);
}

ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double root(double v) { return ::sqrt(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float root(float v) { return ::sqrtf(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double sine(double v) { return ::sin(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float sine(float v) { return ::sinf(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double cosine(double v) { return ::cos(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float cosine(float v) { return ::cosf(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double exponential(double v) { return ::exp(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float exponential(float v) { return ::expf(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double logarithm(double v) { return ::log(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float logarithm(float v) { return ::logf(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE double arctangent(double v) { return ::atan(v); }
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float arctangent(float v) { return ::atanf(v); }

/// |v| by sign test (-0 stays -0, NaN stays NaN), in the precision of v.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S magnitude(S v)
{
    return v < 0 ? -v : v;
}

/// +infinity in the precision S.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S infinity()
{
    return S(inf);
}

}  // namespace detail
}  // namespace zudediv
