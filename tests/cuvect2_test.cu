// Two-dimensional vectors, matrices and raw routines in both precisions, host and kernel.
#include "device_eval.h"
#include "vect_api.h"
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
using testkit::same_bits;

static_assert(sizeof(cuvect2) == 16 && sizeof(cumat2) == 32, "double 2D types hold exactly their elements");
static_assert(sizeof(cuvect2f) == 8 && sizeof(cumat2f) == 16, "float 2D types hold exactly their elements");

const double dinf = std::numeric_limits<double>::infinity();

cumat2 cumat2_rows(double a00, double a01, double a10, double a11)
{
    cumat2 m;
    m(0, 0) = a00;
    m(0, 1) = a01;
    m(1, 0) = a10;
    m(1, 1) = a11;
    return m;
}

template <typename S>
void expect_four(const S (&want)[4], const S* got, const std::string& what)
{
    for (int k = 0; k < 4; ++k) testkit::expect_bits(want[k], got[k], 0, what + " position " + std::to_string(k));
}

TEST(Vect2, IndexRules)
{
    cuvect2 v(5, 6);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 6);
    for (int k : {2, 7, -1}) EXPECT_EQ(&v[k], &v.x);
    v[2] = 9;
    EXPECT_EQ(v.x, 9);
    cuvect2f f(5, 6);
    for (int k : {2, 7, -1}) EXPECT_EQ(&f[k], &f.x);

    cumat2 m = cumat2_rows(1, 2, 3, 4);
    EXPECT_EQ(m[1], 3);
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(&m.at(1, 1), &m[3]);
    for (int k : {4, -1, 100}) EXPECT_EQ(&m[k], &m[0]) << "out-of-range cumat2 index selects position 0";
    EXPECT_EQ(&m(2, 0), &m[0]);
    EXPECT_EQ(&m.at(0, -1), &m[0]);
    // A const matrix reads through the same rules.
    const cumat2& cm = m;
    EXPECT_EQ(cm[1] + cm(0, 1) + cm.at(1, 1), 3 + 2 + 4);
    for (int k : {4, -1}) EXPECT_EQ(&cm[k], &m[0]);
    EXPECT_EQ(&cm(2, 0), &m[0]);
    EXPECT_EQ(&cm.at(1, 5), &m[0]);
    EXPECT_EQ(&cm.at(1, 0), &m[1]);

    cumat2f g(1, 2, 3, 4);
    const cumat2f& cg = g;
    for (int k : {5, -1}) {
        EXPECT_EQ(&g[k], &g[0]);
        EXPECT_EQ(&cg[k], &g[0]);
    }
    const int pairs[][2] = {{2, 0}, {0, 2}, {1, -1}, {5, 5}};
    for (const auto& p : pairs) {
        EXPECT_EQ(&g(p[0], p[1]), &g[0]);
        EXPECT_EQ(&cg.at(p[0], p[1]), &g[0]);
    }
}

TEST(Vect2, FloatMatrixConstructorsAndData)
{
    const cumat2f rows(1, 2, 3, 4);
    const float want_rows[4] = {1, 3, 2, 4};
    expect_four(want_rows, rows.data(), "row-order constructor");
    const float p[4] = {1, 2, 3, 4};
    const cumat2f cols(p);
    EXPECT_EQ(cols(0, 1), 3.0f);
    EXPECT_EQ(cols(1, 0), 2.0f);
}

TEST(Vect2, DeterminantAndInverse)
{
    EXPECT_EQ(cumat2_rows(1, 3, 2, 4).det(), -2);
    const cuvect2 mapped = cumat2_rows(1, 3, 2, 4) * cuvect2(1, 1);
    EXPECT_EQ(mapped.x, 4);
    EXPECT_EQ(mapped.y, 6);
    const cumat2 inv = cumat2_rows(2, 3, 5, 7).inverse();
    const double want_inv[4] = {-7, 5, 3, -2};
    expect_four(want_inv, inv.m, "inverse");
    const double infs[4] = {dinf, dinf, dinf, dinf};
    expect_four(infs, cumat2_rows(1, 2, 2, 4).inverse().m, "singular inverse");
    expect_four(infs, cumat2().inverse().m, "zero inverse");
    EXPECT_TRUE(same_bits(cumat2().det(), 0.0)) << "det is never -0";
    EXPECT_TRUE(same_bits(cumat2_rows(-0.0, 0, 0, 1).det(), 0.0));
    EXPECT_TRUE(same_bits(cumat2f(-0.0f, 0, 0, 1).det(), 0.0f));

    const cumat2f finv = cumat2f(2, 3, 5, 7).inverse();
    const float want_finv[4] = {-7, 5, 3, -2};
    expect_four(want_finv, finv.data(), "float inverse");
    const float finfs[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    expect_four(finfs, cumat2f(1, 2, 2, 4).inverse().data(), "float singular inverse");
    EXPECT_EQ(cumat2f(1, 2, 3, 4).transpose()(0, 1), 3.0f);
    EXPECT_EQ(cumat2_rows(1, 2, 3, 4).transpose()(0, 1), 3);
}

TEST(Vect2, RawRoutinesInBothPrecisions)
{
    double a[4] = {2, 3, 5, 7};
    mat2_inverse(a);
    const double want_a[4] = {-7, 3, 5, -2};
    expect_four(want_a, a, "mat2_inverse");
    double s[4] = {1, 2, 2, 4};
    mat2_inverse(s);
    const double want_s[4] = {dinf, -dinf, -dinf, dinf};
    expect_four(want_s, s, "singular mat2_inverse");
    double z[4] = {0, 0, 0, 0};
    mat2_inverse(z);
    for (double v : z) EXPECT_TRUE(std::isnan(v));
    float fa[4] = {2, 3, 5, 7};
    mat2f_inverse(fa);
    const float want_fa[4] = {-7, 3, 5, -2};
    expect_four(want_fa, fa, "mat2f_inverse");

    const double want_prod[4] = {19, 22, 43, 50};
    for (int alias = 0; alias < 3; ++alias) {
        double x[4] = {1, 2, 3, 4};
        double y[4] = {5, 6, 7, 8};
        double o[4] = {};
        double* out = alias == 0 ? o : (alias == 1 ? x : y);
        mat2_mult(x, y, out);
        expect_four(want_prod, out, "mat2_mult alias " + std::to_string(alias));
        float fx[4] = {1, 2, 3, 4};
        float fy[4] = {5, 6, 7, 8};
        float fo[4] = {};
        float* fout = alias == 0 ? fo : (alias == 1 ? fx : fy);
        mat2f_mult(fx, fy, fout);
        const float want_fprod[4] = {19, 22, 43, 50};
        expect_four(want_fprod, fout, "mat2f_mult alias " + std::to_string(alias));
    }
    double keep[4] = {9, 9, 9, 9};
    double x[4] = {1, 2, 3, 4};
    mat2_mult(nullptr, x, keep);
    mat2_mult(x, nullptr, keep);
    mat2_mult(x, x, nullptr);
    mat2_copy(keep, nullptr);
    mat2_copy(nullptr, x);
    mat2_transpose(nullptr);
    mat2_inverse(nullptr);
    mat2_rot_from_angle(1.0, nullptr);
    mat2f_inverse(nullptr);
    mat2f_rot_from_angle(1.0f, nullptr);
    mat2f_copy(nullptr, nullptr);
    for (double v : keep) EXPECT_EQ(v, 9);

    const cuvect2 rv = mat2_mult(x, cuvect2(1, 1));
    EXPECT_EQ(rv.x, 3);
    EXPECT_EQ(rv.y, 7);
    cumat2 same;
    mat2_copy(same.m, x);
    const cuvect2 mv = same * cuvect2(1, 1);
    EXPECT_EQ(mv.x, 4);
    EXPECT_EQ(mv.y, 6);
    mat2_transpose(x);
    EXPECT_EQ(x[1], 3);
    EXPECT_EQ(x[2], 2);
}

TEST(Vect2, RotationSenseOfRawArrayAndMatrix)
{
    double r[4];
    mat2_rot_from_angle(0, r);
    const double want0[4] = {1, 0, -0.0, 1};
    expect_four(want0, r, "rotation by 0");
    const float want0f[4] = {1, 0, -0.0f, 1};
    expect_four(want0f, cumat2f_rot_from_angle(0).data(), "cumat2f rotation by 0");
    float rf[4];
    mat2f_rot_from_angle(0, rf);
    expect_four(want0f, rf, "mat2f rotation by 0");

    mat2_rot_from_angle(1.5707963267948966, r);
    const cuvect2 clockwise = mat2_mult(r, cuvect2(1, 0));
    EXPECT_NEAR(clockwise.x, 0, 1e-15);
    EXPECT_NEAR(clockwise.y, -1, 1e-15);
    cumat2 held;
    mat2_copy(held.m, r);
    const cuvect2 counter = held * cuvect2(1, 0);
    EXPECT_NEAR(counter.x, 0, 1e-15);
    EXPECT_NEAR(counter.y, 1, 1e-15);
    const cuvect2f fc = cumat2f_rot_from_angle(1.5707964f) * cuvect2f(1, 0);
    EXPECT_NEAR(fc.x, 0, 1e-6);
    EXPECT_NEAR(fc.y, 1, 1e-6);
    mat2f_rot_from_angle(1.5707964f, rf);
    const cuvect2f fcw = mat2f_mult(rf, cuvect2f(1, 0));
    EXPECT_NEAR(fcw.y, -1, 1e-6);
}

TEST(Vect2, VectorFunctionsAndCompoundAssignments)
{
    const double n = std::numeric_limits<double>::quiet_NaN();
    struct normalize_case {
        cuvect2 in, want;
    };
    const normalize_case cases[] = {{{3, 4}, {0.6, 0.8}}, {{0, 0}, {0, 0}}, {{n, 1}, {0, 0}}, {{1e200, 0}, {0, 0}}};
    for (const auto& c : cases) {
        const cuvect2 got = cuvect2_normalize(c.in);
        EXPECT_TRUE(same_bits(got.x, c.want.x) && same_bits(got.y, c.want.y)) << c.in.x;
        const cuvect2f gotf = cuvect2f_normalize(cuvect2f(float(c.in.x), float(c.in.y)));
        if (c.in.x != 1e200) {
            EXPECT_TRUE(same_bits(gotf.x, float(c.want.x)) && same_bits(gotf.y, float(c.want.y)));
        }
    }
    EXPECT_EQ(cuvect2_proj(cuvect2(1, 2), cuvect2(3, 0)).x, 1);
    EXPECT_EQ(cuvect2_proj(cuvect2(1, 2), cuvect2(0, 0)).y, 0);
    EXPECT_EQ(cuvect2f_proj(cuvect2f(1, 2), cuvect2f(3, 0)).x, 1.0f);
    EXPECT_EQ(cuvect2_cross(cuvect2(1, 0), cuvect2(0, 1)), 1);
    EXPECT_EQ(cuvect2_cross(cuvect2(0, 1), cuvect2(1, 0)), -1);
    EXPECT_EQ(cuvect2f_cross(cuvect2f(0, 1), cuvect2f(1, 0)), -1.0f);
    EXPECT_EQ(cuvect2_dot(cuvect2(1, 2), cuvect2(3, 4)), 11);
    EXPECT_EQ(cuvect2f_norm(cuvect2f(3, 4)), 5.0f);
    const cuvect2 neg = -cuvect2(0, -0.0);
    EXPECT_TRUE(same_bits(neg.x, -0.0) && same_bits(neg.y, 0.0));
    const cumat2 mneg = -cumat2();
    for (double v : mneg.m) EXPECT_TRUE(same_bits(v, -0.0));

    cuvect2f v(1, 2);
    cuvect2f& same = (v += v);
    EXPECT_EQ(&same, &v);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 4.0f);
    v -= cuvect2f(1, 1);
    v *= 2;
    EXPECT_EQ(v.y, 6.0f);
    v /= 0;
    EXPECT_EQ(v.x, std::numeric_limits<float>::infinity());
    cumat2f m(1, 2, 3, 4);
    m *= m;
    const float want_sq[4] = {7, 15, 10, 22};
    expect_four(want_sq, m.data(), "m *= m");
    m += cumat2f(1, 1, 1, 1);
    m -= cumat2f(1, 1, 1, 1);
    m *= 2.0f;
    m /= 2.0f;
    expect_four(want_sq, m.data(), "compound round trip");
    expect_four(want_sq, ((m * 2.0f) / 2.0f + cumat2f() - cumat2f()).data(), "two-operand forms");
    const float want_neg[4] = {-7, -15, -10, -22};
    expect_four(want_neg, (-m).data(), "float negation");
    cumat2 dm = cumat2_rows(1, 2, 3, 4) * cumat2_rows(1, 2, 3, 4);
    EXPECT_EQ(dm(1, 1), 22);
    EXPECT_EQ(((cumat2_rows(1, 2, 3, 4) + cumat2_rows(1, 1, 1, 1)) * 2.0 / 2.0 - cumat2_rows(1, 1, 1, 1))(1, 0), 3);
}

// Each value is put with the size of the terms it cancels from, where it is a sum of products.
struct evaluate_vect2 {
    __host__ __device__ testkit::results<12> operator()(const double& seed) const
    {
        using testkit::inverse_terms;
        using testkit::matrix_sizes;
        using testkit::vector_sizes;
        testkit::results<12> out{};
        cumat2 m;
        m[0] = seed;
        m[1] = 2 - seed;
        m[2] = 1 / (seed + 3);
        m[3] = seed * seed;
        cuvect2 v(seed, 0.25 - seed);
        const double d = m.det();
        out.put(d, testkit::determinant_terms<2>(m.m));
        const cumat2 inv = m.inverse();
        const cuvect2 mv = m * v;
        const cuvect2 mv_terms = matrix_sizes(m) * vector_sizes<2>(v);
        const cuvect2 nv = cuvect2_normalize(v);
        double raw[4];
        mat2_rot_from_angle(seed, raw);
        out.put(inv.m[0], inverse_terms<2>(m.m, d, inv.m[0], 0));
        out.put(inv.m[3], inverse_terms<2>(m.m, d, inv.m[3], 3));
        out.put(mv.x, mv_terms.x);
        out.put(mv.y, mv_terms.y);
        out.put(nv.x);
        out.put(cuvect2_norm(v));
        out.put(raw[0]);
        out.put(raw[1]);
        const float fs = float(seed);
        const cumat2f fm(fs, 2 - fs, 1 / (fs + 3), fs * fs);
        const cuvect2f fv(fs, 0.25f - fs);
        const float fd = fm.det();
        const float finv0 = fm.inverse()[0];
        out.put(fd, testkit::determinant_terms<2>(fm.m));
        out.put(finv0, inverse_terms<2>(fm.m, fd, finv0, 0));
        out.put((fm * fv).x, (matrix_sizes(fm) * vector_sizes<2>(fv)).x);
        out.put(cuvect2f_normalize(fv).y);
        out.put(cumat2f_rot_from_angle(fs)[1]);
        return out;
    }
};

TEST(Vect2, KernelResultsMatchTheHost)
{
    const std::vector<double> seeds = {0, 0.5, 1.75, -3, 12.5, 100};
    testkit::expect_kernel_matches_host<12>(evaluate_vect2(), seeds, 16);
}

}  // namespace
