// The vector and square-matrix value types of every size, written once: basic_vect<N, S> and
// basic_mat<N, S> for N = 2, 3, 4 and S = double or float. cuvect2 ... cumat4f are the twelve
// instantiations, independent types with no conversion between them. The same operators and
// accessors exist at every size and are documented here once; what differs by size (the
// component names, the formulas of the matrix product, determinant and inverse) is given by
// each size's header. The templates are public, so that code written once can name
// basic_mat<N, S> (or basic_mat3<S>); any other N or S is rejected at compile time.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/vect.h is internal: include a public header such as zudediv/cuvect3.h"
#endif

#include "zudediv/common.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zudediv {
namespace detail {

/// The components of an N-vector, named x, y, z, w in order, and its constructors: the zero
/// vector, and one argument per component.
template <int N, typename S>
struct vect_components;

template <typename S>
struct vect_components<2, S> {
    S x, y;
    ZUDEDIV_HOST_DEVICE vect_components() : x(0), y(0) {}
    ZUDEDIV_HOST_DEVICE vect_components(const S& vx, const S& vy) : x(vx), y(vy) {}
};

template <typename S>
struct vect_components<3, S> {
    S x, y, z;
    ZUDEDIV_HOST_DEVICE vect_components() : x(0), y(0), z(0) {}
    ZUDEDIV_HOST_DEVICE vect_components(const S& vx, const S& vy, const S& vz) : x(vx), y(vy), z(vz) {}
};

template <typename S>
struct vect_components<4, S> {
    S x, y, z, w;
    ZUDEDIV_HOST_DEVICE vect_components() : x(0), y(0), z(0), w(0) {}
    ZUDEDIV_HOST_DEVICE vect_components(const S& vx, const S& vy, const S& vz, const S& vw) : x(vx), y(vy), z(vz), w(vw)
    {
    }
};

/// Component K of v, chosen when compiling.
template <int K, typename V>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE auto& component(V& v)
{
    if constexpr (K == 0) {
        return v.x;
    } else if constexpr (K == 1) {
        return v.y;
    } else if constexpr (K == 2) {
        return v.z;
    } else {
        return v.w;
    }
}

/// Argument I of the list.
template <std::size_t I, typename S, typename... Rest>
ZUDEDIV_HOST_DEVICE constexpr const S& argument(const S& first, const Rest&... rest)
{
    if constexpr (I == 0) {
        return first;
    } else {
        return argument<I - 1>(rest...);
    }
}

template <typename S, std::size_t>
using element_parameter = const S&;

/// The N x N elements, column by column (element (i, j) at position i + N j), and the
/// constructors: the zero matrix; one argument per element in row reading order (a00, a01, ...,
/// a10, ...), argument k landing at position k / N + N (k mod N); and, for float matrices only,
/// a copy of p[0 .. N N - 1] to the positions in order (p is read as column-major, it must address
/// N N floats and is not tested for null).
template <int N, typename S, typename Positions = std::make_index_sequence<std::size_t(N) * std::size_t(N)>>
struct mat_elements;

template <int N, typename S, std::size_t... K>
struct mat_elements<N, S, std::index_sequence<K...>> {
    S m[sizeof...(K)];

    ZUDEDIV_HOST_DEVICE mat_elements() : m{} {}
    ZUDEDIV_HOST_DEVICE mat_elements(element_parameter<S, K>... a)
        : m{argument<(K % std::size_t(N)) * std::size_t(N) + K / std::size_t(N)>(a...)...}
    {
    }
    template <typename P, typename = std::enable_if_t<std::is_same<P, float>::value && std::is_same<S, P>::value>>
    ZUDEDIV_HOST_DEVICE explicit mat_elements(const P* p) : m{p[K]...}
    {
    }
};

/// Names a size. The formulas that differ by size are overloads on it, chosen when compiling:
/// times (matrix times vector) and multiply (matrix product; out may be either operand), which
/// accumulate from 0 unless the size's header says otherwise; determinant, from each size's
/// header; and inverse_of, the adjugate over the determinant (each size's adjugate_over) unless
/// the size's header says otherwise.
template <int N>
struct size_tag {
};

}  // namespace detail

/// An N-vector of S: exactly its N components x, y(, z(, w)), nothing else.
template <int N, typename S>
struct basic_vect : detail::vect_components<N, S> {
    static_assert(N >= 2 && N <= 4, "zudediv::basic_vect<N, S> exists for N = 2, 3, 4 only");
    static_assert(N != 2 || detail::is_value_precision<S>,
                  "zudediv::basic_vect2<S> exists for S = double (cuvect2) and S = float (cuvect2f) only");
    static_assert(N != 3 || detail::is_value_precision<S>,
                  "zudediv::basic_vect3<S> exists for S = double (cuvect3) and S = float (cuvect3f) only");
    static_assert(N != 4 || detail::is_value_precision<S>,
                  "zudediv::basic_vect4<S> exists for S = double (cuvect4) and S = float (cuvect4f) only");

    /// The zero vector, or one argument per component in order.
    using detail::vect_components<N, S>::vect_components;

    /// Component k for 0 <= k < N (0 -> x, 1 -> y, ...); any other k, negative or too large,
    /// selects x. Never memory outside the vector.
    ZUDEDIV_HOST_DEVICE S& operator[](int k) { return select(*this, k); }
    ZUDEDIV_HOST_DEVICE const S& operator[](int k) const { return select(*this, k); }

    /// Componentwise sum and difference; the operands are unchanged.
    ZUDEDIV_HOST_DEVICE basic_vect operator+(const basic_vect& v) const;
    ZUDEDIV_HOST_DEVICE basic_vect operator-(const basic_vect& v) const;
    /// Every component times s, or divided by s (a true division; a zero s gives the IEEE results).
    ZUDEDIV_HOST_DEVICE basic_vect operator*(const S& s) const;
    ZUDEDIV_HOST_DEVICE basic_vect operator/(const S& s) const;
    /// The same in place, returning this vector. The operand may be this vector or one of its
    /// components (v /= v.x divides every component by the x held on entry).
    ZUDEDIV_HOST_DEVICE basic_vect& operator+=(const basic_vect& v);
    ZUDEDIV_HOST_DEVICE basic_vect& operator-=(const basic_vect& v);
    ZUDEDIV_HOST_DEVICE basic_vect& operator*=(const S& s);
    ZUDEDIV_HOST_DEVICE basic_vect& operator/=(const S& s);

private:
    template <int K = N - 1, typename V>
    ZUDEDIV_HOST_DEVICE static auto& select(V& v, int k)
    {
        if constexpr (K == 0) {
            return v.x;
        } else {
            return k == K ? detail::component<K>(v) : select<K - 1>(v, k);
        }
    }
};

/// An N x N matrix of S stored column by column: exactly its N N elements m[i + N j], element
/// (i, j) in row i and column j.
template <int N, typename S>
struct basic_mat : detail::mat_elements<N, S> {
    static_assert(N >= 2 && N <= 4, "zudediv::basic_mat<N, S> exists for N = 2, 3, 4 only");
    static_assert(N != 2 || detail::is_value_precision<S>,
                  "zudediv::basic_mat2<S> exists for S = double (cumat2) and S = float (cumat2f) only");
    static_assert(N != 3 || detail::is_value_precision<S>,
                  "zudediv::basic_mat3<S> exists for S = double (cumat3) and S = float (cumat3f) only");
    static_assert(N != 4 || detail::is_value_precision<S>,
                  "zudediv::basic_mat4<S> exists for S = double (cumat4) and S = float (cumat4f) only");

    /// The zero matrix; the elements in row reading order; a float matrix from a column-major array.
    using detail::mat_elements<N, S>::mat_elements;

    /// Position k of the column-major storage; k outside 0 .. N N - 1 selects position 0.
    ZUDEDIV_HOST_DEVICE S& operator[](int k) { return this->m[(k >= 0 && k < N * N) ? k : 0]; }
    ZUDEDIV_HOST_DEVICE const S& operator[](int k) const { return this->m[(k >= 0 && k < N * N) ? k : 0]; }
    /// Element (i, j); either index outside 0 .. N - 1 selects position 0, element (0, 0).
    ZUDEDIV_HOST_DEVICE S& operator()(int i, int j) { return this->m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& operator()(int i, int j) const { return this->m[position(i, j)]; }
    /// Same as operator().
    ZUDEDIV_HOST_DEVICE S& at(int i, int j) { return this->m[position(i, j)]; }
    ZUDEDIV_HOST_DEVICE const S& at(int i, int j) const { return this->m[position(i, j)]; }
    /// The N N elements in column-major order.
    ZUDEDIV_HOST_DEVICE S* data() { return this->m; }
    ZUDEDIV_HOST_DEVICE const S* data() const { return this->m; }

    /// Elementwise sum and difference; the operands are unchanged.
    ZUDEDIV_HOST_DEVICE basic_mat operator+(const basic_mat& n) const;
    ZUDEDIV_HOST_DEVICE basic_mat operator-(const basic_mat& n) const;
    /// Every element times s, or divided by s (a true division).
    ZUDEDIV_HOST_DEVICE basic_mat operator*(const S& s) const;
    ZUDEDIV_HOST_DEVICE basic_mat operator/(const S& s) const;
    /// This matrix times the column vector v. Component i is accumulated with the column index
    /// ascending: from 0 for the 2x2 and 4x4 matrices ((0 + M(i,0) v.x) + M(i,1) v.y) + ...), from
    /// the first product for the 3x3 ((M(i,0) v.x + M(i,1) v.y) + M(i,2) v.z).
    ZUDEDIV_HOST_DEVICE basic_vect<N, S> operator*(const basic_vect<N, S>& v) const;
    /// The matrix product with this matrix on the left; element (i, j) is accumulated over k
    /// ascending, from 0 or from the first product as for the matrix times a vector.
    ZUDEDIV_HOST_DEVICE basic_mat operator*(const basic_mat& n) const;
    /// The same in place, returning this matrix. The operand may be this matrix or one of its
    /// elements: both are read before any element is written, so m *= m squares m and
    /// m /= m(0, 0) divides by the element held on entry.
    ZUDEDIV_HOST_DEVICE basic_mat& operator+=(const basic_mat& n);
    ZUDEDIV_HOST_DEVICE basic_mat& operator-=(const basic_mat& n);
    ZUDEDIV_HOST_DEVICE basic_mat& operator*=(const S& s);
    ZUDEDIV_HOST_DEVICE basic_mat& operator/=(const S& s);
    ZUDEDIV_HOST_DEVICE basic_mat& operator*=(const basic_mat& n);
    /// The determinant, by the size's formula: (M00 M11 + 0) - M10 M01 (never -0); Sarrus from 0,
    /// + M00 M11 M22 + M01 M12 M20 + M02 M10 M21 - M02 M11 M20 - M00 M12 M21 - M01 M10 M22; the
    /// 24-term permutation expansion combined left to right.
    ZUDEDIV_HOST_DEVICE S det() const;
    /// T(i, j) = M(j, i); this matrix is unchanged.
    ZUDEDIV_HOST_DEVICE basic_mat transpose() const;
    /// The adjugate over det(), one division per element, no pivoting; this matrix is unchanged.
    /// A 2x2 or 3x3 matrix whose determinant is exactly zero (-0 too) gives +infinities (the 3x3's
    /// negated cofactors give -0 where their difference is zero); a 4x4 gives the zero matrix when
    /// det * det is not above 1e-30 (minverse).
    ZUDEDIV_HOST_DEVICE basic_mat inverse() const;

private:
    // Position of element (i, j), or 0 when either index is outside 0 .. N - 1.
    ZUDEDIV_HOST_DEVICE static int position(int i, int j)
    {
        return (i >= 0 && i < N && j >= 0 && j < N) ? i + N * j : 0;
    }
};

/// The size-named forms: `basic_vect3<S>` is `basic_vect<3, S>`, and so on.
template <typename S>
using basic_vect2 = basic_vect<2, S>;
template <typename S>
using basic_vect3 = basic_vect<3, S>;
template <typename S>
using basic_vect4 = basic_vect<4, S>;
template <typename S>
using basic_mat2 = basic_mat<2, S>;
template <typename S>
using basic_mat3 = basic_mat<3, S>;
template <typename S>
using basic_mat4 = basic_mat<4, S>;

/// Every component or element negated: the sign is flipped, so zeros become -0.
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_vect<N, S> operator-(const basic_vect<N, S>& v);
template <int N, typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE basic_mat<N, S> operator-(const basic_mat<N, S>& m);

}  // namespace zudediv
