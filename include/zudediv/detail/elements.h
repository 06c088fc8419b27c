// Element-wise helpers on the fixed-size arrays that hold the vectors and matrices of every size.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/elements.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"

namespace zudediv {
namespace detail {

/// dst[k] = src[k] for k = 0 .. N-1, written in index order; nothing when either pointer is null.
/// All N are read before the first write, so overlapping arrays copy as if src were a separate copy.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE void copy_elements(S* dst, const S* src)
{
    if (dst == nullptr || src == nullptr) return;
    S held[std::size_t(N)];
    for (int k = 0; k < N; ++k) held[k] = src[k];
    for (int k = 0; k < N; ++k) dst[k] = held[k];
}

/// out[k] = -m[k] for k = 0 .. N-1: the sign is flipped, so zeros become -0.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE void negate_elements(const S* m, S* out)
{
    for (int k = 0; k < N; ++k) out[k] = -m[k];
}

/// out = a b for N x N column-major arrays: each element accumulated from 0 with k ascending,
/// ((0 + a(i,0) b(0,j)) + a(i,1) b(1,j)) + ..., all formed before any is stored, so out may be a or b.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE void product_from_zero(const S* a, const S* b, S* out)
{
    if constexpr (N == 3 || N == 4) {
        // A column of the result at a time, its elements in lanes (rows past N hold zeros).
        quad<S> col[std::size_t(N)];
        for (int k = 0; k < N; ++k) {
            col[k] = quad_of(a[N * k], a[1 + N * k], a[2 + N * k], N == 4 ? a[(3 + N * k) % (N * N)] : S(0));
        }
        quad<S> p[std::size_t(N)];
        for (int j = 0; j < N; ++j) {
            quad<S> acc = quad_all(S(0));
            for (int k = 0; k < N; ++k) acc = acc + col[k] * quad_all(b[k + N * j]);
            p[j] = acc;
        }
        for (int j = 0; j < N; ++j) store_lanes<N>(p[j], out + N * j);
    } else {
        S p[std::size_t(N) * std::size_t(N)];
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < N; ++i) {
                S acc = 0;
                for (int k = 0; k < N; ++k) acc = acc + product(a[i + N * k], b[k + N * j]);
                p[i + N * j] = acc;
            }
        }
        for (int k = 0; k < N * N; ++k) out[k] = p[k];
    }
}

/// An N x N column-major array times a column vector, each component accumulated from 0 with the
/// column index ascending.
template <int N, typename V, typename S>
ZUDEDIV_HOST_DEVICE V product_from_zero(const S* m, const V& v)
{
    V r;
    for (int i = 0; i < N; ++i) {
        S acc = 0;
        for (int k = 0; k < N; ++k) acc = acc + product(m[i + N * k], v[k]);
        r[i] = acc;
    }
    return r;
}

}  // namespace detail
}  // namespace zudediv
