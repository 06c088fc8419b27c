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
__host__ __device__ __forceinline__ S product(S a, S b, S c)
{
    return product(product(a, b), c);
}

/// ((a b) c) d, each product rounded on its own.
template <typename S>
__host__ __device__ __forceinline__ S product(S a, S b, S c, S d)
{
    return product(product(a, b, c), d);
}

__host__ __device__ __forceinline__ double root(double v) { return ::sqrt(v); }
__host__ __device__ __forceinline__ float root(float v) { return ::sqrtf(v); }
__host__ __device__ __forceinline__ double sine(double v) { return ::sin(v); }
__host__ __device__ __forceinline__ float sine(float v) { return ::sinf(v); }
__host__ __device__ __forceinline__ double cosine(double v) { return ::cos(v); }
__host__ __device__ __forceinline__ float cosine(float v) { return ::cosf(v); }
__host__ __device__ __forceinline__ double exponential(double v) { return ::exp(v); }
__host__ __device__ __forceinline__ float exponential(float v) { return ::expf(v); }
__host__ __device__ __forceinline__ double logarithm(double v) { return ::log(v); }
__host__ __device__ __forceinline__ float logarithm(float v) { return ::logf(v); }
__host__ __device__ __forceinline__ double arctangent(double v) { return ::atan(v); }
__host__ __device__ __forceinline__ float arctangent(float v) { return ::atanf(v); }

/// |v| by sign test (-0 stays -0, NaN stays NaN), in the precision of v.
template <typename S>
__host__ __device__ __forceinline__ S magnitude(S v)
{
    return v < 0 ? -v : v;
}

/// +infinity in the precision S.
template <typename S>
__host__ __device__ __forceinline__ S infinity()
{
    return S(inf);
}

}  // namespace detail
}  // namespace zudediv
