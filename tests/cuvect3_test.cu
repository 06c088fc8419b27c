// Three-dimensional vectors, matrices, raw routines, Hodge dual, rotations and self-checks, in
// both precisions, on the host and through a kernel.
#include "device_eval.h"
#include "vect_api.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
using testkit::same_bits;

static_assert(sizeof(cuvect3) == 24 && sizeof(cumat3) == 72, "double 3D types hold exactly their elements");
static_assert(sizeof(cuvect3f) == 12 && sizeof(cumat3f) == 36, "float 3D types hold exactly their elements");

// The precision-named free functions behind one name each, so a test runs on both precisions.
template <typename S>
using api = testkit::vect_api<3, S>;

template <typename S>
void expect_matrix_bits(const S* want, const S* got, const std::string& what)
{
    for (int k = 0; k < 9; ++k) testkit::expect_bits(want[k], got[k], 0, what + " position " + std::to_string(k));
}

template <typename S>
class Vect3 : public ::testing::Test {
};
using precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Vect3, precisions);

TYPED_TEST(Vect3, ConstructorRowOrderAgainstColumnMajorStorage)
{
    using S = TypeParam;
    using M = typename api<S>::M;
    const M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const S want[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    expect_matrix_bits(want, m.data(), "data()");
    EXPECT_EQ(m(0, 1), S(2));
    EXPECT_EQ(m[1], S(4));
    expect_matrix_bits(M(1, 4, 7, 2, 5, 8, 3, 6, 9).data(), m.transpose().data(), "transpose");
    M z;
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same_bits(z[k], S(0)));
}

TYPED_TEST(Vect3, OutOfRangeIndicesSelectTheFirstElement)
{
    using S = TypeParam;
    typename api<S>::V v(1, 2, 3);
    for (int k : {3, -1, 7, 1000}) EXPECT_EQ(&v[k], &v.x) << k;
    v[5] = 7;
    EXPECT_EQ(v.x, S(7));
    EXPECT_EQ(v[2], S(3));
    typename api<S>::M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const auto& cm = m;
    for (int k : {9, -1, 12}) {
        EXPECT_EQ(&m[k], &m[0]);
        EXPECT_EQ(&cm[k], &m[0]);
    }
    const int pairs[][2] = {{3, 0}, {0, 3}, {-1, 2}, {2, 5}, {2, -7}};
    for (const auto& p : pairs) {
        EXPECT_EQ(&m(p[0], p[1]), &m[0]);
        EXPECT_EQ(&m.at(p[0], p[1]), &m[0]);
        EXPECT_EQ(&cm.at(p[0], p[1]), &m[0]);
    }
    EXPECT_EQ(&m(2, 1), &m[5]);
}

TYPED_TEST(Vect3, InverseKeepsNegativeZerosAndGivesInfinityWhenSingular)
{
    using S = TypeParam;
    using M = typename api<S>::M;
    const S nz = -S(0);
    const M id_inv = api<S>::eye().inverse();
    const S want_id[9] = {1, nz, 0, nz, 1, nz, 0, nz, 1};
    expect_matrix_bits(want_id, id_inv.data(), "inverse of I");
    const M diag_inv = M(2, 0, 0, 0, 4, 0, 0, 0, 5).inverse();
    const S want_diag[9] = {S(0.5), nz, 0, nz, S(0.25), nz, 0, nz, S(0.2)};
    expect_matrix_bits(want_diag, diag_inv.data(), "inverse of diag(2,4,5)");
    const M singular(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(singular.det(), S(0));
    for (const M& m : {singular.inverse(), M().inverse(), M(1, 0, 0, 0, 1, 0, 0, 0, 0).inverse()}) {
        for (int k = 0; k < 9; ++k) EXPECT_TRUE(same_bits(m[k], std::numeric_limits<S>::infinity()));
    }
    // A NaN determinant is not zero: the adjugate is divided by it.
    M with_nan = api<S>::eye();
    with_nan[4] = std::numeric_limits<S>::quiet_NaN();
    EXPECT_TRUE(std::isnan(with_nan.inverse()[0]));
}

TYPED_TEST(Vect3, RawInverseFollowsIeeeDivision)
{
    using S = TypeParam;
    S zeros[9] = {};
    mat3f_inverse(zeros);
    for (S v : zeros) EXPECT_TRUE(std::isnan(v));
    S diag110[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    mat3f_inverse(diag110);
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(std::isnan(diag110[k])) << k;
    EXPECT_TRUE(same_bits(diag110[8], std::numeric_limits<S>::infinity()));
    typename api<S>::M d(2, 0, 0, 0, 4, 0, 0, 0, 5);
    mat3f_inverse(d.data());
    EXPECT_EQ(d(0, 0), S(0.5));
    EXPECT_EQ(d(1, 1), S(0.25));
    EXPECT_EQ(d(2, 2), S(0.2));
}

TYPED_TEST(Vect3, ProductsAndInPlaceSquaring)
{
    using S = TypeParam;
    using M = typename api<S>::M;
    using V = typename api<S>::V;
    const M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const V col0 = m * V(1, 0, 0);
    EXPECT_EQ(col0.x, S(1));
    EXPECT_EQ(col0.y, S(4));
    EXPECT_EQ(col0.z, S(7));
    M sq = m;
    sq *= sq;
    expect_matrix_bits((m * m).data(), sq.data(), "m *= m");
    EXPECT_EQ(sq(0, 0), S(30));
    EXPECT_EQ(sq(2, 2), S(150));

    S raw[9];
    mat3f_copy(raw, m.data());
    S separate[9];
    mat3f_mult(raw, raw, separate);
    mat3f_mult(raw, raw, raw);
    expect_matrix_bits(separate, raw, "mat3f_mult(m, m, m)");
    expect_matrix_bits(sq.data(), raw, "raw square vs member square");
    const V col1 = mat3f_mult(m.data(), V(0, 1, 0));
    EXPECT_EQ(col1.x, S(2));
    EXPECT_EQ(col1.y, S(5));
    EXPECT_EQ(col1.z, S(8));

    S t[9];
    mat3f_copy(t, m.data());
    mat3f_transpose(t);
    expect_matrix_bits(m.transpose().data(), t, "mat3f_transpose");
    mat3f_transpose(t);
    expect_matrix_bits(m.data(), t, "transpose twice");
    S untouched[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    mat3f_copy(untouched, static_cast<const S*>(nullptr));
    mat3f_copy(static_cast<S*>(nullptr), m.data());
    for (S v : untouched) EXPECT_EQ(v, S(9));
    EXPECT_EQ(mat3f_det(m.data()), S(0));
    EXPECT_EQ(mat3f_det(M(2, 0, 0, 0, 4, 0, 0, 0, 5).data()), S(40));
}

TYPED_TEST(Vect3, ScalarArithmeticAndNegation)
{
    using S = TypeParam;
    using M = typename api<S>::M;
    using V = typename api<S>::V;
    const M minus_zero = -M();
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same_bits(minus_zero[k], -S(0)));
    V v(1, 2, 3);
    const V sum = v + V(1, 1, 1);
    EXPECT_EQ(v.x, S(1)) << "operands are unchanged";
    EXPECT_EQ(sum.z, S(4));
    v += V(1, 1, 1);
    v -= V(0, 0, 1);
    v *= S(2);
    v /= S(4);
    EXPECT_EQ(v.x, S(1));
    EXPECT_EQ(v.y, S(1.5));
    EXPECT_EQ(v.z, S(1.5));
    const V inf_v = V(1, -1, 0) / S(0);
    EXPECT_EQ(inf_v.x, std::numeric_limits<S>::infinity());
    EXPECT_EQ(inf_v.y, -std::numeric_limits<S>::infinity());
    EXPECT_TRUE(std::isnan(inf_v.z));
    M m = api<S>::eye();
    m += api<S>::eye();
    m *= S(3);
    m -= api<S>::eye();
    m /= S(5);
    EXPECT_EQ(m(0, 0), S(1));
    EXPECT_EQ((m * S(2))(1, 1), S(2));
    EXPECT_EQ((m / S(2))(2, 2), S(0.5));
    EXPECT_EQ((m - api<S>::eye())(0, 0), S(0));
}

TYPED_TEST(Vect3, VectorFunctionsAndTheirZeroCases)
{
    using S = TypeParam;
    using A = api<S>;
    using V = typename A::V;
    const S n = std::numeric_limits<S>::quiet_NaN();
    auto expect_v = [](const V& want, const V& got, const char* what) {
        for (int k = 0; k < 3; ++k)
            testkit::expect_bits(want[k], got[k], 0, std::string(what) + " " + std::to_string(k));
    };
    expect_v(V(0, 0, 1), A::cross(V(1, 0, 0), V(0, 1, 0)), "cross x y");
    expect_v(V(-1, 1, 1), A::cross(V(1, 0, 1), V(0, 1, -1)), "cross");
    expect_v(V(S(0.6), 0, S(0.8)), A::normalize(V(3, 0, 4)), "normalize");
    expect_v(V(), A::normalize(V()), "normalize zero");
    expect_v(V(), A::normalize(V(n, 1, 1)), "normalize NaN");
    expect_v(V(0, 0, 4), A::proj(V(2, 3, 4), V(0, 0, 5)), "proj");
    expect_v(V(), A::proj(V(2, 3, 4), V()), "proj onto zero");
    EXPECT_EQ(A::norm(V(3, 4, 0)), S(5));
    EXPECT_EQ(A::dot(V(1, 2, 3), V(4, 5, 6)), S(32));
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same_bits(A::zeros()[k], S(0)));
}

TYPED_TEST(Vect3, HodgeDualRoundTrip)
{
    using S = TypeParam;
    using A = api<S>;
    using V = typename A::V;
    using M = typename A::M;
    const M h = hodge_dual(V(1, 2, 3));
    const S want[9] = {0, -3, 2, 3, 0, -1, -2, 1, 0};
    expect_matrix_bits(want, h.data(), "hodge_dual(1,2,3)");
    S raw[9];
    mat3f_hodgedual(V(1, 2, 3), raw);
    expect_matrix_bits(want, raw, "mat3f_hodgedual");
    const V back = hodge_dual(M(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(back.x, S(-1));
    EXPECT_EQ(back.y, S(2));
    EXPECT_EQ(back.z, S(-1));
    const V v(S(0.25), S(-7.5), S(1e3));
    const V round = hodge_dual(hodge_dual(v));
    V raw_round;
    mat3f_hodgedual(hodge_dual(v).data(), raw_round);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(round[k], v[k]);
        EXPECT_EQ(raw_round[k], v[k]);
    }
    // H w equals w x v.
    const V w(2, -1, 5);
    const V hw = hodge_dual(v) * w;
    const V c = A::cross(w, v);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hw[k], c[k], 1e-3);
}

TYPED_TEST(Vect3, RotationTurnsByMinusTheAngle)
{
    using S = TypeParam;
    using A = api<S>;
    using V = typename A::V;
    using M = typename A::M;
    const S half_pi = S(1.5707963267948966);
    const M r = rotmat_from_axisangle(V(0, 0, 2), half_pi);
    const V turned = r * V(1, 0, 0);
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, -1, 1e-6);
    EXPECT_NEAR(turned.z, 0, 1e-6);
    V axis(0, 0, 2);
    S raw[9];
    mat3f_rot_from_axisangle(axis, half_pi, raw);
    EXPECT_EQ(axis.z, S(2)) << "the caller's axis is not normalised";
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(raw[k], r[k], 1e-6);
    const V general_axis(1, -2, S(0.5));
    const M g = rotmat_from_axisangle(general_axis, S(0.7));
    mat3f_rot_from_axisangle(general_axis, S(0.7), raw);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(raw[k], g[k], 1e-6);
    const M eye = A::eye();
    for (const M& m : {rotmat_from_axisangle(V(), S(1.3)), rotmat_from_axisangle(general_axis, S(0))}) {
        expect_matrix_bits(eye.data(), m.data(), "identity rotation");
    }
    mat3f_rot_from_axisangle(V(), S(1.3), raw);
    expect_matrix_bits(eye.data(), raw, "raw identity rotation");
}

TEST(Vect3Float, PointerConstructorReadsColumnMajorAndSquaresOverflow)
{
    const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const cumat3f from_array(p);
    const cumat3f from_elements(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(from_array(0, 1), 4.0f);
    EXPECT_EQ(from_array(1, 0), 2.0f);
    EXPECT_EQ(from_elements(0, 1), 2.0f);
    EXPECT_EQ(from_elements(1, 0), 4.0f);
    EXPECT_EQ(cuvect3f_norm(cuvect3f(1e20f, 0, 0)), std::numeric_limits<float>::infinity());
    const cuvect3f n = cuvect3f_normalize(cuvect3f(1e20f, 0, 0));
    EXPECT_EQ(n.x, 0.0f);
    static_assert(!std::is_constructible<cumat3, const double*>::value, "only the float matrix takes a pointer");
}

// Every operation of one precision, so host and kernel results can be compared; each value is put
// with the size of the terms it cancels from, where it is a sum of products.
template <typename S>
struct evaluate_vect3 {
    __host__ __device__ testkit::results<64> operator()(const S& seed) const
    {
        using testkit::inverse_terms;
        using testkit::matrix_sizes;
        using testkit::vector_sizes;
        using A = api<S>;
        using V = typename A::V;
        using M = typename A::M;
        testkit::results<64> out{};
        const V a(seed, S(2) - seed, S(0.5) * seed);
        const V b(S(1) / (seed + S(3)), seed * seed, S(-1.25));
        const M m(seed, 2, 3, S(-1), seed + S(4), 6, 7, 8, S(1) / (seed + S(1)));
        const V sa = vector_sizes<3>(a);
        const V sb = vector_sizes<3>(b);
        out.put(A::dot(a, b), A::dot(sa, sb));
        out.put(A::norm(a));
        const V c = A::cross(a, b);
        const V u = A::normalize(a);
        const V p = A::proj(a, b);
        const S along = A::dot(sa, vector_sizes<3>(A::normalize(b)));
        for (int i = 0; i < 3; ++i) {
            out.put(c[i], sa[(i + 1) % 3] * sb[(i + 2) % 3] + sa[(i + 2) % 3] * sb[(i + 1) % 3]);
            out.put(u[i]);
            out.put(p[i], testkit::size_of(A::normalize(b)[i]) * along);
        }
        const S d = m.det();
        const S raw_d = mat3f_det(m.data());
        out.put(d, testkit::determinant_terms<3>(m.data()));
        out.put(raw_d, testkit::determinant_terms<3>(m.data()));
        const M inv = m.inverse();
        const M rot = rotmat_from_axisangle(a, seed);
        // R = H s - H2 c + (H2 + I) with H the Hodge dual of the unit axis and H2 = H H.
        const M h_sizes = matrix_sizes(hodge_dual(A::normalize(a)));
        const M h2_sizes = h_sizes * h_sizes;
        const S s_size = testkit::size_of(S(::sin(double(seed))));
        const S c_size = testkit::size_of(S(::cos(double(seed))));
        S raw[9];
        mat3f_copy(raw, m.data());
        mat3f_inverse(raw);
        for (int i = 0; i < 9; ++i) {
            const S identity = (i % 4 == 0) ? S(1) : S(0);
            out.put(inv[i], inverse_terms<3>(m.data(), d, inv[i], i));
            out.put(rot[i], h_sizes[i] * s_size + (S(1) + c_size) * h2_sizes[i] + identity);
            out.put(raw[i], inverse_terms<3>(m.data(), raw_d, raw[i], i));
        }
        const V mv = m * a;
        const V mv_terms = matrix_sizes(m) * sa;
        for (int i = 0; i < 3; ++i) out.put(mv[i], mv_terms[i]);
        return out;
    }
};

TYPED_TEST(Vect3, KernelResultsMatchTheHost)
{
    using S = TypeParam;
    const std::vector<S> seeds = {S(0), S(0.5), S(1.75), S(-3), S(12.5), S(-0.125), S(100)};
    testkit::expect_kernel_matches_host<64>(evaluate_vect3<S>(), seeds, 64);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const char* const fixed_selfcheck_lines[] = {
    "a[0] = 1.000, b[0] = 0.000, c[0] = 1.000",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000",
    "a[0] = 1.000, b[0] = 0.000, c[0] = 0.500",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 0.500",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000",
    "a[0] = 1.000, b[0] = 0.000, c[0] = -1.000",
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000",
    "a[2] = 1.000, b[2] = -1.000, c[2] = 1.000",
    "c dot a = 0.000, c dot b = 0.000",
    "norm(a)=1.414, norm(b)=1.414, norm(c)=1.732",
    "a[0] = 0.707, b[0] = 0.000, c[0] = -0.577",
    "a[1] = 0.000, b[1] = 0.707, c[1] = 0.577",
    "a[2] = 0.707, b[2] = -0.707, c[2] = 0.577",
    "c dot a = 0.000, c dot b = 0.000",
    "norm(a)=1.000, norm(b)=1.000, norm(c)=1.000",
};

TEST(Vect3SelfCheck, BothPrecisionsPrintTheSameFortySevenLines)
{
    for (void (*routine)() : {test_cudavect_logic1, test_cudavectf_logic1}) {
        const auto lines = lines_of(testkit::captured_stdout(routine));
        ASSERT_EQ(lines.size(), 47u);
        EXPECT_EQ(lines[0], "3 dim vector and matrix functional tests on host side");
        EXPECT_EQ(lines[1].rfind("ma[0,0] = ", 0), 0u);
        EXPECT_EQ(lines[10].rfind("mb[0,0] = ", 0), 0u);
        EXPECT_EQ(lines[19].rfind("mc[0,0] = ", 0), 0u);
        EXPECT_EQ(lines[19], "mc[0,0] = 1.000");
        EXPECT_EQ(lines[28].rfind("a[0] = 1.000, b[0] = ", 0), 0u);
        for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(lines[31 + k], fixed_selfcheck_lines[k]) << "line " << 31 + k;
    }
}

}  // namespace
