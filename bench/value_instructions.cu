// The value code and its peers (GLM, Eigen, std) counted in instructions: each measure_* function
// runs one operation `repeats` times over changing inputs and keeps every result, so that
// callgrind's inclusive count of it, divided by `repeats`, is the operation's cost with the same
// loads and stores around it for ours and the peers. bench/value_instructions.py runs this under
// callgrind and prints the table; run alone it only checks that every measure runs.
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
#include <glm/gtc/matrix_transform.hpp>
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
double sink[64];

const double* input(int i) { return &values[(i & (inputs - 1)) * 32]; }

template <typename T>
void keep(const T& r)
{
    static_assert(sizeof(T) <= sizeof(sink), "result too large");
    __builtin_memcpy(sink, &r, sizeof(T));
    __asm__ volatile("" ::"r"(sink) : "memory");
}

template <typename S, typename M, int N>
M ours_matrix(int i)
{
    M m;
    const double* v = input(i);
    for (int k = 0; k < N * N; ++k) m[k] = S(v[k]);
    return m;
}

}  // namespace

#define MEASURE(name, expr)                                    \
    extern "C" __attribute__((noinline)) void measure_##name() \
    {                                                          \
        for (int i = 0; i < repeats; ++i) keep(expr);          \
    }

MEASURE(ours_mat3_mul, (ours_matrix<double, cumat3, 3>(i) * ours_matrix<double, cumat3, 3>(i + 1)))
MEASURE(ours_mat3_inverse, (ours_matrix<double, cumat3, 3>(i).inverse()))
MEASURE(ours_mat3f_inverse, (ours_matrix<float, cumat3f, 3>(i).inverse()))
MEASURE(ours_mat4_mul, (ours_matrix<double, cumat4, 4>(i) * ours_matrix<double, cumat4, 4>(i + 1)))
MEASURE(ours_minverse4, (minverse(ours_matrix<double, cumat4, 4>(i))))
MEASURE(ours_minverse4f, (minverse(ours_matrix<float, cumat4f, 4>(i))))
MEASURE(ours_cross,
        (cuvect3_cross(cuvect3(input(i)[0], input(i)[1], input(i)[2]), cuvect3(input(i)[3], input(i)[4], input(i)[5]))))
MEASURE(ours_normalize, (cuvect3_normalize(cuvect3(input(i)[0], input(i)[1], input(i)[2]))))
MEASURE(ours_complex_mul, (cmp::dtocomp(input(i)[0], input(i)[1]) * cmp::dtocomp(input(i)[2], input(i)[3])))
MEASURE(ours_complex_div, (cmp::dtocomp(input(i)[0], input(i)[1]) / cmp::dtocomp(input(i)[2], input(i)[3])))
MEASURE(ours_complex_exp, (cmp::exp(cmp::dtocomp(input(i)[0], input(i)[1]))))
MEASURE(ours_complex_log, (cmp::log(cmp::dtocomp(input(i)[0], input(i)[1]))))

using cd = std::complex<double>;
MEASURE(std_complex_mul, (cd(input(i)[0], input(i)[1]) * cd(input(i)[2], input(i)[3])))
MEASURE(std_complex_div, (cd(input(i)[0], input(i)[1]) / cd(input(i)[2], input(i)[3])))
MEASURE(std_complex_exp, (std::exp(cd(input(i)[0], input(i)[1]))))
MEASURE(std_complex_log, (std::log(cd(input(i)[0], input(i)[1]))))

// The generators: one draw each, the seed carried from draw to draw.
extern "C" __attribute__((noinline)) void measure_ours_randf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) keep(dpr32_randf(&seed));
}
extern "C" __attribute__((noinline)) void measure_ours_randnf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) keep(dpr32_randnf(&seed));
}
// A plain LCG with the same constants, as a user would write it: the step's own cost.
extern "C" __attribute__((noinline)) void measure_plain_lcg_randf()
{
    std::uint32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        seed = (seed * 25137u + 1u) & 0x1FFFFFFFu;
        keep(float(seed) * 1.862645149230957e-09f);
    }
}
extern "C" __attribute__((noinline)) void measure_std_minstd_uniform()
{
    std::minstd_rand gen(15);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) keep(u(gen));
}
extern "C" __attribute__((noinline)) void measure_std_minstd_normal()
{
    std::minstd_rand gen(15);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) keep(n(gen));
}

#ifdef ZUDEDIV_COUNT_GLM
namespace {
template <typename M, int N>
M glm_matrix(int i)
{
    M m;
    const double* v = input(i);
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < N; ++r) m[c][r] = typename M::value_type(v[r + N * c]);
    }
    return m;
}
}  // namespace
MEASURE(glm_mat3_mul, (glm_matrix<glm::dmat3, 3>(i) * glm_matrix<glm::dmat3, 3>(i + 1)))
MEASURE(glm_mat3_inverse, (glm::inverse(glm_matrix<glm::dmat3, 3>(i))))
MEASURE(glm_mat3f_inverse, (glm::inverse(glm_matrix<glm::mat3, 3>(i))))
MEASURE(glm_mat4_mul, (glm_matrix<glm::dmat4, 4>(i) * glm_matrix<glm::dmat4, 4>(i + 1)))
MEASURE(glm_minverse4, (glm::inverse(glm_matrix<glm::dmat4, 4>(i))))
MEASURE(glm_minverse4f, (glm::inverse(glm_matrix<glm::mat4, 4>(i))))
MEASURE(glm_cross, (glm::cross(glm::dvec3(input(i)[0], input(i)[1], input(i)[2]),
                               glm::dvec3(input(i)[3], input(i)[4], input(i)[5]))))
MEASURE(glm_normalize, (glm::normalize(glm::dvec3(input(i)[0], input(i)[1], input(i)[2]))))
#endif

#ifdef ZUDEDIV_COUNT_EIGEN
namespace {
template <typename M, int N>
M eigen_matrix(int i)
{
    M m;
    const double* v = input(i);
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < N; ++r) m(r, c) = typename M::Scalar(v[r + N * c]);
    }
    return m;
}
}  // namespace
MEASURE(eigen_mat3_mul,
        (Eigen::Matrix3d(eigen_matrix<Eigen::Matrix3d, 3>(i) * eigen_matrix<Eigen::Matrix3d, 3>(i + 1))))
MEASURE(eigen_mat3_inverse, (Eigen::Matrix3d(eigen_matrix<Eigen::Matrix3d, 3>(i).inverse())))
MEASURE(eigen_mat3f_inverse, (Eigen::Matrix3f(eigen_matrix<Eigen::Matrix3f, 3>(i).inverse())))
MEASURE(eigen_mat4_mul,
        (Eigen::Matrix4d(eigen_matrix<Eigen::Matrix4d, 4>(i) * eigen_matrix<Eigen::Matrix4d, 4>(i + 1))))
MEASURE(eigen_minverse4, (Eigen::Matrix4d(eigen_matrix<Eigen::Matrix4d, 4>(i).inverse())))
MEASURE(eigen_minverse4f, (Eigen::Matrix4f(eigen_matrix<Eigen::Matrix4f, 4>(i).inverse())))
MEASURE(eigen_cross, (Eigen::Vector3d(Eigen::Vector3d(input(i)[0], input(i)[1], input(i)[2])
                                          .cross(Eigen::Vector3d(input(i)[3], input(i)[4], input(i)[5])))))
MEASURE(eigen_normalize, (Eigen::Vector3d(Eigen::Vector3d(input(i)[0], input(i)[1], input(i)[2]).normalized())))
#endif

int main()
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : values) x = u(gen);
    for (int k = 0; k < inputs; ++k) {
        for (int d = 0; d < 4; ++d) values[k * 32 + d * 5] += 3.0;  // well-conditioned 4x4 (and 3x3 nearly)
    }
    void (*const all[])() = {
        measure_ours_mat3_mul,     measure_ours_mat3_inverse,  measure_ours_mat3f_inverse,  measure_ours_mat4_mul,
        measure_ours_minverse4,    measure_ours_minverse4f,    measure_ours_cross,          measure_ours_normalize,
        measure_ours_complex_mul,  measure_ours_complex_div,   measure_ours_complex_exp,    measure_ours_complex_log,
        measure_std_complex_mul,   measure_std_complex_div,    measure_std_complex_exp,     measure_std_complex_log,
        measure_ours_randf,        measure_ours_randnf,        measure_plain_lcg_randf,     measure_std_minstd_uniform,
        measure_std_minstd_normal,
#ifdef ZUDEDIV_COUNT_GLM
        measure_glm_mat3_mul,      measure_glm_mat3_inverse,   measure_glm_mat3f_inverse,   measure_glm_mat4_mul,
        measure_glm_minverse4,     measure_glm_minverse4f,     measure_glm_cross,           measure_glm_normalize,
#endif
#ifdef ZUDEDIV_COUNT_EIGEN
        measure_eigen_mat3_mul,    measure_eigen_mat3_inverse, measure_eigen_mat3f_inverse, measure_eigen_mat4_mul,
        measure_eigen_minverse4,   measure_eigen_minverse4f,   measure_eigen_cross,         measure_eigen_normalize,
#endif
    };
    for (auto f : all) f();
    std::printf("repeats %d\n", repeats);
    return 0;
}
