// Element-wise helpers on the fixed-size arrays that hold the vectors and matrices of every size.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/elements.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"

#include <cstddef>
#include <utility>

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

template <typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void fill_each(S* out, S v, std::index_sequence<K...>)
{
    ((out[K] = v), ...);
}

template <typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void divide_each(const S* c, S d, S* out, std::index_sequence<K...>)
{
    ((out[K] = c[K] / d), ...);
}

/// out[k] = c[k] / d for k = 0 .. N-1, unrolled when compiling (GCC at -O2 keeps such loops).
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void divide_elements(const S* c, S d, S* out)
{
    divide_each(c, d, out, std::make_index_sequence<std::size_t(N)>());
}

/// out[k] = v for k = 0 .. N-1, each store at a position known when compiling, so that the
/// compiler can keep a filled matrix in registers.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void fill_elements(S* out, S v)
{
    fill_each(out, v, std::make_index_sequence<std::size_t(N)>());
}

// Column k of an N x N column-major array in lanes (lanes past N hold zeros).
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> column_lanes(const S* a, int k)
{
    return quad_of(a[N * k], a[1 + N * k], a[2 + N * k], N == 4 ? a[(3 + N * k) % (N * N)] : S(0));
}

// The columns weighted by c, lane-wise, k ascending: ((0 + col0 c0) + col1 c1) + ... from 0, or
// (col0 c0 + col1 c1) + ... from the first product.
template <bool FromZero, typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE quad<S> weighted_columns(const quad<S>* col, const S* c,
                                                                 std::index_sequence<0, K...>)
{
    quad<S> acc = col[0] * quad_all(c[0]);
    if constexpr (FromZero) acc = quad_all(S(0)) + acc;
    ((acc = acc + col[K] * quad_all(c[K])), ...);
    return acc;
}

/// The product of N x N column-major arrays from the columns of a, already in lanes: column j at
/// position N j of out, for j ascending. Column j of the product reads only column j of b and is
/// stored before the next is formed, so out may be a (held in the lanes) or b.
template <int N, bool FromZero, typename S, std::size_t... J>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void product_columns(const quad<S>* col, const S* b, S* out,
                                                             std::index_sequence<J...>)
{
    (store_lanes<N>(weighted_columns<FromZero>(col, b + N * int(J), std::make_index_sequence<std::size_t(N)>()),
                    out + N * int(J)),
     ...);
}

template <typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S row_from_zero(const S* m, int i, int n, const S* v, std::index_sequence<K...>)
{
    S acc = 0;
    ((acc = acc + product(m[i + n * int(K)], v[K])), ...);
    return acc;
}

/// out = a b for N x N column-major arrays: each element accumulated from 0 with k ascending,
/// ((0 + a(i,0) b(0,j)) + a(i,1) b(1,j)) + ...; out may be a or b.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void product_from_zero(const S* a, const S* b, S* out)
{
    constexpr auto columns = std::make_index_sequence<std::size_t(N)>();
    if constexpr (N == 3 || N == 4) {
        // A column of the result at a time, its elements in lanes. The columns of a are named
        // when compiling: at -O2 GCC keeps a loop over them, copying them through the stack.
        const quad<S> col[] = {column_lanes<N>(a, 0), column_lanes<N>(a, 1), column_lanes<N>(a, 2),
                               column_lanes<N>(a, 3 % N)};
        product_columns<N, true>(col, b, out, columns);
    } else {
        S p[std::size_t(N) * std::size_t(N)];
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < N; ++i) p[i + N * j] = row_from_zero(a, i, N, b + N * j, columns);
        }
        for (int k = 0; k < N * N; ++k) out[k] = p[k];
    }
}

/// An N x N column-major array times a column vector, each component accumulated from 0 with the
/// column index ascending.
template <int N, typename V, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE V product_from_zero(const S* m, const V& v)
{
    // Entries past N are not read.
    const S c[] = {v[0], v[1], v[2 % N], v[3 % N]};
    if constexpr (N == 3 || N == 4) {
        const quad<S> col[] = {column_lanes<N>(m, 0), column_lanes<N>(m, 1), column_lanes<N>(m, 2),
                               column_lanes<N>(m, 3 % N)};
        const quad<S> r = weighted_columns<true>(col, c, std::make_index_sequence<std::size_t(N)>());
        if constexpr (N == 3) {
            return V(lane(r, 0), lane(r, 1), lane(r, 2));
        } else {
            return V(lane(r, 0), lane(r, 1), lane(r, 2), lane(r, 3));
        }
    } else {
        return V(row_from_zero(m, 0, N, c, std::make_index_sequence<std::size_t(N)>()),
                 row_from_zero(m, 1, N, c, std::make_index_sequence<std::size_t(N)>()));
    }
}

}  // namespace detail
}  // namespace zudediv
