// The benchmarks' peers give the library's bits where the library fixes them: the chained sum is
// dbuff_sum, the superaccumulators are dbuff_sum_exact and dbuff_dot_exact, the vectorised
// extremes are dbuff_minmax's on data without NaNs or zeros of both signs (whose extremes do not
// depend on the order of the visit), and the vectorised sum is an ordinary sum of the data.
#include "../bench/peers.h"
#include "../bench/value_peers.h"
#include "device_array.h"
#include "zudediv/didad_random.h"
#include "zudediv/kivcuarray_dops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::uint32_t bits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Uniform draws in [-1, 1) scaled over 2^-20 to 2^20, or, wide, over the whole float range
// (subnormals included), so that the exact sums' counters see every exponent.
std::vector<float> data(int n, std::int32_t seed, bool wide)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const float u = zudediv::dpr32_randf(&seed) * 2.0f - 1.0f;
        v[std::size_t(j)] = std::ldexp(u, wide ? (j * 37) % 270 - 148 : (j * 7) % 41 - 20);
    }
    return v;
}

TEST(BenchPeers, GiveTheLibrarysBits)
{
    for (const int n : {1, 100, 101, 4099, 1000003}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << (wide ? ", wide" : ""));
            const std::vector<float> a = data(n, n, wide);
            // The dot superaccumulator holds sums below 2^227: wide data times narrow.
            const std::vector<float> b = data(n, n + 1, false);
            const testkit::device_array<float> da(a);
            const testkit::device_array<float> db(b);
            if (!wide) {
                EXPECT_EQ(bits(peers::chained_sum(a.data(), n)), bits(zudediv::dbuff_sum(da.get(), n)));
            }
            float lo = 0, hi = 0;
            zudediv::dbuff_minmax(da.get(), n, &lo, &hi);
            const peers::extremes e = peers::minmax_span(a.data(), n);
            EXPECT_EQ(bits(e.lo), bits(lo));
            EXPECT_EQ(bits(e.hi), bits(hi));
            const float exact = zudediv::dbuff_sum_exact(da.get(), n);
            EXPECT_EQ(bits(peers::superaccumulator_sum(a.data(), n)), bits(exact));
            EXPECT_EQ(bits(peers::dot_superaccumulator_sum(a.data(), b.data(), n)),
                      bits(zudediv::dbuff_dot_exact(da.get(), db.get(), n)));
            // Any order of float additions is within n * 2^-24 * sum |x| of the exact sum.
            double reference = 0, magnitude = 0;
            for (float x : a) {
                reference += x;
                magnitude += std::fabs(x);
            }
            if (!wide) {
                EXPECT_NEAR(peers::sum_span(a.data(), n), reference, n * 0x1p-24 * magnitude);
            }
        }
    }
}

TEST(BenchPeers, SuperaccumulatorsTakeSpecialValuesAsTheLibraryDoes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> cases = {
        {1.0f, inf}, {-inf, 2.0f}, {inf, -inf}, {nan, 1.0f}, {0.0f, -0.0f}, {3e38f, 3e38f}, {1e-45f, -1e-45f, 1e-45f}};
    for (const std::vector<float>& c : cases) {
        const int n = int(c.size());
        const std::vector<float> halves(c.size(), 0.5f);
        const testkit::device_array<float> d(c);
        const testkit::device_array<float> h(halves);
        EXPECT_EQ(bits(peers::superaccumulator_sum(c.data(), n)), bits(zudediv::dbuff_sum_exact(d.get(), n)));
        EXPECT_EQ(bits(peers::dot_superaccumulator_sum(c.data(), halves.data(), n)),
                  bits(zudediv::dbuff_dot_exact(d.get(), h.get(), n)));
    }
}

}  // namespace

// The value code's peers built with every product rounded on its own (tests/bench_value_peers.cpp),
// over the instruction counts' operands: those bench/value_instructions measures the library
// against must give its bits. Without FMA instructions (x86-64 at -O2) more of them do: with FMA,
// Eigen's products use fused intrinsics and GCC lowers std::complex's product to a fused
// multiply-add-subtract whatever the contraction.
extern const value_peers::measure unfused_value_peers[];

namespace {

#define ZUDEDIV_OURS_RESULTS(name, In, Out, expr) \
    {#name,                                       \
     [] { return value_peers::results_of<In, Out>([](const In& x, const In& y) { return (void)y, Out(expr); }); }},
const std::pair<const char*, std::vector<double> (*)()> value_ours[] = {ZUDEDIV_VALUE_OURS(ZUDEDIV_OURS_RESULTS)};

#ifdef __FMA__
constexpr bool fused_instructions = true;
#else
constexpr bool fused_instructions = false;
#endif

TEST(BenchPeers, SameBitsValuePeersGiveTheLibrarysBits)
{
    value_peers::fill_all_operands();
    std::map<std::string, std::vector<double>> ours;
    for (const auto& [name, results] : value_ours) ours[name] = results();
    // (peer, whether it gives the library's bits with FMA instructions too)
    const std::pair<const char*, bool> same_bits[] = {
        {"glm_mat3_mul", true},    {"glm_mat3_vec", true},     {"glm_mat4_mul", true},    {"glm_mat4f_mul", true},
        {"glm_cross", true},       {"eigen_cross", true},      {"eigen_normalize", true}, {"std_complex_exp", true},
        {"eigen_mat4_mul", false}, {"eigen_mat4f_mul", false}, {"eigen_mat4_vec", false}, {"std_complex_mul", false}};
    int checked = 0;
    for (const auto& [peer, with_fma] : same_bits) {
        if (fused_instructions && !with_fma) continue;
        const value_peers::measure* m = unfused_value_peers;
        while (m->name != nullptr && std::strcmp(m->name, peer) != 0) ++m;
        if (m->name == nullptr) continue;  // its library is not installed
        SCOPED_TRACE(peer);
        const std::vector<double> want = ours.at(m->beside);
        const std::vector<double> got = m->results();
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(std::memcmp(&want[k], &got[k], sizeof(double)), 0)
                << "element " << k << ": " << want[k] << " vs " << got[k];
        }
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "neither GLM nor Eigen installed";
}

}  // namespace
