// The value code and its peers (GLM, Eigen, std) counted in instructions. Each measure_* function
// runs one operation `repeats` times on operands read from memory and stores every result to
// memory, a compiler barrier between calls, so that callgrind's inclusive count of it, less that
// of the same loop doing nothing (measure_loop), divided by `repeats`, is what one call costs a
// caller whose values live in arrays. The operands are built before any measure runs, each library
// in its own types, from the same doubles. bench/value_instructions.py runs the builds under
// callgrind and prints the table; run alone this only checks that every measure runs.
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_random.h"

#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>

#if __has_include(<glm/glm.hpp>)
#include <glm/glm.hpp>
#define ZUDEDIV_COUNT_GLM 1
#endif
#if __has_include(<eigen3/Eigen/Dense>)
#include <eigen3/Eigen/Dense>
#define ZUDEDIV_COUNT_EIGEN 1
#endif

namespace {

using namespace zudediv;
constexpr int repeats = 1000;
constexpr int inputs = 64;  // a power of two
double values[inputs * 32];

const double* input(int i) { return &values[(i & (inputs - 1)) * 32]; }

// Two operand arrays and one result array per type, filled by main before any measure runs.
template <typename T>
T left[inputs];
template <typename T>
T right[inputs];
template <typename T>
T results[inputs];

// Element k of an N x N column-major matrix, or component k of a vector, in each library's terms.
template <typename S, typename T>
void set_ours(T& t, int k, double v)
{
    t[k] = S(v);
}

template <typename T, int Size>
void fill(void (*set)(T&, int, double))
{
    for (int i = 0; i < inputs; ++i) {
        for (int k = 0; k < Size; ++k) {
            set(left<T>[i], k, input(i)[k]);
            set(right<T>[i], k, input(i + 1)[k]);
        }
    }
}

// After each call: the result at p counts as read, and memory as changed, so that the compiler
// neither drops the store nor merges or hoists work across calls.
inline void stored(const void* p) { __asm__ volatile("" ::"r"(p) : "memory"); }

}  // namespace

// x and y are the operands of call i, read from the arrays; the result is stored to memory.
#define MEASURE(name, In, Out, expr)                           \
    extern "C" __attribute__((noinline)) void measure_##name() \
    {                                                          \
        for (int i = 0; i < repeats; ++i) {                    \
            const In& x = left<In>[i & (inputs - 1)];          \
            const In& y = right<In>[i & (inputs - 1)];         \
            (void)y;                                           \
            results<Out>[i & (inputs - 1)] = (expr);           \
            stored(&results<Out>[i & (inputs - 1)]);           \
        }                                                      \
    }

// The loop alone: what every measure spends besides the operation.
extern "C" __attribute__((noinline)) void measure_loop()
{
    for (int i = 0; i < repeats; ++i) stored(&results<double>[i & (inputs - 1)]);
}

MEASURE(ours_mat3_mul, cumat3, cumat3, x* y)
MEASURE(ours_mat3_vec, cumat3, cuvect3, x* cuvect3(y[0], y[1], y[2]))
MEASURE(ours_mat3_inverse, cumat3, cumat3, x.inverse())
MEASURE(ours_mat3f_inverse, cumat3f, cumat3f, x.inverse())
MEASURE(ours_mat4_mul, cumat4, cumat4, x* y)
MEASURE(ours_mat4f_mul, cumat4f, cumat4f, x* y)
MEASURE(ours_mat4_vec, cumat4, cuvect4, x* cuvect4(y[0], y[1], y[2], y[3]))
MEASURE(ours_minverse4, cumat4, cumat4, minverse(x))
MEASURE(ours_minverse4f, cumat4f, cumat4f, minverse(x))
MEASURE(ours_cross, cuvect3, cuvect3, cuvect3_cross(x, y))
MEASURE(ours_normalize, cuvect3, cuvect3, cuvect3_normalize(x))
MEASURE(ours_complex_mul, cmp::cucomp128, cmp::cucomp128, x* y)
MEASURE(ours_complex_div, cmp::cucomp128, cmp::cucomp128, x / y)
MEASURE(ours_complex_exp, cmp::cucomp128, cmp::cucomp128, cmp::exp(x))
MEASURE(ours_complex_log, cmp::cucomp128, cmp::cucomp128, cmp::log(x))

using cd = std::complex<double>;
MEASURE(std_complex_mul, cd, cd, x* y)
MEASURE(std_complex_div, cd, cd, x / y)
MEASURE(std_complex_exp, cd, cd, std::exp(x))
MEASURE(std_complex_log, cd, cd, std::log(x))

// The generators: one draw each, the seed carried from draw to draw.
extern "C" __attribute__((noinline)) void measure_ours_randf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = dpr32_randf(&seed);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_ours_randnf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = dpr32_randnf(&seed);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
// A plain LCG with the same constants, as a user would write it: the step's own cost.
extern "C" __attribute__((noinline)) void measure_plain_lcg_randf()
{
    std::uint32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        seed = (seed * 25137u + 1u) & 0x1FFFFFFFu;
        results<float>[i & (inputs - 1)] = float(seed) * 1.862645149230957e-09f;
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_std_minstd_uniform()
{
    std::minstd_rand gen(15);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = u(gen);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_std_minstd_normal()
{
    std::minstd_rand gen(15);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = n(gen);
        stored(&results<float>[i & (inputs - 1)]);
    }
}

#ifdef ZUDEDIV_COUNT_GLM
namespace {
template <typename M, int N>
void set_glm(M& m, int k, double v)
{
    m[k / N][k % N] = typename M::value_type(v);
}
template <typename V>
void set_glm_vector(V& t, int k, double v)
{
    t[k] = typename V::value_type(v);
}
}  // namespace
MEASURE(glm_mat3_mul, glm::dmat3, glm::dmat3, x* y)
MEASURE(glm_mat3_vec, glm::dmat3, glm::dvec3, x* glm::dvec3(y[0][0], y[0][1], y[0][2]))
MEASURE(glm_mat3_inverse, glm::dmat3, glm::dmat3, glm::inverse(x))
MEASURE(glm_mat3f_inverse, glm::mat3, glm::mat3, glm::inverse(x))
MEASURE(glm_mat4_mul, glm::dmat4, glm::dmat4, x* y)
MEASURE(glm_mat4f_mul, glm::mat4, glm::mat4, x* y)
MEASURE(glm_mat4_vec, glm::dmat4, glm::dvec4, x* glm::dvec4(y[0][0], y[0][1], y[0][2], y[0][3]))
MEASURE(glm_minverse4, glm::dmat4, glm::dmat4, glm::inverse(x))
MEASURE(glm_minverse4f, glm::mat4, glm::mat4, glm::inverse(x))
MEASURE(glm_cross, glm::dvec3, glm::dvec3, glm::cross(x, y))
MEASURE(glm_normalize, glm::dvec3, glm::dvec3, glm::normalize(x))
#endif

#ifdef ZUDEDIV_COUNT_EIGEN
namespace {
template <typename M, int N>
void set_eigen(M& m, int k, double v)
{
    m(k % N, k / N) = typename M::Scalar(v);
}
}  // namespace
MEASURE(eigen_mat3_mul, Eigen::Matrix3d, Eigen::Matrix3d, x* y)
MEASURE(eigen_mat3_vec, Eigen::Matrix3d, Eigen::Vector3d, x* Eigen::Vector3d(y(0, 0), y(1, 0), y(2, 0)))
MEASURE(eigen_mat3_inverse, Eigen::Matrix3d, Eigen::Matrix3d, x.inverse())
MEASURE(eigen_mat3f_inverse, Eigen::Matrix3f, Eigen::Matrix3f, x.inverse())
MEASURE(eigen_mat4_mul, Eigen::Matrix4d, Eigen::Matrix4d, x* y)
MEASURE(eigen_mat4f_mul, Eigen::Matrix4f, Eigen::Matrix4f, x* y)
MEASURE(eigen_mat4_vec, Eigen::Matrix4d, Eigen::Vector4d, x* Eigen::Vector4d(y(0, 0), y(1, 0), y(2, 0), y(3, 0)))
MEASURE(eigen_minverse4, Eigen::Matrix4d, Eigen::Matrix4d, x.inverse())
MEASURE(eigen_minverse4f, Eigen::Matrix4f, Eigen::Matrix4f, x.inverse())
MEASURE(eigen_cross, Eigen::Vector3d, Eigen::Vector3d, x.cross(y))
MEASURE(eigen_normalize, Eigen::Vector3d, Eigen::Vector3d, x.normalized())
#endif

int main()
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : values) x = u(gen);
    for (int k = 0; k < inputs; ++k) {
        for (int d = 0; d < 4; ++d) values[k * 32 + d * 5] += 3.0;  // well-conditioned 4x4 (and 3x3 nearly)
    }
    fill<cumat3, 9>(set_ours<double, cumat3>);
    fill<cumat3f, 9>(set_ours<float, cumat3f>);
    fill<cumat4, 16>(set_ours<double, cumat4>);
    fill<cumat4f, 16>(set_ours<float, cumat4f>);
    fill<cuvect3, 3>(set_ours<double, cuvect3>);
    for (int i = 0; i < inputs; ++i) {
        left<cmp::cucomp128>[i] = cmp::dtocomp(input(i)[0], input(i)[1]);
        right<cmp::cucomp128>[i] = cmp::dtocomp(input(i)[2], input(i)[3]);
        left<cd>[i] = cd(input(i)[0], input(i)[1]);
        right<cd>[i] = cd(input(i)[2], input(i)[3]);
    }
    void (*const all[])() = {
        measure_loop,
        measure_ours_mat3_mul,
        measure_ours_mat3_vec,
        measure_ours_mat3_inverse,
        measure_ours_mat3f_inverse,
        measure_ours_mat4_mul,
        measure_ours_mat4f_mul,
        measure_ours_mat4_vec,
        measure_ours_minverse4,
        measure_ours_minverse4f,
        measure_ours_cross,
        measure_ours_normalize,
        measure_ours_complex_mul,
        measure_ours_complex_div,
        measure_ours_complex_exp,
        measure_ours_complex_log,
        measure_std_complex_mul,
        measure_std_complex_div,
        measure_std_complex_exp,
        measure_std_complex_log,
        measure_ours_randf,
        measure_ours_randnf,
        measure_plain_lcg_randf,
        measure_std_minstd_uniform,
        measure_std_minstd_normal,
#ifdef ZUDEDIV_COUNT_GLM
        measure_glm_mat3_mul,
        measure_glm_mat3_vec,
        measure_glm_mat3_inverse,
        measure_glm_mat3f_inverse,
        measure_glm_mat4_mul,
        measure_glm_mat4f_mul,
        measure_glm_mat4_vec,
        measure_glm_minverse4,
        measure_glm_minverse4f,
        measure_glm_cross,
        measure_glm_normalize,
#endif
#ifdef ZUDEDIV_COUNT_EIGEN
        measure_eigen_mat3_mul,
        measure_eigen_mat3_vec,
        measure_eigen_mat3_inverse,
        measure_eigen_mat3f_inverse,
        measure_eigen_mat4_mul,
        measure_eigen_mat4f_mul,
        measure_eigen_mat4_vec,
        measure_eigen_minverse4,
        measure_eigen_minverse4f,
        measure_eigen_cross,
        measure_eigen_normalize,
#endif
    };
#ifdef ZUDEDIV_COUNT_GLM
    fill<glm::dmat3, 9>(set_glm<glm::dmat3, 3>);
    fill<glm::mat3, 9>(set_glm<glm::mat3, 3>);
    fill<glm::dmat4, 16>(set_glm<glm::dmat4, 4>);
    fill<glm::mat4, 16>(set_glm<glm::mat4, 4>);
    fill<glm::dvec3, 3>(set_glm_vector<glm::dvec3>);
#endif
#ifdef ZUDEDIV_COUNT_EIGEN
    fill<Eigen::Matrix3d, 9>(set_eigen<Eigen::Matrix3d, 3>);
    fill<Eigen::Matrix3f, 9>(set_eigen<Eigen::Matrix3f, 3>);
    fill<Eigen::Matrix4d, 16>(set_eigen<Eigen::Matrix4d, 4>);
    fill<Eigen::Matrix4f, 16>(set_eigen<Eigen::Matrix4f, 4>);
    fill<Eigen::Vector3d, 3>(set_eigen<Eigen::Vector3d, 3>);
#endif
    for (auto f : all) f();
    std::printf("repeats %d\n", repeats);
    return 0;
}
