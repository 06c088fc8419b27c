// The value code that evaluates independent products side by side in vector lanes (3x3 and 4x4
// products, the 4x4 cofactors, the cross product; the 3x3 adjugate with them) against the formulas written out one
// scalar operation at a time, bit for bit, over random matrices and over special values (signed zeros, infinities,
// NaNs, subnormals) that show a lane computing anything but its own formula.
#include "device_eval.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
using platform::product;

// The products as written: each rounded on its own (product keeps them unfused).
template <typename S>
void written_product3(const S* a, const S* b, S* out)
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            out[i + 3 * j] =
                (product(a[i], b[3 * j]) + product(a[i + 3], b[1 + 3 * j])) + product(a[i + 6], b[2 + 3 * j]);
        }
    }
}

template <int N, typename S>
void written_product_from_zero(const S* a, const S* b, S* out)
{
    for (int j = 0; j < N; ++j) {
        for (int i = 0; i < N; ++i) {
            S acc = 0;
            for (int k = 0; k < N; ++k) acc = acc + product(a[i + N * k], b[k + N * j]);
            out[i + N * j] = acc;
        }
    }
}

template <typename S>
void written_adjugate_over3(const S* a, S d, S* out)
{
    out[0] = (product(a[4], a[8]) - product(a[7], a[5])) / d;
    out[1] = -(product(a[1], a[8]) - product(a[7], a[2])) / d;
    out[2] = (product(a[1], a[5]) - product(a[4], a[2])) / d;
    out[3] = -(product(a[3], a[8]) - product(a[6], a[5])) / d;
    out[4] = (product(a[0], a[8]) - product(a[6], a[2])) / d;
    out[5] = -(product(a[0], a[5]) - product(a[3], a[2])) / d;
    out[6] = (product(a[3], a[7]) - product(a[6], a[4])) / d;
    out[7] = -(product(a[0], a[7]) - product(a[6], a[1])) / d;
    out[8] = (product(a[0], a[4]) - product(a[3], a[1])) / d;
}

template <typename S>
S p3(S a, S b, S c)
{
    return product(product(a, b), c);
}

// The 4x4 cofactors over det as written, one element per line.
template <typename S>
void written_cofactors_over4(const S* a, S det, S* out)
{
#define M(i, j) a[(i) + 4 * (j)]
#define R(i, j) out[(i) + 4 * (j)]
    // clang-format off
    R(0, 0) = (p3(M(1,2), M(2,3), M(3,1)) - p3(M(1,3), M(2,2), M(3,1)) + p3(M(1,3), M(2,1), M(3,2)) - p3(M(1,1), M(2,3), M(3,2)) - p3(M(1,2), M(2,1), M(3,3)) + p3(M(1,1), M(2,2), M(3,3))) / det;
    R(0, 1) = (p3(M(0,3), M(2,2), M(3,1)) - p3(M(0,2), M(2,3), M(3,1)) - p3(M(0,3), M(2,1), M(3,2)) + p3(M(0,1), M(2,3), M(3,2)) + p3(M(0,2), M(2,1), M(3,3)) - p3(M(0,1), M(2,2), M(3,3))) / det;
    R(0, 2) = (p3(M(0,2), M(1,3), M(3,1)) - p3(M(0,3), M(1,2), M(3,1)) + p3(M(0,3), M(1,1), M(3,2)) - p3(M(0,1), M(1,3), M(3,2)) - p3(M(0,2), M(1,1), M(3,3)) + p3(M(0,1), M(1,2), M(3,3))) / det;
    R(0, 3) = (p3(M(0,3), M(1,2), M(2,1)) - p3(M(0,2), M(1,3), M(2,1)) - p3(M(0,3), M(1,1), M(2,2)) + p3(M(0,1), M(1,3), M(2,2)) + p3(M(0,2), M(1,1), M(2,3)) - p3(M(0,1), M(1,2), M(2,3))) / det;
    R(1, 0) = (p3(M(1,3), M(2,2), M(3,0)) - p3(M(1,2), M(2,3), M(3,0)) - p3(M(1,3), M(2,0), M(3,2)) + p3(M(1,0), M(2,3), M(3,2)) + p3(M(1,2), M(2,0), M(3,3)) - p3(M(1,0), M(2,2), M(3,3))) / det;
    R(1, 1) = (p3(M(0,2), M(2,3), M(3,0)) - p3(M(0,3), M(2,2), M(3,0)) + p3(M(0,3), M(2,0), M(3,2)) - p3(M(0,0), M(2,3), M(3,2)) - p3(M(0,2), M(2,0), M(3,3)) + p3(M(0,0), M(2,2), M(3,3))) / det;
    R(1, 2) = (p3(M(0,3), M(1,2), M(3,0)) - p3(M(0,2), M(1,3), M(3,0)) - p3(M(0,3), M(1,0), M(3,2)) + p3(M(0,0), M(1,3), M(3,2)) + p3(M(0,2), M(1,0), M(3,3)) - p3(M(0,0), M(1,2), M(3,3))) / det;
    R(1, 3) = (p3(M(0,2), M(1,3), M(2,0)) - p3(M(0,3), M(1,2), M(2,0)) + p3(M(0,3), M(1,0), M(2,2)) - p3(M(0,0), M(1,3), M(2,2)) - p3(M(0,2), M(1,0), M(2,3)) + p3(M(0,0), M(1,2), M(2,3))) / det;
    R(2, 0) = (p3(M(1,1), M(2,3), M(3,0)) - p3(M(1,3), M(2,1), M(3,0)) + p3(M(1,3), M(2,0), M(3,1)) - p3(M(1,0), M(2,3), M(3,1)) - p3(M(1,1), M(2,0), M(3,3)) + p3(M(1,0), M(2,1), M(3,3))) / det;
    R(2, 1) = (p3(M(0,3), M(2,1), M(3,0)) - p3(M(0,1), M(2,3), M(3,0)) - p3(M(0,3), M(2,0), M(3,1)) + p3(M(0,0), M(2,3), M(3,1)) + p3(M(0,1), M(2,0), M(3,3)) - p3(M(0,0), M(2,1), M(3,3))) / det;
    R(2, 2) = (p3(M(0,1), M(1,3), M(3,0)) - p3(M(0,3), M(1,1), M(3,0)) + p3(M(0,3), M(1,0), M(3,1)) - p3(M(0,0), M(1,3), M(3,1)) - p3(M(0,1), M(1,0), M(3,3)) + p3(M(0,0), M(1,1), M(3,3))) / det;
    R(2, 3) = (p3(M(0,3), M(1,1), M(2,0)) - p3(M(0,1), M(1,3), M(2,0)) - p3(M(0,3), M(1,0), M(2,1)) + p3(M(0,0), M(1,3), M(2,1)) + p3(M(0,1), M(1,0), M(2,3)) - p3(M(0,0), M(1,1), M(2,3))) / det;
    R(3, 0) = (p3(M(1,2), M(2,1), M(3,0)) - p3(M(1,1), M(2,2), M(3,0)) - p3(M(1,2), M(2,0), M(3,1)) + p3(M(1,0), M(2,2), M(3,1)) + p3(M(1,1), M(2,0), M(3,2)) - p3(M(1,0), M(2,1), M(3,2))) / det;
    R(3, 1) = (p3(M(0,1), M(2,2), M(3,0)) - p3(M(0,2), M(2,1), M(3,0)) + p3(M(0,2), M(2,0), M(3,1)) - p3(M(0,0), M(2,2), M(3,1)) - p3(M(0,1), M(2,0), M(3,2)) + p3(M(0,0), M(2,1), M(3,2))) / det;
    R(3, 2) = (p3(M(0,2), M(1,1), M(3,0)) - p3(M(0,1), M(1,2), M(3,0)) - p3(M(0,2), M(1,0), M(3,1)) + p3(M(0,0), M(1,2), M(3,1)) + p3(M(0,1), M(1,0), M(3,2)) - p3(M(0,0), M(1,1), M(3,2))) / det;
    R(3, 3) = (p3(M(0,1), M(1,2), M(2,0)) - p3(M(0,2), M(1,1), M(2,0)) + p3(M(0,2), M(1,0), M(2,1)) - p3(M(0,0), M(1,2), M(2,1)) - p3(M(0,1), M(1,0), M(2,2)) + p3(M(0,0), M(1,1), M(2,2))) / det;
    // clang-format on
#undef M
#undef R
}

// Bit for bit, except that any NaN equals any NaN: which operand's NaN an x86 operation passes on
// follows the order the compiler gives the operands of a commutative operation, for the scalar
// formulas as for the lanes, and IEEE 754 leaves it open.
template <typename S>
bool same(S a, S b)
{
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Matrices of random values, and of values drawn from the special ones, so that a lane that took
// another lane's operand, or a sign flipped in the wrong lane, shows in some element.
template <typename S>
std::vector<std::vector<S>> matrices(int elements)
{
    const S specials[] = {S(0),
                          -S(0),
                          S(1),
                          -S(1),
                          std::numeric_limits<S>::infinity(),
                          -std::numeric_limits<S>::infinity(),
                          std::numeric_limits<S>::quiet_NaN(),
                          -std::numeric_limits<S>::quiet_NaN(),
                          std::numeric_limits<S>::denorm_min(),
                          std::numeric_limits<S>::max(),
                          S(1e-20),
                          S(3)};
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::uniform_int_distribution<int> pick(0, int(sizeof specials / sizeof specials[0]) - 1);
    std::vector<std::vector<S>> out;
    for (int m = 0; m < 3000; ++m) {
        std::vector<S> v(static_cast<std::size_t>(elements));
        for (S& x : v) x = m % 3 == 2 ? specials[pick(gen)] : S(u(gen));
        if (m % 3 == 1) v[std::size_t(m % elements)] = specials[pick(gen)];
        out.push_back(v);
    }
    return out;
}

template <typename S>
void expect_same(const S* want, const S* got, int count, const std::string& what)
{
    for (int k = 0; k < count; ++k) {
        ASSERT_TRUE(same(want[k], got[k])) << what << " element " << k << ": " << want[k] << " vs " << got[k];
    }
}

template <typename S>
void check_three_by_three()
{
    const auto ms = matrices<S>(9);
    for (std::size_t k = 0; k + 1 < ms.size(); ++k) {
        const S* a = ms[k].data();
        const S* b = ms[k + 1].data();
        S want[9], got[9];
        written_product3(a, b, want);
        detail::multiply(detail::size_tag<3>(), a, b, got);
        expect_same(want, got, 9, "product3 " + std::to_string(k));
        written_product_from_zero<3>(a, b, want);
        detail::product_from_zero<3>(a, b, got);
        expect_same(want, got, 9, "product_from_zero<3> " + std::to_string(k));
        const S d = b[0];
        written_adjugate_over3(a, d, want);
        detail::adjugate_over(detail::size_tag<3>(), a, d, got);
        expect_same(want, got, 9, "adjugate_over3 " + std::to_string(k));
        // The inverse: the adjugate over det(), infinities where det() is a zero of either sign.
        basic_mat3<S> m;
        for (int e = 0; e < 9; ++e) m[e] = a[e];
        const S det = m.det();
        if (det == 0) {
            for (S& w : want) w = std::numeric_limits<S>::infinity();
        } else {
            written_adjugate_over3(a, det, want);
        }
        expect_same(want, m.inverse().m, 9, "inverse3 " + std::to_string(k));
    }
}

template <typename S>
void check_four_by_four()
{
    const auto ms = matrices<S>(16);
    for (std::size_t k = 0; k + 1 < ms.size(); ++k) {
        const S* a = ms[k].data();
        const S* b = ms[k + 1].data();
        S want[16], got[16];
        written_product_from_zero<4>(a, b, want);
        detail::product_from_zero<4>(a, b, got);
        expect_same(want, got, 16, "product_from_zero<4> " + std::to_string(k));
        const S det = detail::determinant(detail::size_tag<4>(), a);
        basic_mat4<S> m;
        for (int e = 0; e < 16; ++e) m[e] = a[e];
        const basic_mat4<S> inv = detail::inverse_of(detail::size_tag<4>(), a);
        if (double(product(det, det)) > 1e-30) {
            written_cofactors_over4(a, det, want);
            expect_same(want, inv.m, 16, "inverse4 " + std::to_string(k));
        } else {
            for (int e = 0; e < 16; ++e) ASSERT_TRUE(same(inv.m[e], S(0))) << "below the threshold: zero matrix";
        }
    }
}

TEST(ValueLanes, ThreeByThreeProductsAndAdjugatesEqualTheWrittenFormulas)
{
    check_three_by_three<double>();
    check_three_by_three<float>();
}

TEST(ValueLanes, FourByFourProductsAndCofactorsEqualTheWrittenFormulas)
{
    check_four_by_four<double>();
    check_four_by_four<float>();
}

template <typename S>
void check_cross()
{
    for (const std::vector<S>& v : matrices<S>(6)) {
        const basic_vect3<S> a(v[0], v[1], v[2]);
        const basic_vect3<S> b(v[3], v[4], v[5]);
        const S want[3] = {product(a.y, b.z) - product(a.z, b.y), product(a.z, b.x) - product(a.x, b.z),
                           product(a.x, b.y) - product(a.y, b.x)};
        const basic_vect3<S> c = detail::cross3(a, b);
        const S got[3] = {c.x, c.y, c.z};
        expect_same(want, got, 3, "cross");
    }
}

TEST(ValueLanes, CrossProductEqualsTheWrittenFormula)
{
    check_cross<double>();
    check_cross<float>();
}

// Aliasing through the lane forms: out may be an operand.
TEST(ValueLanes, OutputsMayBeOperands)
{
    double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    double want[9];
    written_product3(a, a, want);
    detail::multiply(detail::size_tag<3>(), a, a, a);
    expect_same(want, a, 9, "m = m m");
    double b[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    written_adjugate_over3(b, 5.0, want);
    detail::adjugate_over(detail::size_tag<3>(), b, 5.0, b);
    expect_same(want, b, 9, "adjugate in place");
}

}  // namespace
