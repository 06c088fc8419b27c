// Shared constants and scalar helpers, on the host and through a kernel.
#include "device_eval.h"
#include "zudediv/kivcumath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using testkit::expect_bits;
using testkit::same_bits;

// The shared constants are constant expressions, on the host compiler and under nvcc alike.
constexpr double full_turn = 2 * zudediv::pi;
static_assert(full_turn == 0x1.921FB54442D19p+2, "2 pi from the shared pi, one unit above the double nearest 2 pi");
static_assert(zudediv::pi == 0x1.921FB54442D19p+1 && zudediv::pif == 0x1.921FB6p+1f, "pi and pif");
static_assert(zudediv::inf > 1.7976931348623157e308 && zudediv::finf > 3.40282347e38f, "infinities");
static_assert(zudediv::nan != zudediv::nan && zudediv::fnan != zudediv::fnan, "NaNs");
static_assert(zudediv::didad_defnblocks * zudediv::didad_defnthreads == 131072 && zudediv::didad_defcputhreads == 8,
              "launch defaults");
constexpr float sized[zudediv::didad_defcputhreads] = {};
static_assert(sizeof(sized) == 32, "a launch default sizes an array");

struct constants_out {
    double pi, inf, nan;
    float pif, finf, fnan;
    int nblocks, nthreads, cputhreads;
    double turn;
};

struct read_constants {
    __host__ __device__ constants_out operator()(int) const
    {
        constexpr double turn = 2 * zudediv::pi;  // a constant expression in device code too
        return constants_out{zudediv::pi,
                             zudediv::inf,
                             zudediv::nan,
                             zudediv::pif,
                             zudediv::finf,
                             zudediv::fnan,
                             zudediv::didad_defnblocks,
                             zudediv::didad_defnthreads,
                             zudediv::didad_defcputhreads,
                             turn};
    }
};

TEST(SharedConstants, SameValuesOnHostAndDevice)
{
    const std::vector<int> one{0};
    for (const constants_out& c : {read_constants()(0), testkit::on_device<constants_out>(read_constants(), one)[0]}) {
        EXPECT_EQ(testkit::bits(c.pi), 0x400921FB54442D19ull);
        EXPECT_NE(c.pi, 3.141592653589793);  // the double nearest pi, ...D18
        EXPECT_EQ(c.pi - 3.141592653589793, std::ldexp(1.0, -51));
        EXPECT_EQ(testkit::bits(c.pif), 0x40490FDBu);
        EXPECT_EQ(testkit::bits(c.inf), 0x7FF0000000000000ull);
        EXPECT_EQ(testkit::bits(c.finf), 0x7F800000u);
        EXPECT_EQ(testkit::bits(c.nan), 0x7FF8000000000000ull);
        EXPECT_EQ(testkit::bits(c.fnan), 0x7FC00000u);
        EXPECT_NE(c.nan, c.nan);
        EXPECT_NE(c.fnan, c.fnan);
        EXPECT_GT(c.inf, std::numeric_limits<double>::max());
        EXPECT_GT(c.finf, std::numeric_limits<float>::max());
        EXPECT_EQ(c.nblocks, 256);
        EXPECT_EQ(c.nthreads, 512);
        EXPECT_EQ(c.cputhreads, 8);
        EXPECT_EQ(testkit::bits(c.turn), 0x401921FB54442D19ull);
    }
}

// One table row: operands and the exact expected result.
template <typename T>
struct binary_case {
    T a, b, want;
};

template <typename T, typename Op>
struct apply_binary {
    Op op;
    __host__ __device__ T operator()(const binary_case<T>& c) const { return op(c.a, c.b); }
};

template <typename T, typename Op>
void check_binary(const std::vector<binary_case<T>>& cases, Op op, const std::string& name)
{
    const auto host = testkit::on_host<T>(apply_binary<T, Op>{op}, cases);
    const auto device = testkit::on_device<T>(apply_binary<T, Op>{op}, cases);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string what = name + "(" + std::to_string(cases[k].a) + ", " + std::to_string(cases[k].b) + ")";
        expect_bits(cases[k].want, host[k], 0, "host " + what);
        expect_bits(cases[k].want, device[k], 0, "device " + what);
    }
}

struct mod_op {
    template <typename T>
    __host__ __device__ T operator()(const T& a, const T& b) const
    {
        return zudediv::mod(a, b);
    }
};
struct truediv_op {
    template <typename T>
    __host__ __device__ T operator()(const T& a, const T& b) const
    {
        return zudediv::truediv(a, b);
    }
};
struct min_op {
    template <typename T>
    __host__ __device__ T operator()(const T& a, const T& b) const
    {
        return zudediv::min(a, b);
    }
};
struct max_op {
    template <typename T>
    __host__ __device__ T operator()(const T& a, const T& b) const
    {
        return zudediv::max(a, b);
    }
};

constexpr std::int32_t i32min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t i32max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();

TEST(ScalarMod, IntegerFoldsNegativeRemaindersAndNeverTraps)
{
    check_binary<std::int32_t>({{7, 3, 1},
                                {-7, 3, 2},
                                {7, -3, 1},
                                {-7, -3, -4},
                                {-1, -3, -4},
                                {6, 3, 0},
                                {-6, 3, 0},
                                {5, 0, 5},  // zero modulus: x itself
                                {i32min, -1, 0},
                                {i32min, 1, 0},
                                {i32max, i32min, i32max},
                                {-5, i32min, i32max - 4}},  // r + n wraps instead of overflowing
                               mod_op(), "mod32");
    const std::int64_t p40 = std::int64_t(1) << 40;
    check_binary<std::int64_t>({{p40 + 5, p40, 5},
                                {-(p40 + 5), p40, p40 - 5},
                                {-7, -3, -4},
                                {9, 0, 9},
                                {i64min, -1, 0},
                                {-5, i64min, std::numeric_limits<std::int64_t>::max() - 4}},
                               mod_op(), "mod64");
}

TEST(ScalarMod, FloatingPointFollowsFmodAndOneFold)
{
    check_binary<double>({{-1.0, 3.0, 2.0},
                          {7.5, 2.0, 1.5},
                          {-3.0, 3.0, -0.0},
                          {-1e-20, 1.0, 1.0},
                          {5.0, 0.0, std::numeric_limits<double>::quiet_NaN()},
                          {-1.0, -3.0, -4.0}},
                         mod_op(), "mod");
    check_binary<float>({{-1.0f, 3.0f, 2.0f},
                         {-3.0f, 3.0f, -0.0f},
                         {-1e-20f, 1.0f, 1.0f},
                         {5.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}},
                        mod_op(), "modf");
}

TEST(ScalarTruediv, FlooredQuotientByCases)
{
    check_binary<std::int32_t>({{7, 2, 3},
                                {-7, 2, -4},
                                {7, -2, -4},
                                {-7, -2, 3},
                                {-6, 3, -2},
                                {6, -3, -2},
                                {0, -5, 0},
                                {9, 0, 0},
                                {i32min, 0, 0},
                                {i32min, -1, i32min},  // +2^31 is not representable: wraps
                                {i32min, 1, i32min},
                                {i32min, 2, -1073741824},
                                {i32min, 3, -715827883},
                                {i32max, -1, -i32max}},
                               truediv_op(), "truediv32");
    const std::int64_t p40 = std::int64_t(1) << 40;
    check_binary<std::int64_t>({{p40, 2, p40 / 2}, {-p40 - 1, 2, -(p40 / 2) - 1}, {i64min, -1, i64min}, {5, 0, 0}},
                               truediv_op(), "truediv64");
}

TEST(ScalarMinMax, NanIsIgnoredAndTiesFavourTheDocumentedOperand)
{
    const double n = std::numeric_limits<double>::quiet_NaN();
    check_binary<double>({{n, 1, 1}, {1, n, 1}, {n, n, n}, {0.0, -0.0, 0.0}, {-0.0, 0.0, -0.0}, {2, 1, 1}}, min_op(),
                         "min");
    check_binary<double>({{n, 1, 1}, {1, n, 1}, {0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0}, {2, 1, 2}}, max_op(), "max");
    const float f = std::numeric_limits<float>::quiet_NaN();
    check_binary<float>({{f, 1, 1}, {1, f, 1}, {0.0f, -0.0f, 0.0f}}, min_op(), "minf");
    check_binary<float>({{f, 1, 1}, {0.0f, -0.0f, -0.0f}}, max_op(), "maxf");
}

TEST(ScalarAbs, SignTestKeepsNegativeZero)
{
    EXPECT_TRUE(same_bits(zudediv::dabs(-0.0), -0.0));
    EXPECT_EQ(zudediv::dabs(-2.5), 2.5);
    EXPECT_TRUE(std::isnan(zudediv::dabs(-std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(same_bits(zudediv::fabs(-0.0f), -0.0f));
    EXPECT_EQ(zudediv::fabs(-2.5f), 2.5f);
}

struct arg_op {
    __host__ __device__ double operator()(const double& y, const double& x) const { return zudediv::arg(y, x); }
};
struct argf_op {
    __host__ __device__ double operator()(const double& y, const double& x) const
    {
        return zudediv::argf(float(y), float(x));
    }
};

TEST(ScalarArg, AnglesInZeroToFullTurn)
{
    const double n = std::numeric_limits<double>::quiet_NaN();
    check_binary<double>({{0, 0, 0},
                          {1, 0, 1.5707963267948966},
                          {-1, 0, 4.712388980384691},
                          {0, -1, 3.141592653589793},
                          {-0.0, 1, -0.0},
                          {-0.0, -1, 3.141592653589794},
                          {1e-200, 1e-200, 0},
                          {n, 1, 0},
                          {1, 1, 0.7853981633974483}},
                         arg_op(), "arg");
    check_binary<double>({{0, 0, 0},
                          {1, 0, double(1.57079637f)},
                          {-1, 0, double(-1.57079637f) + 6.283185307179587},
                          {0, -1, double(3.14159274f)},
                          {n, 1, 0}},
                         argf_op(), "argf");
}

struct azel_case {
    double x, y, z, az, el;
};
struct azel_out {
    double az, el;    // reference form
    double paz, pel;  // pointer form
    float faz, fel;   // float form
};
struct azel_op {
    __host__ __device__ azel_out operator()(const azel_case& c) const
    {
        azel_out o{};
        zudediv::get_azel(c.x, c.y, c.z, o.az, o.el);
        zudediv::get_azel(c.x, c.y, c.z, &o.paz, &o.pel);
        zudediv::get_azelf(float(c.x), float(c.y), float(c.z), o.faz, o.fel);
        return o;
    }
};

TEST(ScalarAzel, DirectionsOnHostAndDevice)
{
    const double n = std::numeric_limits<double>::quiet_NaN();
    const std::vector<azel_case> cases = {
        {0, 1, 0, 0, 0},
        {1, 0, 0, 1.5707963267948966, 0},
        {-1, 0, 0, 4.712388980384691, 0},
        {0, 0, 2, 0, 1.5707963267948968},
        {0, 0, -2, 0, -1.5707963267948968},
        {0, 0, 0, 0, 0},
        {n, 0, 1, 0, 0},
        {1, 0, 1, 1.5707963267948966, 0.7853981633974483},
    };
    const auto host = testkit::on_host<azel_out>(azel_op(), cases);
    const auto device = testkit::on_device<azel_out>(azel_op(), cases);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string what = "get_azel case " + std::to_string(k);
        for (const auto& [out, ulps, side] : {std::tuple{host[k], 0, "host "}, std::tuple{device[k], 2, "device "}}) {
            expect_bits(cases[k].az, out.az, ulps, side + what + " az");
            expect_bits(cases[k].el, out.el, ulps, side + what + " el");
            expect_bits(cases[k].az, out.paz, ulps, side + what + " pointer az");
            expect_bits(cases[k].el, out.pel, ulps, side + what + " pointer el");
            expect_bits(float(cases[k].az), out.faz, ulps, side + what + " float az");
            expect_bits(float(cases[k].el), out.fel, ulps, side + what + " float el");
        }
    }
    double el = 5;
    zudediv::get_azel(0.0, 0.0, 2.0, nullptr, &el);  // a null output is skipped, the other written
    EXPECT_EQ(el, 1.5707963267948968);
    double az = 5;
    zudediv::get_azel(1.0, 0.0, 0.0, &az, nullptr);
    EXPECT_EQ(az, 1.5707963267948966);
    float fel = 0;
    float faz = 0;
    zudediv::get_azelf(0.0f, 0.0f, -1.0f, faz, fel);
    EXPECT_EQ(testkit::bits(fel), 0xBFC90FDBu);
}

TEST(ScalarSelfCheck, PrintsPi)
{
    EXPECT_EQ(testkit::captured_stdout(zudediv::test_kivcumath1), "pi = 3.1415926535897936\n");
}

}  // namespace
