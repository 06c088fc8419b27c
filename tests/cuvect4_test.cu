// Four-dimensional vectors and matrices in both precisions, host and kernel.
#include "device_eval.h"
#include "vect_api.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
using testkit::same_bits;

static_assert(sizeof(cuvect4) == 32 && sizeof(cumat4) == 128, "double 4D types hold exactly their elements");
static_assert(sizeof(cuvect4f) == 16 && sizeof(cumat4f) == 64, "float 4D types hold exactly their elements");

template <typename S>
basic_mat4<S> scaled_identity(S s)
{
    basic_mat4<S> m;
    for (int i = 0; i < 4; ++i) m(i, i) = s;
    return m;
}

template <typename S>
bool is_zero_matrix(basic_mat4<S> m)
{
    for (int k = 0; k < 16; ++k) {
        if (!same_bits(m[k], S(0))) return false;
    }
    return true;
}

template <typename S>
class Vect4 : public ::testing::Test {
};
using precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect4, precisions);

TYPED_TEST(Vect4, MinverseAppliesTheAbsoluteThreshold)
{
    using S = TypeParam;
    const basic_mat4<S> half = minverse(scaled_identity(S(2)));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            basic_mat4<S> h = half;
            EXPECT_EQ(h(i, j), i == j ? S(0.5) : S(0));
        }
    }
    basic_mat4<S> thousand = minverse(scaled_identity(S(0.001)));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(thousand(i, i), 1000, 1e-2);
    EXPECT_TRUE(is_zero_matrix(minverse(scaled_identity(S(0.0001))))) << "det 1e-16 is under the threshold";
    basic_mat4<S> seq;
    for (int k = 0; k < 16; ++k) seq[k] = S(k + 1);
    EXPECT_TRUE(is_zero_matrix(minverse(seq.transpose())));
    basic_mat4<S> with_nan = scaled_identity(S(1));
    with_nan(2, 3) = std::numeric_limits<S>::quiet_NaN();
    EXPECT_TRUE(is_zero_matrix(minverse(with_nan)));
    EXPECT_TRUE(is_zero_matrix(with_nan.inverse()));
}

TYPED_TEST(Vect4, InverseTimesMatrixIsTheIdentity)
{
    using S = TypeParam;
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 50; ++trial) {
        basic_mat4<S> m;
        for (int k = 0; k < 16; ++k) m[k] = S(u(gen));
        for (int i = 0; i < 4; ++i) m(i, i) += S(3);  // diagonally dominant: well conditioned
        const basic_mat4<S> before = m;
        basic_mat4<S> p = m * m.inverse();
        for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], before.m[k]) << "inverse leaves its matrix unchanged";
        basic_mat4<S> q = m * minverse(m);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(p(i, j), i == j ? 1 : 0, sizeof(S) == 8 ? 1e-12 : 1e-5);
                EXPECT_EQ(p(i, j), q(i, j));
            }
        }
    }
}

TYPED_TEST(Vect4, DeterminantAndLayout)
{
    using S = TypeParam;
    EXPECT_EQ(scaled_identity(S(1)).det(), S(1));
    basic_mat4<S> m;
    for (int k = 0; k < 16; ++k) m[k] = S(k);
    EXPECT_EQ(m(1, 0), S(1));
    EXPECT_EQ(m(0, 1), S(4));
    EXPECT_EQ(m.transpose()(0, 1), S(1));
    EXPECT_EQ(&m.at(3, 2), &m[11]);
    for (int k : {16, -1}) EXPECT_EQ(&m[k], &m[0]) << "out-of-range index selects position 0";
    EXPECT_EQ(&m(4, 0), &m[0]);
    EXPECT_EQ(&m.at(0, -2), &m[0]);
    // A const matrix reads through the same rules.
    const basic_mat4<S>& cm = m;
    EXPECT_EQ(cm(1, 0) + cm.at(0, 1) + cm[15], S(1 + 4 + 15));
    EXPECT_EQ(&cm.at(3, 2), &m[11]);
    for (int k : {16, -1}) EXPECT_EQ(&cm[k], &m[0]);
    EXPECT_EQ(&cm(4, 0), &m[0]);
    EXPECT_EQ(&cm.at(0, -2), &m[0]);
    basic_mat4<S> g;
    const S vals[16] = {2, 1, 0, 3, -1, 4, 2, 0, 5, 0, 1, 1, 0, 2, -3, 1};
    for (int k = 0; k < 16; ++k) g[k] = vals[k];
    basic_mat4<S> swapped = g;
    for (int j = 0; j < 4; ++j) {
        const S t = swapped(0, j);
        swapped(0, j) = swapped(2, j);
        swapped(2, j) = t;
    }
    EXPECT_EQ(swapped.det(), -g.det());
    EXPECT_NE(g.det(), S(0));
}

TYPED_TEST(Vect4, VectorFunctions)
{
    using S = TypeParam;
    using V = basic_vect4<S>;
    V v(1, 2, 3, 4);
    EXPECT_EQ(v[3], S(4));
    EXPECT_EQ(&v[4], &v.x);
    EXPECT_EQ(&v[-1], &v.x);
    using A = testkit::vect_api<4, S>;
    const S n = std::numeric_limits<S>::quiet_NaN();
    const V half = A::normalize(V(1, 1, 1, 1));
    const V zero = A::normalize(V());
    const V nan_norm = A::normalize(V(1, n, 1, 1));
    const V proj = A::proj(v, V(0, 0, 5, 0));
    const V proj_zero = A::proj(v, V());
    EXPECT_EQ(A::dot(v, v), S(30));
    EXPECT_EQ(A::norm(V(2, 0, 0, 0)), S(2));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(half[k], S(0.5));
        EXPECT_TRUE(same_bits(zero[k], S(0)));
        EXPECT_TRUE(same_bits(nan_norm[k], S(0)));
        EXPECT_TRUE(same_bits(proj_zero[k], S(0)));
    }
    EXPECT_EQ(proj[2], S(3));
    EXPECT_EQ(proj[0], S(0));
    const V neg = -V();
    EXPECT_TRUE(same_bits(neg.w, -S(0)));
    basic_mat4<S> mneg = -basic_mat4<S>();
    EXPECT_TRUE(same_bits(mneg[7], -S(0)));
    V s = (v + V(1, 1, 1, 1) - V(0, 0, 0, 1)) * S(2) / S(4);
    EXPECT_EQ(s.x, S(1));
    EXPECT_EQ(s.w, S(2));
    basic_mat4<S> id = scaled_identity(S(1));
    const V mapped = id * v;
    EXPECT_EQ(mapped.z, S(3));
    EXPECT_EQ(((id + id - id) * S(3) / S(3))(1, 1), S(1));
}

// Determinant, inverse and norm in both precisions; the float matrix is the double one rounded.
// The determinant and the inverse's elements are put with the size of the terms they cancel from.
struct evaluate_vect4 {
    __host__ __device__ testkit::results<20> operator()(const double& seed) const
    {
        using testkit::inverse_terms;
        testkit::results<20> out{};
        cumat4 m;
        cumat4f mf;
        for (int k = 0; k < 16; ++k) {
            m[k] = (k % 5 == 0 ? 4.0 : 0.0) + seed / (k + 1);
            mf[k] = float(m[k]);
        }
        const cumat4 inv = minverse(m);
        const cumat4f invf = minverse(mf);
        const double d = m.det();
        const float fd = mf.det();
        out.put(d, testkit::determinant_terms<4>(m.m));
        out.put(fd, testkit::determinant_terms<4>(mf.m));
        for (int k = 0; k < 16; ++k) {
            out.put(inv[k], inverse_terms<4>(m.m, d, inv[k], k));
            out.put(invf[k], inverse_terms<4>(mf.m, fd, invf[k], k));
        }
        out.put(cuvect4_norm(cuvect4(seed, 1, 2, 3)));
        out.put(cuvect4f_norm(cuvect4f(float(seed), 1, 2, 3)));
        return out;
    }
};

TEST(Vect4Kernel, KernelResultsMatchTheHost)
{
    const std::vector<double> seeds = {0, 0.5, 1.75, -3, 12.5};
    testkit::expect_kernel_matches_host<20>(evaluate_vect4(), seeds, 256);
}

}  // namespace
