// Definitions of the vector and matrix operations that read the same at every size, and the free
// formulas shared by the sizes (dot product, norm, normalisation, projection). Each component or
// element is its own expression, unrolled when compiling, and each product is rounded on its own
// on the host.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect_impl.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/detail/elements.h"
#include "zudediv/detail/lanes.h"
#include "zudediv/detail/real_math.h"
#include "zudediv/detail/vect.h"

#include <cstddef>
#include <utility>

namespace zudediv {
namespace detail {

// The componentwise and elementwise operations, one IEEE operation each.
struct add_op {
    template <typename S>
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S operator()(const S& a, const S& b) const
    {
        return a + b;
    }
};
struct subtract_op {
    template <typename S>
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S operator()(const S& a, const S& b) const
    {
        return a - b;
    }
};
struct multiply_op {
    template <typename S>
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S operator()(const S& a, const S& b) const
    {
        return product(a, b);
    }
};
struct divide_op {
    template <typename S>
    ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S operator()(const S& a, const S& b) const
    {
        return a / b;
    }
};

template <int N>
using components_of = std::make_index_sequence<std::size_t(N)>;
template <int N>
using elements_of = std::make_index_sequence<std::size_t(N) * std::size_t(N)>;

// op(a_k, b_k) for every component k.
template <int N, typename S, typename Op, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> zip(const basic_vect<N, S>& a, const basic_vect<N, S>& b,
                                                             Op op, std::index_sequence<K...>)
{
    return basic_vect<N, S>(op(component<int(K)>(a), component<int(K)>(b))...);
}

// op(a_k, s) for every component k; s is a copy, so it may have been a component of a.
template <int N, typename S, typename Op, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> scale(const basic_vect<N, S>& a, S s, Op op,
                                                               std::index_sequence<K...>)
{
    return basic_vect<N, S>(op(component<int(K)>(a), s)...);
}

// -a_k for every component k: the sign flipped (NaN too), where a product by -1 would not.
template <int N, typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> negated(const basic_vect<N, S>& a, std::index_sequence<K...>)
{
    return basic_vect<N, S>(-component<int(K)>(a)...);
}

// op(a[k], b[k]) for every element k.
template <int N, typename S, typename Op, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> zip(const basic_mat<N, S>& a, const basic_mat<N, S>& b, Op op,
                                                            std::index_sequence<K...>)
{
    basic_mat<N, S> r;
    ((r.m[K] = op(a.m[K], b.m[K])), ...);
    return r;
}

template <int N, typename S, typename Op, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> scale(const basic_mat<N, S>& a, S s, Op op,
                                                              std::index_sequence<K...>)
{
    basic_mat<N, S> r;
    ((r.m[K] = op(a.m[K], s)), ...);
    return r;
}

// Position K of the transpose holds position K / N + N (K mod N) of the matrix.
template <int N, typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> transposed(const basic_mat<N, S>& a, std::index_sequence<K...>)
{
    basic_mat<N, S> r;
    ((r.m[K] = a.m[K / std::size_t(N) + std::size_t(N) * (K % std::size_t(N))]), ...);
    return r;
}

// ((a0 b0 + a1 b1) + a2 b2) + ...: from the first product, components in order.
template <int N, typename S, std::size_t... K>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S dot_from_first(const basic_vect<N, S>& a, const basic_vect<N, S>& b,
                                                         std::index_sequence<0, K...>)
{
    S acc = product(a.x, b.x);
    ((acc = acc + product(component<int(K)>(a), component<int(K)>(b))), ...);
    return acc;
}

/// Matrix times vector and matrix product from 0, ((0 + M(i,0) v.x) + M(i,1) v.y) + ...: the 2x2
/// and 4x4 forms (the 3x3 form has its own overloads).
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> times(size_tag<N>, const S* m, const basic_vect<N, S>& v)
{
    return product_from_zero<N>(m, v);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE void multiply(size_tag<N>, const S* a, const S* b, S* out)
{
    product_from_zero<N>(a, b, out);
}

/// The 2x2 inverse: the adjugate over the determinant, one division per element (the size's
/// adjugate_over); a determinant of exactly zero (-0 too) gives +infinities. (The 3x3 and 4x4 forms
/// have their own overloads.)
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> inverse_of(size_tag<N> size, const S* m)
{
    const S d = determinant(size, m);
    basic_mat<N, S> r;
    if (d == 0) {
        fill_elements<N * N>(r.m, infinity<S>());
    } else {
        adjugate_over(size, m, d, r.m);
    }
    return r;
}

/// (a.x b.x + a.y b.y) + ...: the dot product of every size.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S dot(const basic_vect<N, S>& a, const basic_vect<N, S>& b)
{
    return dot_from_first(a, b, components_of<N>());
}

/// sqrt(dot(a, a)), unscaled.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S norm(const basic_vect<N, S>& a)
{
    return root(dot(a, a));
}

/// a / |a|, each component divided; a zero or NaN norm gives the zero vector.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> normalize(const basic_vect<N, S>& a)
{
    // |a| > 0 exactly when dot(a, a) > 0 (a NaN fails both), so the root is taken of a positive
    // value only, with no check for a domain error.
    const S squared = dot(a, a);
    if (squared > 0) return scale(a, positive_root(squared), divide_op(), components_of<N>());
    return basic_vect<N, S>();
}

/// u * dot(a, u) with u = normalize(b): zero when b normalises to zero.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> proj(const basic_vect<N, S>& a, const basic_vect<N, S>& b)
{
    const basic_vect<N, S> u = normalize(b);
    const S s = dot(a, u);
    return u * s;
}

}  // namespace detail

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> basic_vect<N, S>::operator+(const basic_vect& v) const
{
    return detail::zip(*this, v, detail::add_op(), detail::components_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> basic_vect<N, S>::operator-(const basic_vect& v) const
{
    return detail::zip(*this, v, detail::subtract_op(), detail::components_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> basic_vect<N, S>::operator*(const S& s) const
{
    return detail::scale(*this, s, detail::multiply_op(), detail::components_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> basic_vect<N, S>::operator/(const S& s) const
{
    return detail::scale(*this, s, detail::divide_op(), detail::components_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S>& basic_vect<N, S>::operator+=(const basic_vect& v)
{
    return *this = *this + v;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S>& basic_vect<N, S>::operator-=(const basic_vect& v)
{
    return *this = *this - v;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S>& basic_vect<N, S>::operator*=(const S& s)
{
    return *this = *this * S(s);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S>& basic_vect<N, S>::operator/=(const S& s)
{
    return *this = *this / S(s);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::operator+(const basic_mat& n) const
{
    return detail::zip(*this, n, detail::add_op(), detail::elements_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::operator-(const basic_mat& n) const
{
    return detail::zip(*this, n, detail::subtract_op(), detail::elements_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::operator*(const S& s) const
{
    return detail::scale(*this, s, detail::multiply_op(), detail::elements_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::operator/(const S& s) const
{
    return detail::scale(*this, s, detail::divide_op(), detail::elements_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> basic_mat<N, S>::operator*(const basic_vect<N, S>& v) const
{
    return times(detail::size_tag<N>(), this->m, v);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::operator*(const basic_mat& n) const
{
    basic_mat r;
    multiply(detail::size_tag<N>(), this->m, n.m, r.m);
    return r;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S>& basic_mat<N, S>::operator+=(const basic_mat& n)
{
    return *this = *this + n;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S>& basic_mat<N, S>::operator-=(const basic_mat& n)
{
    return *this = *this - n;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S>& basic_mat<N, S>::operator*=(const S& s)
{
    return *this = *this * S(s);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S>& basic_mat<N, S>::operator/=(const S& s)
{
    return *this = *this / S(s);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S>& basic_mat<N, S>::operator*=(const basic_mat& n)
{
    multiply(detail::size_tag<N>(), this->m, n.m, this->m);
    return *this;
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S basic_mat<N, S>::det() const
{
    return determinant(detail::size_tag<N>(), this->m);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::transpose() const
{
    return detail::transposed(*this, detail::elements_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> basic_mat<N, S>::inverse() const
{
    return inverse_of(detail::size_tag<N>(), this->m);
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> operator-(const basic_vect<N, S>& v)
{
    return detail::negated(v, detail::components_of<N>());
}

template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> operator-(const basic_mat<N, S>& a)
{
    basic_mat<N, S> r;
    detail::negate_elements<N * N>(a.m, r.m);
    return r;
}

}  // namespace zudediv
