// The precision-named free functions of the 2-, 3- and 4-dimensional families behind one name each,
// so that a test is written once and runs on both precisions of every size: vect_api<3, float>::dot
// is cuvect3f_dot, vect_api<4, double>::normalize is cuvect4_normalize, and so on. Also the sizes of
// the terms that determinants and inverses cancel from, for the host-versus-kernel budgets.
#pragma once

#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"

namespace testkit {

template <int N, typename S>
struct vect_api;

template <>
struct vect_api<2, double> {
    using V = zudediv::cuvect2;
    using M = zudediv::cumat2;
    __host__ __device__ static double dot(V a, V b) { return zudediv::cuvect2_dot(a, b); }
    __host__ __device__ static double cross(V a, V b) { return zudediv::cuvect2_cross(a, b); }
    __host__ __device__ static double norm(V a) { return zudediv::cuvect2_norm(a); }
    __host__ __device__ static V normalize(V a) { return zudediv::cuvect2_normalize(a); }
    __host__ __device__ static V proj(V a, V b) { return zudediv::cuvect2_proj(a, b); }
};

template <>
struct vect_api<2, float> {
    using V = zudediv::cuvect2f;
    using M = zudediv::cumat2f;
    __host__ __device__ static float dot(const V& a, const V& b) { return zudediv::cuvect2f_dot(a, b); }
    __host__ __device__ static float cross(const V& a, const V& b) { return zudediv::cuvect2f_cross(a, b); }
    __host__ __device__ static float norm(const V& a) { return zudediv::cuvect2f_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zudediv::cuvect2f_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) { return zudediv::cuvect2f_proj(a, b); }
};

template <>
struct vect_api<3, double> {
    using V = zudediv::cuvect3;
    using M = zudediv::cumat3;
    __host__ __device__ static double dot(const V& a, const V& b) { return zudediv::cuvect3_dot(a, b); }
    __host__ __device__ static V cross(const V& a, const V& b) { return zudediv::cuvect3_cross(a, b); }
    __host__ __device__ static double norm(const V& a) { return zudediv::cuvect3_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zudediv::cuvect3_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) { return zudediv::cuvect3_proj(a, b); }
    __host__ __device__ static M eye() { return zudediv::cumat3_eye(); }
    __host__ __device__ static M zeros() { return zudediv::cumat3_zeros(); }
};

template <>
struct vect_api<3, float> {
    using V = zudediv::cuvect3f;
    using M = zudediv::cumat3f;
    __host__ __device__ static float dot(const V& a, const V& b) { return zudediv::cuvect3f_dot(a, b); }
    __host__ __device__ static V cross(const V& a, const V& b) { return zudediv::cuvect3f_cross(a, b); }
    __host__ __device__ static float norm(const V& a) { return zudediv::cuvect3f_norm(a); }
    __host__ __device__ static V normalize(const V& a) { return zudediv::cuvect3f_normalize(a); }
    __host__ __device__ static V proj(const V& a, const V& b) { return zudediv::cuvect3f_proj(a, b); }
    __host__ __device__ static M eye() { return zudediv::cumat3f_eye(); }
    __host__ __device__ static M zeros() { return zudediv::cumat3f_zeros(); }
};

template <>
struct vect_api<4, double> {
    using V = zudediv::cuvect4;
    using M = zudediv::cumat4;
    __host__ __device__ static double dot(V a, V b) { return zudediv::cuvect4_dot(a, b); }
    __host__ __device__ static double norm(V a) { return zudediv::cuvect4_norm(a); }
    __host__ __device__ static V normalize(V a) { return zudediv::cuvect4_normalize(a); }
    __host__ __device__ static V proj(V a, V b) { return zudediv::cuvect4_proj(a, b); }
};

template <>
struct vect_api<4, float> {
    using V = zudediv::cuvect4f;
    using M = zudediv::cumat4f;
    __host__ __device__ static float dot(V a, V b) { return zudediv::cuvect4f_dot(a, b); }
    __host__ __device__ static float norm(V a) { return zudediv::cuvect4f_norm(a); }
    __host__ __device__ static V normalize(V a) { return zudediv::cuvect4f_normalize(a); }
    __host__ __device__ static V proj(V a, V b) { return zudediv::cuvect4f_proj(a, b); }
};

template <typename S>
__host__ __device__ S size_of(S v)
{
    return v < 0 ? -v : v;
}

/// Every element's size: for the term sizes of products formed by the library's own products.
template <typename M>
__host__ __device__ M matrix_sizes(M m)
{
    for (auto& e : m.m) e = size_of(e);
    return m;
}

template <int N, typename V>
__host__ __device__ V vector_sizes(V v)
{
    for (int k = 0; k < N; ++k) v[k] = size_of(v[k]);
    return v;
}

/// The N x N column-major m without row `row` and column `col`.
template <int N, typename S>
__host__ __device__ void minor_of(const S* m, int row, int col, S* out)
{
    int k = 0;
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) {
            if (i != row && j != col) out[k++] = m[i + N * j];
        }
    }
}

/// The sum of the sizes of the N! products a determinant of m adds and subtracts (the permanent of
/// the element sizes).
template <int N, typename S>
__host__ __device__ S determinant_terms(const S* m)
{
    if constexpr (N == 1) {
        return size_of(m[0]);
    } else {
        S total = 0;
        for (int j = 0; j < N; ++j) {
            S minor[(N - 1) * (N - 1)];
            minor_of<N>(m, 0, j, minor);
            total += size_of(m[N * j]) * determinant_terms<N - 1>(minor);
        }
        return total;
    }
}

/// Term size of the inverse's element at column-major position k, the cofactor of (j, i) over the
/// determinant d: the cofactor's own terms over |d|, plus the element moved by the determinant's.
template <int N, typename S>
__host__ __device__ S inverse_terms(const S* m, S d, S element, int k)
{
    S minor[(N - 1) * (N - 1)];
    minor_of<N>(m, k / N, k % N, minor);
    const S det_size = size_of(d);
    return determinant_terms<N - 1>(minor) / det_size + size_of(element) * determinant_terms<N>(m) / det_size;
}

}  // namespace testkit
