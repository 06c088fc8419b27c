// Complex numbers in both precisions: arithmetic, comparisons, predicates, elementary functions,
// name lookup beside the standard library, self-checks; host and kernel.
#include "device_eval.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_comp64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using testkit::same_bits;
using zudediv::cmp::cucomp128;
using zudediv::cmp::cucomp64;
using zudediv::cmp::dtocomp;
using zudediv::cmp::dtocomp64;

static_assert(sizeof(cucomp128) == 16 && sizeof(cucomp64) == 8, "complex types hold exactly their parts");
static_assert(std::is_trivially_copyable<cucomp128>::value, "plain values: copies are memberwise");

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const float finf = std::numeric_limits<float>::infinity();

void expect_parts(const cucomp128& z, double re, double im, const std::string& what)
{
    testkit::expect_bits(re, z.re, 0, what + " re");
    testkit::expect_bits(im, z.im, 0, what + " im");
}

TEST(Complex128, DivisionByZeroAndNanDivisors)
{
    struct division_case {
        cucomp128 a, b;
        double re, im;
    };
    const division_case cases[] = {
        {dtocomp(1, 1), dtocomp(0, 0), inf, inf},   {dtocomp(0, 0), dtocomp(0, 0), inf, inf},
        {dtocomp(1, 1), dtocomp(nan, 0), inf, inf}, {dtocomp(1, 1), dtocomp(1e-200, 0), inf, inf},
        {dtocomp(1, 1), dtocomp(1, -1), 0, 1},      {dtocomp(4, 2), dtocomp(0, 2), 1, -2},
    };
    for (const auto& c : cases) expect_parts(c.a / c.b, c.re, c.im, "complex division");
    expect_parts(dtocomp(1, 1) / 0.0, inf, inf, "by +0");
    expect_parts(dtocomp(1, 1) / -0.0, inf, inf, "by -0");
    expect_parts(dtocomp(1, 1) / nan, nan, nan, "by NaN");
    expect_parts(dtocomp(3, 6) / 3.0, 1, 2, "by 3");
    expect_parts(dtocomp(1, 1) * dtocomp(1, -1), 2, 0, "product");
    expect_parts(dtocomp(1, 2) * 2.0 + 1.0 - 0.5, 2.5, 4, "real operands");
    expect_parts(dtocomp(1, 2) - dtocomp(3, 5), -2, -3, "difference");
    const cucomp64 f = dtocomp64(1, 1) / dtocomp64(0, 0);
    EXPECT_TRUE(same_bits(f.re, finf) && same_bits(f.im, finf));
    const cucomp64 g = dtocomp64(1, 1) / 0.0f;
    EXPECT_TRUE(same_bits(g.re, finf) && same_bits(g.im, finf));
}

TEST(Complex128, ConstructionAssignmentAndIndex)
{
    cucomp128 z;
    expect_parts(z, 0, 0, "default");
    cucomp128 r(2.5);
    expect_parts(r, 2.5, 0, "from real");
    z = dtocomp(3, 4);
    z = 7.0;
    expect_parts(z, 7, 0, "assigned real");
    cucomp128 c(dtocomp(1, 2));
    c = r;
    expect_parts(c, 2.5, 0, "copy assigned");
    cucomp128 w = dtocomp(5, 6);
    EXPECT_EQ(w[0], 5);
    for (int k : {1, 2, -1}) EXPECT_EQ(&w[k], &w.im);
    w[0] = 9;
    EXPECT_EQ(w.re, 9);
    const cucomp128& cw = w;
    EXPECT_EQ(cw[3], 6);
    cucomp64 f(1.5f);
    f = 2.0f;
    EXPECT_EQ(f.re, 2.0f);
    EXPECT_EQ(&f[7], &f.im);
}

TEST(Complex128, LexicographicOrderAndExactEquality)
{
    EXPECT_TRUE(dtocomp(1, 2) > dtocomp(1, 1));
    EXPECT_TRUE(dtocomp(2, 0) > dtocomp(1, 5));
    EXPECT_FALSE(dtocomp(1, 5) > dtocomp(2, 0));
    EXPECT_TRUE(dtocomp(1, 5) < dtocomp(2, 0));
    EXPECT_TRUE(dtocomp(1, 2) >= dtocomp(1, 2));
    EXPECT_TRUE(dtocomp(1, 2) <= dtocomp(1, 2));
    EXPECT_FALSE(dtocomp(1, 2) < dtocomp(1, 2));
    EXPECT_FALSE(dtocomp(nan, 0) == dtocomp(nan, 0));
    EXPECT_TRUE(dtocomp(nan, 0) != dtocomp(nan, 0));
    EXPECT_TRUE(dtocomp(0.0, 1) == dtocomp(-0.0, 1));
    EXPECT_TRUE(dtocomp64(1, 2) > dtocomp64(1, 1));
    EXPECT_FALSE(dtocomp64(nan, 0) == dtocomp64(nan, 0));
}

TEST(Complex128, PredicatesAndMeasures)
{
    EXPECT_TRUE(dtocomp(inf, 0).isinf());
    EXPECT_TRUE(dtocomp(0, -inf).isinf());
    EXPECT_FALSE(dtocomp(nan, 0).isinf());
    EXPECT_FALSE(dtocomp(1.7976931348623157e308, 0).isinf());
    EXPECT_TRUE(dtocomp(0, nan).isnan());
    EXPECT_TRUE(dtocomp(-0.0, 0).iszero());
    EXPECT_TRUE(dtocomp(5, 0).isreal());
    EXPECT_TRUE(dtocomp(5, -0.0).isreal());
    EXPECT_FALSE(dtocomp(5, nan).isreal());
    EXPECT_TRUE(dtocomp(0, 5).isimag());
    EXPECT_TRUE(dtocomp(0, 0).isreal() && dtocomp(0, 0).isimag());
    EXPECT_FALSE(dtocomp64(3.4028235e38f, 0).isinf());
    EXPECT_TRUE(dtocomp64(finf, 0).isinf());
    EXPECT_TRUE(dtocomp64(0, std::numeric_limits<float>::quiet_NaN()).isnan());

    struct arg_case {
        double re, im, want;
    };
    const arg_case args[] = {{1, 0, 0},
                             {0, 1, 1.5707963267948966},
                             {-1, 0, 3.141592653589793},
                             {0, -1, 4.712388980384691},
                             {0, 0, 0},
                             {1, -0.0, -0.0},
                             {nan, 1, 0}};
    for (const auto& a : args) {
        testkit::expect_bits(a.want, zudediv::cmp::arg(dtocomp(a.re, a.im)), 0, "arg");
        testkit::expect_bits(float(a.want), zudediv::cmp::arg(dtocomp64(float(a.re), float(a.im))), 0, "argf");
    }
    EXPECT_EQ(zudediv::cmp::abs(dtocomp(3, 4)), 5);
    EXPECT_EQ(zudediv::cmp::abs(dtocomp(3e19, 0)), 3e19);
    EXPECT_EQ(zudediv::cmp::abs(dtocomp64(3e19f, 0)), finf) << "the float square overflows";
    EXPECT_EQ(zudediv::cmp::abs(dtocomp(2e154, 0)), inf);
    expect_parts(zudediv::cmp::conj(dtocomp(1, 2)), 1, -2, "conj");
    expect_parts(-dtocomp(0, 0), -0.0, -0.0, "negated zero");
    EXPECT_EQ(zudediv::cmp::real(dtocomp(1, 2)), 1);
    EXPECT_EQ(zudediv::cmp::imag(dtocomp(1, 2)), 2);
    const cucomp64 nf = -dtocomp64(0, 0);
    EXPECT_TRUE(same_bits(nf.re, -0.0f) && same_bits(nf.im, -0.0f));
    EXPECT_EQ(zudediv::cmp::real(dtocomp64(1, 2)), 1.0f);
    EXPECT_EQ(zudediv::cmp::imag(zudediv::cmp::conj(dtocomp64(1, 2))), -2.0f);
}

TEST(Complex128, ElementaryFunctions)
{
    using namespace zudediv::cmp;
    expect_parts(exp(dtocomp(0, 0)), 1, 0, "exp 0");
    expect_parts(exp(dtocomp(0, 3.141592653589793)), -1, 1.2246467991473532e-16, "exp i pi");
    expect_parts(log(dtocomp(1, 0)), 0, 0, "log 1");
    expect_parts(log(dtocomp(-1, 0)), 0, 3.141592653589793, "log -1");
    expect_parts(log(dtocomp(0, -1)), 0, 4.712388980384691, "log -i");
    expect_parts(log(dtocomp(0, 0)), -inf, 0, "log 0");
    for (const cucomp128& w : {dtocomp(0, 0), dtocomp(2, 3), dtocomp(-1, nan)}) {
        expect_parts(pow(dtocomp(0, 0), w), 0, 0, "pow of zero");
        expect_parts(pow(dtocomp(nan, 1), w), 0, 0, "pow of NaN");
    }
    expect_parts(pow(dtocomp(1, 0), dtocomp(2, 0)), 1, 0, "pow 1^2");
    const cucomp128 i_squared = pow(dtocomp(0, 1), dtocomp(2, 0));
    EXPECT_NEAR(i_squared.re, -1, 1e-15);
    EXPECT_NEAR(i_squared.im, 1.2246467991473532e-16, 1e-30);
    const cucomp128 root = pow(dtocomp(0, -1), dtocomp(0.5, 0));  // branch at angle 3 pi / 4
    EXPECT_NEAR(root.re, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(root.im, std::sqrt(0.5), 1e-15);
    expect_parts(sin(dtocomp(0, 0)), 0, 0, "sin 0");
    expect_parts(cos(dtocomp(0, 0)), 1, 0, "cos 0");
    expect_parts(sinh(dtocomp(0, 0)), 0, 0, "sinh 0");
    expect_parts(cosh(dtocomp(0, 0)), 1, 0, "cosh 0");
    // Against std::complex for ordinary arguments.
    for (const cucomp128& z : {dtocomp(0.3, -0.7), dtocomp(-1.2, 0.4), dtocomp(2, 1)}) {
        const std::complex<double> s(z.re, z.im);
        const std::pair<cucomp128, std::complex<double>> pairs[] = {
            {sin(z), std::sin(s)},   {cos(z), std::cos(s)},   {tan(z), std::tan(s)}, {sinh(z), std::sinh(s)},
            {cosh(z), std::cosh(s)}, {tanh(z), std::tanh(s)}, {exp(z), std::exp(s)}};
        for (const auto& p : pairs) {
            EXPECT_NEAR(p.first.re, p.second.real(), 1e-14);
            EXPECT_NEAR(p.first.im, p.second.imag(), 1e-14);
        }
    }
    const cucomp64 f = exp(dtocomp64(0, 0));
    EXPECT_EQ(f.re, 1.0f);
    EXPECT_EQ(log(dtocomp64(0, -1)).im, 4.71238899f);
    EXPECT_EQ(log(dtocomp64(0, 0)).re, -finf);
    EXPECT_EQ(pow(dtocomp64(0, 0), dtocomp64(1, 1)).re, 0.0f);
    const cucomp64 tf = tan(dtocomp64(0.3f, -0.7f));
    const std::complex<float> ts = std::tan(std::complex<float>(0.3f, -0.7f));
    EXPECT_NEAR(tf.re, ts.real(), 1e-5);
    EXPECT_NEAR(tf.im, ts.imag(), 1e-5);
    EXPECT_NEAR(tanh(dtocomp64(0.5f, 0.25f)).re, std::tanh(std::complex<float>(0.5f, 0.25f)).real(), 1e-5);
    EXPECT_NEAR(sinh(dtocomp64(0.5f, 0.25f)).im, std::sinh(std::complex<float>(0.5f, 0.25f)).imag(), 1e-5);
    EXPECT_NEAR(cosh(dtocomp64(0.5f, 0.25f)).re, std::cosh(std::complex<float>(0.5f, 0.25f)).real(), 1e-5);
    EXPECT_NEAR(sin(dtocomp64(0.5f, 0.25f)).re, std::sin(std::complex<float>(0.5f, 0.25f)).real(), 1e-5);
    EXPECT_NEAR(cos(dtocomp64(0.5f, 0.25f)).im, std::cos(std::complex<float>(0.5f, 0.25f)).imag(), 1e-5);
}

TEST(Complex128, TangentsDivideWithTheComplexDivisionRule)
{
    using namespace zudediv::cmp;
    // A NaN part makes the divisor's squared magnitude NaN, which is not positive: (+inf, +inf).
    expect_parts(tan(dtocomp(nan, 0)), inf, inf, "tan of NaN");
    expect_parts(tanh(dtocomp(0, nan)), inf, inf, "tanh of NaN");
    // When one exponential overflows, IEEE arithmetic decides; nothing is clamped.
    const cucomp128 big = sin(dtocomp(0, 800));
    EXPECT_TRUE(big.isinf() || big.isnan());
}

// With both namespaces open, a double argument must still reach the standard function and a
// complex argument ours.
TEST(ComplexNames, StandardOverloadsAndOursDoNotHijackEachOther)
{
    using namespace std;
    using namespace zudediv::cmp;
    const cucomp128 z = dtocomp(0, 1);
    static_assert(std::is_same<decltype(exp(z)), cucomp128>::value, "exp(cucomp128) is ours");
    static_assert(std::is_same<decltype(abs(z)), double>::value, "abs(cucomp128) is ours");
    static_assert(std::is_same<decltype(exp(1.0)), double>::value, "exp(double) stays standard");
    static_assert(std::is_same<decltype(abs(-3)), int>::value, "abs(int) stays standard");
    static_assert(std::is_same<decltype(sin(dtocomp64(0, 1))), cucomp64>::value, "float twin too");
    static_assert(std::is_same<decltype(pow(2.0, 3.0)), double>::value, "pow(double, double) stays standard");
    EXPECT_EQ(exp(1.0), std::exp(1.0));
    EXPECT_EQ(abs(z), 1.0);
    EXPECT_EQ(log(dtocomp(1, 0)).re, 0.0);
}

TEST(ComplexSelfChecks, PrintTheDocumentedLines)
{
    const std::string arithmetic =
        "a=1.0000 + 1.0000i\nb=1.0000 + -1.0000i\nc=a+b: c=2.0000 + 0.0000i\nc=a-b: c=0.0000 + 2.0000i\n"
        "c=a*b: c=2.0000 + 0.0000i\nc=a/b: c=0.0000 + 1.0000i\nabs(a)=1.4142\n";
    EXPECT_EQ(testkit::captured_stdout(zudediv::cmp::test_cucomp128_1),
              "sizeof double=64\nsizeof double=64\nsizeof complex=128\nsizeof cucomp128=128\n" + arithmetic);
    EXPECT_EQ(testkit::captured_stdout(zudediv::cmp::test_cucomp64_1),
              "sizeof double=64\nsizeof complex=64\n" + arithmetic);
}

// Sizes of the terms that each part of a result is the sum or difference of, where they may cancel:
// a GPU's fused products move such a part by the terms' last bits, not by its own.
template <typename S>
__host__ __device__ S size_of(S v)
{
    return v < 0 ? -v : v;
}

template <typename S>
struct term_sizes {
    S re, im;
};

// a b = (a.re b.re - a.im b.im, a.im b.re + b.im a.re).
template <typename C>
__host__ __device__ auto product_terms(const C& a, const C& b) -> term_sizes<decltype(a.re)>
{
    return {size_of(a.re * b.re) + size_of(a.im * b.im), size_of(a.im * b.re) + size_of(b.im * a.re)};
}

// a / b = ((b.re a.re + b.im a.im) / d, (a.im b.re - b.im a.re) / d) with d = |b|^2.
template <typename C>
__host__ __device__ auto quotient_terms(const C& a, const C& b) -> term_sizes<decltype(a.re)>
{
    const auto d = b.re * b.re + b.im * b.im;
    const term_sizes<decltype(a.re)> n = product_terms(a, b);
    return {n.re / d, n.im / d};
}

// The trigonometric and hyperbolic functions add or subtract two exponentials of sizes e^t and
// e^-t (t the imaginary part for sin and cos, the real part for sinh and cosh): terms up to cosh t.
template <typename S>
__host__ __device__ term_sizes<S> exponential_pair_terms(S t)
{
    const S c = (::exp(double(t)) + ::exp(-double(t))) / 2;
    return {c, c};
}

template <typename S>
__host__ __device__ void put_complex(testkit::results<24>& out, const zudediv::cmp::basic_complex<S>& r,
                                     term_sizes<S> terms = {0, 0})
{
    out.put(r.re, terms.re);
    out.put(r.im, terms.im);
}

// Every operation of one precision on z = (seed, 0.5 - seed), w = (0.25, seed).
template <typename S>
__host__ __device__ void evaluate_complex_in(testkit::results<24>& out, S seed)
{
    using namespace zudediv::cmp;
    using C = basic_complex<S>;
    C z;
    z.re = seed;
    z.im = S(0.5) - seed;
    C w;
    w.re = S(0.25);
    w.im = seed;
    const term_sizes<S> trig = exponential_pair_terms(z.im);
    const term_sizes<S> hyperbolic = exponential_pair_terms(z.re);
    put_complex(out, z * w, product_terms(z, w));
    put_complex(out, z / w, quotient_terms(z, w));
    put_complex(out, exp(z));
    put_complex(out, log(z));
    put_complex(out, sin(z), trig);
    put_complex(out, cos(z), trig);
    put_complex(out, tan(z), quotient_terms(sin(z), cos(z)));
    put_complex(out, sinh(z), hyperbolic);
    put_complex(out, cosh(z), hyperbolic);
    put_complex(out, tanh(z), quotient_terms(sinh(z), cosh(z)));
    put_complex(out, pow(z, w));
    out.put(z.arg());
    out.put(z.mag());
}

struct evaluate_complex {
    __host__ __device__ testkit::results<24> operator()(const double& seed) const
    {
        testkit::results<24> out{};
        evaluate_complex_in(out, seed);
        evaluate_complex_in(out, float(seed));
        return out;
    }
};

TEST(ComplexKernel, KernelResultsMatchTheHost)
{
    const std::vector<double> seeds = {0.125, 0.5, 1.75, -3, 2.5};
    testkit::expect_kernel_matches_host<24>(evaluate_complex(), seeds, 64);
}

}  // namespace
