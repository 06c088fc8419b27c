// Element-wise helpers on the fixed-size arrays that hold the vectors and matrices of every size.
#pragma once

#include "zudediv/common.h"

namespace zudediv {
namespace detail {

/// dst[k] = src[k] for k = 0 .. N-1, in index order; nothing when either pointer is null.
template <int N, typename S>
__host__ __device__ void copy_elements(S* dst, const S* src)
{
    if (dst == nullptr || src == nullptr) return;
    for (int k = 0; k < N; ++k) dst[k] = src[k];
}

/// out[k] = -m[k] for k = 0 .. N-1: the sign is flipped, so zeros become -0.
template <int N, typename S>
__host__ __device__ void negate_elements(const S* m, S* out)
{
    for (int k = 0; k < N; ++k) out[k] = -m[k];
}

}  // namespace detail
}  // namespace zudediv
