// The value code's operations and their peers' (GLM, Eigen, std) as lists of expressions, the
// operands bench/value_instructions runs them on, and element access in every library's types.
// Shared by bench/value_instructions.cu, bench/value_instructions_peers.cpp (the peers, built once
// as a caller's compiler builds them and once with -ffp-contract=off) and
// tests/bench_value_peers_test.cpp, which checks which peers give the library's bits.
#pragma once

#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/didad_comp128.h"

#include <array>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#if __has_include(<glm/glm.hpp>)
#include <glm/glm.hpp>
#define ZUDEDIV_VALUE_PEERS_GLM 1
#endif
#if __has_include(<eigen3/Eigen/Dense>)
#include <eigen3/Eigen/Dense>
#define ZUDEDIV_VALUE_PEERS_EIGEN 1
#endif

// X(name, In, Out, expression of the operands x and y): the library's operations.
#define ZUDEDIV_VALUE_OURS(X)                                                                        \
    X(ours_mat3_mul, zudediv::cumat3, zudediv::cumat3, x* y)                                         \
    X(ours_mat3_vec, zudediv::cumat3, zudediv::cuvect3, x* zudediv::cuvect3(y[0], y[1], y[2]))       \
    X(ours_mat3_inverse, zudediv::cumat3, zudediv::cumat3, x.inverse())                              \
    X(ours_mat3f_inverse, zudediv::cumat3f, zudediv::cumat3f, x.inverse())                           \
    X(ours_mat4_mul, zudediv::cumat4, zudediv::cumat4, x* y)                                         \
    X(ours_mat4f_mul, zudediv::cumat4f, zudediv::cumat4f, x* y)                                      \
    X(ours_mat4_vec, zudediv::cumat4, zudediv::cuvect4, x* zudediv::cuvect4(y[0], y[1], y[2], y[3])) \
    X(ours_minverse4, zudediv::cumat4, zudediv::cumat4, zudediv::minverse(x))                        \
    X(ours_minverse4f, zudediv::cumat4f, zudediv::cumat4f, zudediv::minverse(x))                     \
    X(ours_cross, zudediv::cuvect3, zudediv::cuvect3, zudediv::cuvect3_cross(x, y))                  \
    X(ours_normalize, zudediv::cuvect3, zudediv::cuvect3, zudediv::cuvect3_normalize(x))             \
    X(ours_complex_mul, zudediv::cmp::cucomp128, zudediv::cmp::cucomp128, x* y)                      \
    X(ours_complex_div, zudediv::cmp::cucomp128, zudediv::cmp::cucomp128, x / y)                     \
    X(ours_complex_exp, zudediv::cmp::cucomp128, zudediv::cmp::cucomp128, zudediv::cmp::exp(x))      \
    X(ours_complex_log, zudediv::cmp::cucomp128, zudediv::cmp::cucomp128, zudediv::cmp::log(x))

// X(name, In, Out, expression, the library's operation it stands beside): the peers.
#define ZUDEDIV_VALUE_STD_PEERS(X)                                                                \
    X(std_complex_mul, std::complex<double>, std::complex<double>, x* y, ours_complex_mul)        \
    X(std_complex_div, std::complex<double>, std::complex<double>, x / y, ours_complex_div)       \
    X(std_complex_exp, std::complex<double>, std::complex<double>, std::exp(x), ours_complex_exp) \
    X(std_complex_log, std::complex<double>, std::complex<double>, std::log(x), ours_complex_log)

#ifdef ZUDEDIV_VALUE_PEERS_GLM
#define ZUDEDIV_VALUE_GLM_PEERS(X)                                                                            \
    X(glm_mat3_mul, glm::dmat3, glm::dmat3, x* y, ours_mat3_mul)                                              \
    X(glm_mat3_vec, glm::dmat3, glm::dvec3, x* glm::dvec3(y[0][0], y[0][1], y[0][2]), ours_mat3_vec)          \
    X(glm_mat3_inverse, glm::dmat3, glm::dmat3, glm::inverse(x), ours_mat3_inverse)                           \
    X(glm_mat3f_inverse, glm::mat3, glm::mat3, glm::inverse(x), ours_mat3f_inverse)                           \
    X(glm_mat4_mul, glm::dmat4, glm::dmat4, x* y, ours_mat4_mul)                                              \
    X(glm_mat4f_mul, glm::mat4, glm::mat4, x* y, ours_mat4f_mul)                                              \
    X(glm_mat4_vec, glm::dmat4, glm::dvec4, x* glm::dvec4(y[0][0], y[0][1], y[0][2], y[0][3]), ours_mat4_vec) \
    X(glm_minverse4, glm::dmat4, glm::dmat4, glm::inverse(x), ours_minverse4)                                 \
    X(glm_minverse4f, glm::mat4, glm::mat4, glm::inverse(x), ours_minverse4f)                                 \
    X(glm_cross, glm::dvec3, glm::dvec3, glm::cross(x, y), ours_cross)                                        \
    X(glm_normalize, glm::dvec3, glm::dvec3, glm::normalize(x), ours_normalize)
#else
#define ZUDEDIV_VALUE_GLM_PEERS(X)
#endif

#ifdef ZUDEDIV_VALUE_PEERS_EIGEN
#define ZUDEDIV_VALUE_EIGEN_PEERS(X)                                                                                  \
    X(eigen_mat3_mul, Eigen::Matrix3d, Eigen::Matrix3d, x* y, ours_mat3_mul)                                          \
    X(eigen_mat3_vec, Eigen::Matrix3d, Eigen::Vector3d, x* Eigen::Vector3d(y(0, 0), y(1, 0), y(2, 0)), ours_mat3_vec) \
    X(eigen_mat3_inverse, Eigen::Matrix3d, Eigen::Matrix3d, x.inverse(), ours_mat3_inverse)                           \
    X(eigen_mat3f_inverse, Eigen::Matrix3f, Eigen::Matrix3f, x.inverse(), ours_mat3f_inverse)                         \
    X(eigen_mat4_mul, Eigen::Matrix4d, Eigen::Matrix4d, x* y, ours_mat4_mul)                                          \
    X(eigen_mat4f_mul, Eigen::Matrix4f, Eigen::Matrix4f, x* y, ours_mat4f_mul)                                        \
    X(eigen_mat4_vec, Eigen::Matrix4d, Eigen::Vector4d, x* Eigen::Vector4d(y(0, 0), y(1, 0), y(2, 0), y(3, 0)),       \
      ours_mat4_vec)                                                                                                  \
    X(eigen_minverse4, Eigen::Matrix4d, Eigen::Matrix4d, x.inverse(), ours_minverse4)                                 \
    X(eigen_minverse4f, Eigen::Matrix4f, Eigen::Matrix4f, x.inverse(), ours_minverse4f)                               \
    X(eigen_cross, Eigen::Vector3d, Eigen::Vector3d, x.cross(y), ours_cross)                                          \
    X(eigen_normalize, Eigen::Vector3d, Eigen::Vector3d, x.normalized(), ours_normalize)
#else
#define ZUDEDIV_VALUE_EIGEN_PEERS(X)
#endif

#define ZUDEDIV_VALUE_PEERS(X) ZUDEDIV_VALUE_STD_PEERS(X) ZUDEDIV_VALUE_GLM_PEERS(X) ZUDEDIV_VALUE_EIGEN_PEERS(X)

namespace value_peers {

// Operand i of every operation is built from the same 32 doubles, whatever the library.
constexpr int inputs = 64;  // a power of two

// Uniform in [-1, 1), with 3 added on the diagonal of the 4x4 (and nearly the 3x3): well
// conditioned, so that every inverse is far from its singular threshold.
inline const double* input(int i)
{
    static const auto values = [] {
        std::array<double, inputs * 32> v{};
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double& x : v) x = u(gen);
        for (int k = 0; k < inputs; ++k) {
            for (int d = 0; d < 4; ++d) v[std::size_t(k * 32 + d * 5)] += 3.0;
        }
        return v;
    }();
    return &values[std::size_t((i & (inputs - 1)) * 32)];
}

// Element k of a matrix in column-major order, or component k of a vector or complex number,
// in each library's own terms (get, set), and how many there are.
template <int N, typename S>
constexpr int elements(const zudediv::basic_mat<N, S>&)
{
    return N * N;
}
template <int N, typename S>
constexpr int elements(const zudediv::basic_vect<N, S>&)
{
    return N;
}
constexpr int elements(const zudediv::cmp::cucomp128&) { return 2; }
template <typename S>
constexpr int elements(const std::complex<S>&)
{
    return 2;
}

template <int N, typename S>
double get(const zudediv::basic_mat<N, S>& m, int k)
{
    return m[k];
}
template <int N, typename S>
void set(zudediv::basic_mat<N, S>& m, int k, double v)
{
    m[k] = S(v);
}
template <int N, typename S>
double get(const zudediv::basic_vect<N, S>& v, int k)
{
    return v[k];
}
template <int N, typename S>
void set(zudediv::basic_vect<N, S>& v, int k, double x)
{
    v[k] = S(x);
}
inline double get(const zudediv::cmp::cucomp128& z, int k) { return k == 0 ? z.re : z.im; }
inline void set(zudediv::cmp::cucomp128& z, int k, double v) { (k == 0 ? z.re : z.im) = v; }
template <typename S>
double get(const std::complex<S>& z, int k)
{
    return k == 0 ? z.real() : z.imag();
}
template <typename S>
void set(std::complex<S>& z, int k, double v)
{
    if (k == 0) {
        z.real(S(v));
    } else {
        z.imag(S(v));
    }
}

#ifdef ZUDEDIV_VALUE_PEERS_GLM
template <glm::length_t C, glm::length_t R, typename S, glm::qualifier Q>
constexpr int elements(const glm::mat<C, R, S, Q>&)
{
    return C * R;
}
template <glm::length_t L, typename S, glm::qualifier Q>
constexpr int elements(const glm::vec<L, S, Q>&)
{
    return L;
}
template <glm::length_t C, glm::length_t R, typename S, glm::qualifier Q>
double get(const glm::mat<C, R, S, Q>& m, int k)
{
    return m[k / R][k % R];
}
template <glm::length_t C, glm::length_t R, typename S, glm::qualifier Q>
void set(glm::mat<C, R, S, Q>& m, int k, double v)
{
    m[k / R][k % R] = S(v);
}
template <glm::length_t L, typename S, glm::qualifier Q>
double get(const glm::vec<L, S, Q>& v, int k)
{
    return v[k];
}
template <glm::length_t L, typename S, glm::qualifier Q>
void set(glm::vec<L, S, Q>& v, int k, double x)
{
    v[k] = S(x);
}
#endif

#ifdef ZUDEDIV_VALUE_PEERS_EIGEN
template <typename S, int R, int C, int O, int MR, int MC>
constexpr int elements(const Eigen::Matrix<S, R, C, O, MR, MC>&)
{
    return R * C;
}
template <typename S, int R, int C, int O, int MR, int MC>
double get(const Eigen::Matrix<S, R, C, O, MR, MC>& m, int k)
{
    return m(k % R, k / R);
}
template <typename S, int R, int C, int O, int MR, int MC>
void set(Eigen::Matrix<S, R, C, O, MR, MC>& m, int k, double v)
{
    m(k % R, k / R) = S(v);
}
#endif

// Operands x (left) and y (right) of call i, and where its result goes.
template <typename T>
inline T left[inputs];
template <typename T>
inline T right[inputs];
template <typename T>
inline T results[inputs];

template <typename T>
void fill_operands()
{
    for (int i = 0; i < inputs; ++i) {
        for (int k = 0; k < elements(left<T>[i]); ++k) {
            set(left<T>[i], k, input(i)[k]);
            set(right<T>[i], k, input(i + 1)[k]);
        }
    }
}

// Every operation's operands, in every library's types.
inline void fill_all_operands()
{
#define ZUDEDIV_FILL_OURS(name, In, Out, expr) fill_operands<In>();
#define ZUDEDIV_FILL_PEER(name, In, Out, expr, ours) fill_operands<In>();
    ZUDEDIV_VALUE_OURS(ZUDEDIV_FILL_OURS)
    ZUDEDIV_VALUE_PEERS(ZUDEDIV_FILL_PEER)
#undef ZUDEDIV_FILL_OURS
#undef ZUDEDIV_FILL_PEER
}

// The results of one operation over all operands, element by element.
template <typename In, typename Out, typename F>
std::vector<double> results_of(F f)
{
    std::vector<double> out;
    for (int i = 0; i < inputs; ++i) {
        const Out r = f(left<In>[i], right<In>[i]);
        for (int k = 0; k < elements(r); ++k) out.push_back(get(r, k));
    }
    return out;
}

// The elements of results<Out> as the last measure left them.
template <typename Out>
std::vector<double> stored_results()
{
    std::vector<double> out;
    for (const Out& r : results<Out>) {
        for (int k = 0; k < elements(r); ++k) out.push_back(get(r, k));
    }
    return out;
}

// Bit for bit; the operands give no NaN.
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Counting (bench/value_instructions): a measure runs one operation `repeats` times on operands
// read from memory and stores every result to memory, a compiler barrier between calls.
constexpr int repeats = 1000;

// After each call: the result at p counts as read, and memory as changed, so that the compiler
// neither drops the store nor merges or hoists work across calls.
inline void stored(const void* p) { __asm__ volatile("" ::"r"(p) : "memory"); }

// A measure by name, what it leaves in results<Out>, and the library's operation it stands beside
// (empty for the library's own).
struct measure {
    const char* name;
    void (*run)();
    std::vector<double> (*results)();
    const char* beside;
};

}  // namespace value_peers

#define ZUDEDIV_VALUE_CAT2(a, b) a##b
#define ZUDEDIV_VALUE_CAT(a, b) ZUDEDIV_VALUE_CAT2(a, b)

// Defines void function() measuring expr: x and y are the operands of call i, read from the
// arrays; the result is stored to memory.
#define ZUDEDIV_VALUE_MEASURE(function, In, Out, expr)   \
    extern "C" __attribute__((noinline)) void function() \
    {                                                    \
        using namespace value_peers;                     \
        for (int i = 0; i < repeats; ++i) {              \
            const In& x = left<In>[i & (inputs - 1)];    \
            const In& y = right<In>[i & (inputs - 1)];   \
            (void)y;                                     \
            results<Out>[i & (inputs - 1)] = (expr);     \
            stored(&results<Out>[i & (inputs - 1)]);     \
        }                                                \
    }
