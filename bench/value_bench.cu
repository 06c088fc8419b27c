// Host value code beside its peers: GLM, Eigen fixed-size matrices, std::complex<double> and the
// standard generators. Every library's operands are built in its own types before the timed loop
// (arrays of 256, from the same doubles), the operand changes every iteration and every result is
// kept with benchmark::DoNotOptimize. All units here are nanoseconds per operation; a peer that is
// not installed is skipped with a message.
#include "ratio_report.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_random.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#if __has_include(<glm/glm.hpp>)
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#define ZUDEDIV_BENCH_GLM 1
#endif
#if __has_include(<eigen3/Eigen/Dense>)
#include <eigen3/Eigen/Dense>
#define ZUDEDIV_BENCH_EIGEN 1
#endif

namespace {

using namespace zudediv;
constexpr std::size_t inputs = 256;  // a power of two: index with & (inputs - 1)

const std::vector<double>& values()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> out(inputs * 16);
        for (double& x : out) x = u(gen);
        for (std::size_t k = 0; k < inputs; ++k) {
            for (int d = 0; d < 4; ++d) out[k * 16 + std::size_t(d) * 5] += 3.0;  // well-conditioned matrices
        }
        return out;
    }();
    return v;
}

const double* input(std::size_t i) { return &values()[(i & (inputs - 1)) * 16]; }

// The operands of every iteration, built once from input(0 .. inputs - 1) before any timing; each
// builder (a lambda: a type of its own) has its own array.
template <typename Build>
const auto& prepared(Build build)
{
    using T = decltype(build(std::size_t(0)));
    static const std::vector<T> ops = [&] {
        std::vector<T> out;
        for (std::size_t i = 0; i < inputs; ++i) out.push_back(build(i));
        return out;
    }();
    return ops;
}

// Times f over the prepared operands, one after another.
template <typename T, typename F>
void time_over(benchmark::State& state, const std::vector<T>& ops, F f)
{
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f(ops[i++ & (inputs - 1)]));
}

template <typename M, int N>
M ours_matrix(std::size_t i)
{
    M m;
    const double* v = input(i);
    for (int k = 0; k < N * N; ++k) m[k] = decltype(m[0] + 0)(v[k]);
    return m;
}
const std::vector<cuvect3>& ours_vectors()
{
    return prepared([](std::size_t i) { return cuvect3(input(i)[0], input(i)[1], input(i)[2]); });
}
const std::vector<std::pair<cuvect3, cuvect3>>& ours_vector_pairs()
{
    return prepared([](std::size_t i) {
        const double* v = input(i);
        return std::make_pair(cuvect3(v[0], v[1], v[2]), cuvect3(v[3], v[4], v[5]));
    });
}
const std::vector<std::pair<cmp::cucomp128, cmp::cucomp128>>& ours_complex_pairs()
{
    return prepared([](std::size_t i) {
        const double* v = input(i);
        return std::make_pair(cmp::dtocomp(v[0], v[1]), cmp::dtocomp(v[2], v[3]));
    });
}

void BM_ours_cumat3_inverse(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return ours_matrix<cumat3, 3>(i); }),
              [](const cumat3& m) { return m.inverse(); });
}
void BM_ours_cumat3f_inverse(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return ours_matrix<cumat3f, 3>(i); }),
              [](const cumat3f& m) { return m.inverse(); });
}
void BM_ours_minverse4(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return ours_matrix<cumat4, 4>(i); }),
              [](const cumat4& m) { return minverse(m); });
}
void BM_ours_minverse4f(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return ours_matrix<cumat4f, 4>(i); }),
              [](const cumat4f& m) { return minverse(m); });
}
void BM_ours_normalize(benchmark::State& state)
{
    time_over(state, ours_vectors(), [](const cuvect3& v) { return cuvect3_normalize(v); });
}
void BM_ours_cross(benchmark::State& state)
{
    time_over(state, ours_vector_pairs(), [](const auto& p) { return cuvect3_cross(p.first, p.second); });
}
void BM_ours_rotmat(benchmark::State& state)
{
    const auto& ops = prepared(
        [](std::size_t i) { return std::make_pair(cuvect3(input(i)[0], input(i)[1], input(i)[2]), input(i)[3]); });
    time_over(state, ops, [](const auto& p) { return rotmat_from_axisangle(p.first, p.second); });
}
void BM_ours_complex_mul(benchmark::State& state)
{
    time_over(state, ours_complex_pairs(), [](const auto& p) { return p.first * p.second; });
}
void BM_ours_complex_div(benchmark::State& state)
{
    time_over(state, ours_complex_pairs(), [](const auto& p) { return p.first / p.second; });
}
void BM_ours_complex_exp(benchmark::State& state)
{
    time_over(state, ours_complex_pairs(), [](const auto& p) { return cmp::exp(p.first); });
}
void BM_ours_complex_log(benchmark::State& state)
{
    time_over(state, ours_complex_pairs(), [](const auto& p) { return cmp::log(p.first); });
}
void BM_ours_randf(benchmark::State& state)
{
    std::int32_t seed = 15;
    for (auto _ : state) benchmark::DoNotOptimize(dpr32_randf(&seed));
}
void BM_ours_randnf(benchmark::State& state)
{
    std::int32_t seed = 15;
    for (auto _ : state) benchmark::DoNotOptimize(dpr32_randnf(&seed));
}

using cd = std::complex<double>;
const std::vector<std::pair<cd, cd>>& std_complex_pairs()
{
    return prepared([](std::size_t i) {
        const double* v = input(i);
        return std::make_pair(cd(v[0], v[1]), cd(v[2], v[3]));
    });
}
void BM_std_complex_mul(benchmark::State& state)
{
    time_over(state, std_complex_pairs(), [](const auto& p) { return p.first * p.second; });
}
void BM_std_complex_div(benchmark::State& state)
{
    time_over(state, std_complex_pairs(), [](const auto& p) { return p.first / p.second; });
}
void BM_std_complex_exp(benchmark::State& state)
{
    time_over(state, std_complex_pairs(), [](const auto& p) { return std::exp(p.first); });
}
void BM_std_complex_log(benchmark::State& state)
{
    time_over(state, std_complex_pairs(), [](const auto& p) { return std::log(p.first); });
}
void BM_std_uniform(benchmark::State& state)
{
    std::minstd_rand gen(15);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto _ : state) benchmark::DoNotOptimize(u(gen));
}
void BM_std_normal(benchmark::State& state)
{
    std::minstd_rand gen(15);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (auto _ : state) benchmark::DoNotOptimize(n(gen));
}

#ifdef ZUDEDIV_BENCH_GLM
template <typename M, int N>
M glm_matrix(std::size_t i)
{
    M m;
    const double* v = input(i);
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < N; ++r) m[c][r] = typename M::value_type(v[r + N * c]);
    }
    return m;
}
const std::vector<glm::dvec3>& glm_vectors()
{
    return prepared([](std::size_t i) { return glm::dvec3(input(i)[0], input(i)[1], input(i)[2]); });
}
void BM_glm_inverse3(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return glm_matrix<glm::dmat3, 3>(i); }),
              [](const glm::dmat3& m) { return glm::inverse(m); });
}
void BM_glm_inverse3f(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return glm_matrix<glm::mat3, 3>(i); }),
              [](const glm::mat3& m) { return glm::inverse(m); });
}
void BM_glm_inverse4(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return glm_matrix<glm::dmat4, 4>(i); }),
              [](const glm::dmat4& m) { return glm::inverse(m); });
}
void BM_glm_inverse4f(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return glm_matrix<glm::mat4, 4>(i); }),
              [](const glm::mat4& m) { return glm::inverse(m); });
}
void BM_glm_normalize(benchmark::State& state)
{
    time_over(state, glm_vectors(), [](const glm::dvec3& v) { return glm::normalize(v); });
}
void BM_glm_cross(benchmark::State& state)
{
    const auto& ops = prepared([](std::size_t i) {
        const double* v = input(i);
        return std::make_pair(glm::dvec3(v[0], v[1], v[2]), glm::dvec3(v[3], v[4], v[5]));
    });
    time_over(state, ops, [](const auto& p) { return glm::cross(p.first, p.second); });
}
void BM_glm_rotate(benchmark::State& state)
{
    const auto& ops = prepared(
        [](std::size_t i) { return std::make_pair(glm::dvec3(input(i)[0], input(i)[1], input(i)[2]), input(i)[3]); });
    time_over(state, ops, [](const auto& p) { return glm::rotate(glm::dmat4(1.0), p.second, p.first); });
}
BENCHMARK(BM_glm_inverse3);
BENCHMARK(BM_glm_inverse3f);
BENCHMARK(BM_glm_inverse4);
BENCHMARK(BM_glm_inverse4f);
BENCHMARK(BM_glm_normalize);
BENCHMARK(BM_glm_cross);
BENCHMARK(BM_glm_rotate);
#endif

#ifdef ZUDEDIV_BENCH_EIGEN
template <typename M, int N>
M eigen_matrix(std::size_t i)
{
    M m;
    const double* v = input(i);
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < N; ++r) m(r, c) = typename M::Scalar(v[r + N * c]);
    }
    return m;
}
void BM_eigen_inverse3(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return eigen_matrix<Eigen::Matrix3d, 3>(i); }),
              [](const Eigen::Matrix3d& m) { return Eigen::Matrix3d(m.inverse()); });
}
void BM_eigen_inverse3f(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return eigen_matrix<Eigen::Matrix3f, 3>(i); }),
              [](const Eigen::Matrix3f& m) { return Eigen::Matrix3f(m.inverse()); });
}
void BM_eigen_inverse4(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return eigen_matrix<Eigen::Matrix4d, 4>(i); }),
              [](const Eigen::Matrix4d& m) { return Eigen::Matrix4d(m.inverse()); });
}
void BM_eigen_inverse4f(benchmark::State& state)
{
    time_over(state, prepared([](std::size_t i) { return eigen_matrix<Eigen::Matrix4f, 4>(i); }),
              [](const Eigen::Matrix4f& m) { return Eigen::Matrix4f(m.inverse()); });
}
void BM_eigen_rotate(benchmark::State& state)
{
    const auto& ops = prepared([](std::size_t i) {
        return std::make_pair(Eigen::Vector3d(input(i)[0], input(i)[1], input(i)[2]), input(i)[3]);
    });
    time_over(state, ops, [](const auto& p) {
        return Eigen::Matrix3d(Eigen::AngleAxisd(p.second, p.first.normalized()).toRotationMatrix());
    });
}
BENCHMARK(BM_eigen_inverse3);
BENCHMARK(BM_eigen_inverse3f);
BENCHMARK(BM_eigen_inverse4);
BENCHMARK(BM_eigen_inverse4f);
BENCHMARK(BM_eigen_rotate);
#endif

}  // namespace

BENCHMARK(BM_ours_cumat3_inverse);
BENCHMARK(BM_ours_cumat3f_inverse);
BENCHMARK(BM_ours_minverse4);
BENCHMARK(BM_ours_minverse4f);
BENCHMARK(BM_ours_normalize);
BENCHMARK(BM_ours_cross);
BENCHMARK(BM_ours_rotmat);
BENCHMARK(BM_ours_complex_mul);
BENCHMARK(BM_std_complex_mul);
BENCHMARK(BM_ours_complex_div);
BENCHMARK(BM_std_complex_div);
BENCHMARK(BM_ours_complex_exp);
BENCHMARK(BM_std_complex_exp);
BENCHMARK(BM_ours_complex_log);
BENCHMARK(BM_std_complex_log);
BENCHMARK(BM_ours_randf);
BENCHMARK(BM_std_uniform);
BENCHMARK(BM_ours_randnf);
BENCHMARK(BM_std_normal);

int main(int argc, char** argv)
{
#ifndef ZUDEDIV_BENCH_GLM
    std::printf("GLM not installed (libglm-dev): its comparisons are skipped\n");
#endif
#ifndef ZUDEDIV_BENCH_EIGEN
    std::printf("Eigen not installed (libeigen3-dev): its comparisons are skipped\n");
#endif
    benchmark::Initialize(&argc, argv);
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nvalue = fastest peer's time / ours; >= 1.0 means ours takes at most the peer's time\n");
    // Where the library's fixed order of operations costs time against the peers. Products are
    // rounded on their own on the host (no FMA, whatever the caller's flags), so no note repeats it.
    const std::string divisions =
        "every element of the adjugate is divided by the determinant (9 divisions, each on the critical "
        "path of its element) where the peers multiply by one reciprocal";
    const std::string divisions4 =
        "the closed form evaluates each of the 16 cofactors as six triple products in a fixed order and "
        "divides each by the determinant, itself 24 quadruple products in a fixed order: about 370 "
        "separately rounded operations and 16 divisions, where the peers share 2x2 minors across "
        "cofactors, multiply by one reciprocal and vectorise";
    const std::string normalize =
        "each component is divided by the norm (3 divisions) where glm multiplies by one inverse square root";
    const std::string rotation =
        "the axis is normalised by 3 divisions, and the rotation is built as R = 0; R += H s; R -= H^2 c; "
        "R += (H^2 + I) with a full 3x3 product H x H, in that order; the peers build each element from "
        "the axis components directly";
    const std::string box_muller =
        "every normal draw computes logf, sqrtf and cosf afresh (no cached second value), where "
        "std::normal_distribution returns every other deviate from its cache";
    const int missed = benchkit::print_ratios(
        reporter, {
                      {"cumat3::inverse vs glm::inverse | Matrix3d::inverse", "BM_glm_inverse3|BM_eigen_inverse3",
                       "BM_ours_cumat3_inverse", 1.0, divisions},
                      {"cumat3f::inverse vs glm | Eigen (float)", "BM_glm_inverse3f|BM_eigen_inverse3f",
                       "BM_ours_cumat3f_inverse", 1.0, divisions},
                      {"minverse (4x4) vs glm::inverse | Matrix4d::inverse", "BM_glm_inverse4|BM_eigen_inverse4",
                       "BM_ours_minverse4", 1.0, divisions4},
                      {"minverse (4x4 float) vs glm | Eigen (float)", "BM_glm_inverse4f|BM_eigen_inverse4f",
                       "BM_ours_minverse4f", 1.0, divisions4},
                      {"cuvect3_normalize vs glm::normalize", "BM_glm_normalize", "BM_ours_normalize", 1.0, normalize},
                      {"cuvect3_cross vs glm::cross", "BM_glm_cross", "BM_ours_cross", 1.0, ""},
                      {"rotmat_from_axisangle vs glm::rotate | AngleAxisd", "BM_glm_rotate|BM_eigen_rotate",
                       "BM_ours_rotmat", 1.0, rotation},
                      {"cucomp128 multiply vs std::complex", "BM_std_complex_mul", "BM_ours_complex_mul", 1.0, ""},
                      {"cucomp128 divide vs std::complex", "BM_std_complex_div", "BM_ours_complex_div", 1.0, ""},
                      {"cmp::exp vs std::exp(complex)", "BM_std_complex_exp", "BM_ours_complex_exp", 1.0, ""},
                      {"cmp::log vs std::log(complex)", "BM_std_complex_log", "BM_ours_complex_log", 1.0, ""},
                      {"dpr32_randf vs minstd_rand + uniform_real", "BM_std_uniform", "BM_ours_randf", 1.0, ""},
                      {"dpr32_randnf vs minstd_rand + normal", "BM_std_normal", "BM_ours_randnf", 1.0, box_muller},
                  });
    benchmark::Shutdown();
    std::printf("%d target(s) missed\n", missed);
    return 0;
}
