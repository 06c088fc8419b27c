// The value code is inline, so it is compiled with the caller's flags. This suite is built as a
// caller that lets the compiler fuse (-march=native -ffp-contract=fast, GCC's default contraction
// once the target has FMA) and checks that every family still rounds each product on its own.
//
// Each case computes x x - x x (or the same residual inside a larger formula) for an x whose
// square is inexact: rounded separately the two products cancel to +0, while a fused
// multiply-add leaves the square's rounding error, 2^-60 in double or 2^-26 in float.
#include "device_eval.h"
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_comp64.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
using testkit::same_bits;

// Opaque to the optimiser, so nothing below is folded at compile time.
volatile double opaque_p = 1.0 + 0x1p-30;    // p p = 1 + 2^-29 + 2^-60, rounds to 1 + 2^-29
volatile float opaque_pf = 1.0f + 0x1p-13f;  // p p = 1 + 2^-12 + 2^-26, rounds to 1 + 2^-12

double p() { return opaque_p; }
float pf() { return opaque_pf; }

struct residual_case {
    std::string what;
    std::function<double()> residual;  // +0 when every product was rounded on its own
};

std::vector<residual_case> cases()
{
    return {
        {"cuvect3_dot", [] { return cuvect3_dot(cuvect3(p(), -p(), 0), cuvect3(p(), p(), 0)); }},
        {"cuvect3_cross", [] { return cuvect3_cross(cuvect3(0, p(), p()), cuvect3(0, p(), p())).x; }},
        {"cuvect3f_cross", [] { return double(cuvect3f_cross(cuvect3f(0, pf(), pf()), cuvect3f(0, pf(), pf())).x); }},
        {"cumat3 * cuvect3",
         [] {
             cumat3 m;
             m(0, 0) = p();
             m(0, 1) = -p();
             return (m * cuvect3(p(), p(), 0)).x;
         }},
        {"cumat3::det",
         [] {
             cumat3 m;
             m(0, 0) = m(0, 1) = m(1, 0) = m(1, 1) = p();
             m(2, 2) = p();
             return m.det();
         }},
        {"mat3f_det",
         [] {
             double m[9] = {p(), p(), 0, p(), p(), 0, 0, 0, p()};
             return mat3f_det(m);
         }},
        {"mat3f_mult",
         [] {
             const double a[9] = {p(), 0, 0, -p(), 0, 0, 0, 0, 0};
             const double b[9] = {p(), p(), 0, 0, 0, 0, 0, 0, 0};
             double out[9];
             mat3f_mult(a, b, out);
             return out[0];
         }},
        {"cumat3 * cumat3",
         [] {
             cumat3 a;
             cumat3 b;
             a(0, 0) = p();
             a(0, 1) = -p();
             b(0, 0) = p();
             b(1, 0) = p();
             return (a * b)(0, 0);
         }},
        {"cumat3::inverse (a cofactor of p p - p p over -p)",
         [] {
             const cumat3 m(p(), p(), 1, p(), p(), 0, 1, 0, 1);
             return m.inverse()(2, 2) + 0.0;  // -0 when rounded separately
         }},
        {"cumat4 * cumat4",
         [] {
             cumat4 a;
             cumat4 b;
             a(0, 0) = p();
             a(0, 1) = -p();
             b(0, 0) = p();
             b(1, 0) = p();
             return (a * b)(0, 0);
         }},
        {"cuvect3 * s + w (the caller's sum)",
         [] { return (cuvect3(p(), 0, 0) * p() + cuvect3(-(1.0 + 0x1p-29), 0, 0)).x; }},
        {"cuvect2_cross", [] { return cuvect2_cross(cuvect2(p(), p()), cuvect2(p(), p())); }},
        {"cuvect2f_dot", [] { return double(cuvect2f_dot(cuvect2f(pf(), -pf()), cuvect2f(pf(), pf()))); }},
        {"mat2_mult",
         [] {
             double a[4] = {p(), -p(), 0, 0};
             double b[4] = {p(), 0, p(), 0};
             double out[4];
             mat2_mult(a, b, out);
             return out[0];
         }},
        {"cuvect4_dot", [] { return cuvect4_dot(cuvect4(p(), -p(), 0, 0), cuvect4(p(), p(), 0, 0)); }},
        {"cumat4::det",
         [] {
             cumat4 m;
             m(0, 0) = m(0, 1) = m(1, 0) = m(1, 1) = p();
             m(2, 2) = m(3, 3) = p();
             return m.det();
         }},
        {"cumat4f * cuvect4f",
         [] {
             cumat4f m;
             m(0, 0) = pf();
             m(0, 1) = -pf();
             return double((m * cuvect4f(pf(), pf(), 0, 0)).x);
         }},
        {"cucomp128 multiply", [] { return (cmp::dtocomp(p(), p()) * cmp::dtocomp(p(), p())).re; }},
        {"cucomp128 divide", [] { return (cmp::dtocomp(p(), p()) / cmp::dtocomp(p(), p())).im; }},
        {"cucomp64 multiply", [] { return double((cmp::dtocomp64(pf(), pf()) * cmp::dtocomp64(pf(), pf())).re); }},
    };
}

// The same residual written plainly in this file: nonzero exactly when this build fuses.
bool this_build_fuses()
{
    const double x = p();
    return x * x - (1.0 + 0x1p-29) != 0;
}

TEST(Contraction, EveryProductIsRoundedOnItsOwnUnderTheCallersFusingFlags)
{
    if (!this_build_fuses()) GTEST_SKIP() << "this compiler or machine does not fuse, so nothing is shown";
    for (const residual_case& c : cases()) EXPECT_TRUE(same_bits(c.residual(), 0.0)) << c.what << ": " << c.residual();
}

}  // namespace
