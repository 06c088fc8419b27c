// Seeded generators and float hashes: fixed sequences, edge seeds, null pointers, host and device
// agreement, and the self-check tables.
#include "device_eval.h"
#include "zudediv/didad_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace zudediv;

static_assert(dpr32_mult == 25137 && dpr32_mod == (1 << 29), "32-bit generator constants are constant expressions");
static_assert(random_dpr64_mult == 1201633 && random_dpr64_mod == 4294967295, "64-bit generator constants too");

std::int32_t step32(std::int32_t s)
{
    dpr32_nextseed(&s);
    return s;
}

std::int64_t step64(std::int64_t s)
{
    dpr64_nextseed(&s);
    return s;
}

TEST(Generators, StepsWrapWithoutOverflowAndStayInRange)
{
    struct case32 {
        std::int32_t seed, next;
    };
    const case32 cases32[] = {
        {133, 3343222},
        {-5, 536745228},
        {-1, 536845776},
        {156125487, 0},
        {0, 1},
        {std::numeric_limits<std::int32_t>::min(), 1},
        {std::numeric_limits<std::int32_t>::max(), std::int32_t((0x7FFFFFFFu * 25137u + 1u) & 0x1FFFFFFFu)},
    };
    for (const auto& c : cases32) EXPECT_EQ(step32(c.seed), c.next) << c.seed;
    struct case64 {
        std::int64_t seed, next;
    };
    const std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
    const case64 cases64[] = {
        {133, 159817190},
        {-7, 4286555865},
        {std::int64_t(1) << 62, 1073741825},
        {0, 1},
        {4294967294, std::int64_t((4294967294ull * 1201633ull + 1ull) % 4294967295ull)},
        {int64_min, std::int64_t((std::uint64_t(int64_min) * 1201633ull + 1ull)) % 4294967295 + 4294967295},
    };
    for (const auto& c : cases64) EXPECT_EQ(step64(c.seed), c.next) << c.seed;
    // Every seed lands in range after one step, whatever its sign.
    for (std::int64_t s = -3000000000LL; s < 3000000000LL; s += 7777777) {
        const std::int32_t s32 = std::int32_t(std::uint32_t(std::uint64_t(s)));
        const std::int32_t n32 = step32(s32);
        EXPECT_TRUE(n32 >= 0 && n32 < 536870912);
        EXPECT_EQ(std::uint32_t(n32), (std::uint32_t(s32) * 25137u + 1u) & 0x1FFFFFFFu);
        const std::int64_t n64 = step64(s * 1000003);
        EXPECT_TRUE(n64 >= 0 && n64 <= 4294967294LL);
    }
}

// The step as the algorithm is written: the wrapped x = s * 25137 + 1, its remainder by 2^29
// truncated toward zero, folded up by 2^29 when negative. The library takes the low 29 bits instead.
std::int32_t written_step32(std::int32_t s)
{
    const std::int32_t x = std::int32_t(std::uint32_t(s) * 25137u + 1u);
    std::int32_t r = x % 536870912;
    if (r < 0) r += 536870912;
    return r;
}

TEST(Generators, TheMaskedStepIsTheWrittenRemainderForEverySeed)
{
    std::vector<std::int32_t> seeds = {std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max(),
                                       -1,
                                       0,
                                       1,
                                       -536870912,
                                       536870911,
                                       536870912,
                                       -536870913};
    std::uint32_t u = 12345;
    for (int k = 0; k < 200000; ++k) {
        u = u * 1664525u + 1013904223u;  // seeds of every sign and size, wrapped products among them
        seeds.push_back(std::int32_t(u));
    }
    for (std::int32_t s : seeds) {
        std::int32_t stepped = s;
        dpr32_nextseed(&stepped);
        ASSERT_EQ(stepped, written_step32(s)) << "seed " << s;
        std::int32_t drawn = s;
        ASSERT_EQ(dpr32_randf(&drawn), float(written_step32(s)) * 0x1p-29f) << "seed " << s;
    }
}

TEST(Generators, UniformEndPointsAndNullPointers)
{
    // Seeds whose next step is 536870896..536870911 draw exactly 1.0; a next step of 0 draws 0.0.
    for (std::int32_t target : {536870896, 536870911, 0}) {
        // Invert the step: 25137 is odd, so it has an inverse modulo 2^29.
        std::uint32_t inverse = 1;
        for (int k = 0; k < 5; ++k) inverse *= 2u - 25137u * inverse;
        std::int32_t seed = std::int32_t(((std::uint32_t(target) - 1u) * inverse) & 0x1FFFFFFFu);
        ASSERT_EQ(step32(seed), target);
        const float u = dpr32_randf(&seed);
        EXPECT_EQ(u, target == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(seed, target);
    }
    std::int32_t zero_first = 156125487;
    const float n = dpr32_randnf(&zero_first);
    EXPECT_TRUE(std::isinf(n));
    // The seed that steps to t is (t - 1) / 1201633 modulo 2^32 - 1 (extended Euclid).
    long long r0 = 4294967295LL, r1 = 1201633, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const long long q = r0 / r1;
        const long long r2 = r0 - q * r1;
        const long long t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    ASSERT_EQ(r0, 1);
    const unsigned __int128 inv = (unsigned __int128)((t0 % 4294967295LL + 4294967295LL) % 4294967295LL);
    const std::int64_t to_top = std::int64_t(inv * 4294967293ull % 4294967295ull);
    ASSERT_EQ(step64(to_top), 4294967294LL);
    std::int64_t top = to_top;
    EXPECT_EQ(dpr64_randd(&top), 1.0);
    std::int64_t top_f = to_top;
    EXPECT_EQ(dpr64_randf(&top_f), 1.0f);
    std::int64_t to_zero = std::int64_t(inv * 4294967294ull % 4294967295ull);
    ASSERT_EQ(step64(to_zero), 0);
    EXPECT_EQ(dpr64_randd(&to_zero), 0.0);

    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dpr32_randf(nullptr), 4.68231737613678e-05f);
        EXPECT_EQ(dpr64_randd(nullptr), 2.3283064376228985e-10);
        EXPECT_EQ(dpr64_randf(nullptr), std::ldexp(1.0f, -32));
        EXPECT_EQ(dpr32_randnf(nullptr), 1.9771644f);
    }
    dpr32_nextseed(nullptr);
    dpr64_nextseed(nullptr);
}

TEST(Generators, NormalDrawConsumesTwoSteps)
{
    std::int32_t a = 133;
    std::int32_t b = 133;
    dpr32_randnf(&a);
    dpr32_nextseed(&b);
    dpr32_nextseed(&b);
    EXPECT_EQ(a, b);
}

// Reference derivations for the jump-ahead, one step at a time.

constexpr std::uint32_t period32 = 1u << 29;  // the 29-bit step runs through all 2^29 residues
constexpr std::uint32_t mask29 = period32 - 1;

// The inverse of the 32-bit step modulo 2^29: s = (s' - 1) / 25137.
std::int32_t unstep32(std::int32_t s)
{
    std::uint32_t inverse = 1;
    for (int k = 0; k < 5; ++k) inverse *= 2u - 25137u * inverse;  // Newton: 25137 * inverse = 1 mod 2^32
    return std::int32_t(((std::uint32_t(s) - 1u) * inverse) & mask29);
}

// k calls of dpr32_nextseed. Far k are brought back by the full period: after at least one step,
// step 2^29 + j lands where step j does, and step 2^29 itself on the low 29 bits of the seed
// (PeriodOfTheThirtyTwoBitStep walks a whole period to check that). Near a multiple of the period
// the reference walks backwards with the inverse step.
std::int32_t serial32(std::int32_t seed, unsigned long long k)
{
    const unsigned long long reduced = k == 0 ? 0 : (k - 1) % period32 + 1;
    const unsigned long long window = 5000;
    if (reduced <= window) {
        for (unsigned long long j = 0; j < reduced; ++j) dpr32_nextseed(&seed);
        return seed;
    }
    if (period32 - reduced > window) ADD_FAILURE() << "no serial reference for k = " << k;
    std::int32_t s = std::int32_t(std::uint32_t(seed) & mask29);
    for (unsigned long long j = reduced; j < period32; ++j) s = unstep32(s);
    return s;
}

// The 32-bit step as the low 29 bits of the wrapped product, for long walks.
std::uint32_t step32_mask(std::uint32_t s) { return (s * 25137u + 1u) & mask29; }

std::int32_t skipped32(std::int32_t seed, unsigned long long k)
{
    dpr32_skipahead(&seed, k);
    return seed;
}

std::int64_t skipped64(std::int64_t seed, unsigned long long k)
{
    dpr64_skipahead(&seed, k);
    return seed;
}

constexpr std::int32_t int32_lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_highest = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int64_lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_highest = std::numeric_limits<std::int64_t>::max();

// Negative, out of range and extreme seeds beside ordinary ones.
const std::int32_t edge_seeds32[] = {
    0,         1,         -1,         -5,           133,           15,         156125487, 536870911,
    536870912, 536870913, -536870912, int32_lowest, int32_highest, 1234567891, -987654321};
const std::int64_t edge_seeds64[] = {0,
                                     1,
                                     -1,
                                     -7,
                                     133,
                                     4294967294,
                                     4294967295,
                                     4294967296,
                                     -4294967295,
                                     std::int64_t(1) << 62,
                                     int64_lowest,
                                     int64_highest,
                                     -1234567890123456789LL};

TEST(GeneratorJumps, EveryShortJumpEqualsThatManySteps)
{
    for (std::int32_t seed : edge_seeds32) {
        std::int32_t s = seed;
        for (unsigned long long k = 0; k <= 3000; ++k) {
            ASSERT_EQ(skipped32(seed, k), s) << "seed " << seed << " k " << k;
            dpr32_nextseed(&s);
        }
    }
    for (std::int64_t seed : edge_seeds64) {
        std::int64_t s = seed;
        for (unsigned long long k = 0; k <= 3000; ++k) {
            ASSERT_EQ(skipped64(seed, k), s) << "seed " << seed << " k " << k;
            dpr64_nextseed(&s);
        }
    }
    std::int32_t* none32 = nullptr;
    std::int64_t* none64 = nullptr;
    dpr32_skipahead(none32, 5);
    dpr64_skipahead(none64, 5);
}

TEST(GeneratorJumps, PeriodOfTheThirtyTwoBitStep)
{
    // The reference above relies on the step's full period; walk one whole period to see it, with
    // the step in its low-29-bit form (equal to dpr32_nextseed for every seed).
    const std::int32_t start = -5;
    const std::uint32_t first = step32_mask(std::uint32_t(start));
    std::uint32_t s = first;
    std::uint32_t returns = 0;
    for (std::uint32_t j = 1; j < period32; ++j) {
        s = step32_mask(s);
        returns += s == first ? 1u : 0u;
    }
    EXPECT_EQ(returns, 0u) << "no residue repeats within a period";
    EXPECT_EQ(s, std::uint32_t(start) & mask29) << "step 2^29 lands on the low 29 bits of the seed";
    EXPECT_EQ(std::int32_t(step32_mask(s)), step32(std::int32_t(s)));
    EXPECT_EQ(step32_mask(s), first);
}

TEST(GeneratorJumps, FarJumpsOfTheThirtyTwoBitGenerator)
{
    const unsigned long long two31 = 1ull << 31, two32 = 1ull << 32;
    const unsigned long long far[] = {
        period32 - 1, period32, period32 + 1, 3ull * period32 + 17, two31 - 3,  two31 - 1, two31, two31 + 1,
        two32 - 1,    two32,    two32 + 5,    (1ull << 40) + 4000,  1ull << 63, ~0ull};
    for (std::int32_t seed : edge_seeds32) {
        for (unsigned long long k : far) EXPECT_EQ(skipped32(seed, k), serial32(seed, k)) << seed << " k " << k;
    }
    // Jumps compose: k1 then k2 is k1 + k2.
    std::int32_t s = 77;
    dpr32_skipahead(&s, 1ull << 45);
    dpr32_skipahead(&s, 999);
    EXPECT_EQ(s, skipped32(77, (1ull << 45) + 999));
}

TEST(GeneratorJumps, FarJumpsOfTheSixtyFourBitGenerator)
{
    // After its first step the 64-bit generator is affine modulo 2^32 - 1 and invertible, so each
    // orbit is a cycle; walk it once and read far steps off it.
    const unsigned long long far[] = {1ull << 29, (1ull << 31) - 1,     1ull << 31, (1ull << 32) + 3,
                                      1ull << 40, (1ull << 63) + 12345, ~0ull};
    for (std::int64_t seed : edge_seeds64) {
        std::vector<std::int64_t> cycle;  // cycle[j] is step j + 1
        std::int64_t s = seed;
        dpr64_nextseed(&s);
        const std::int64_t first = s;
        do {
            cycle.push_back(s);
            dpr64_nextseed(&s);
        } while (s != first && cycle.size() < (1u << 22));
        ASSERT_EQ(s, first) << "seed " << seed << ": no cycle within 2^22 steps";
        for (unsigned long long k : far) {
            EXPECT_EQ(skipped64(seed, k), cycle[(k - 1) % cycle.size()]) << seed << " k " << k;
        }
    }
}

// Per-thread seeds of the random fill, derived one after another: s_k = step(s_(k-1) + k + 1).
TEST(GeneratorJumps, ThreadSeedsEqualTheSerialDerivation)
{
    EXPECT_EQ(detail::dpr32_thread_seed(15, 0), 402193);
    EXPECT_EQ(detail::dpr32_thread_seed(15, 1), 446299300);
    EXPECT_EQ(detail::dpr32_thread_seed(1, 0), 50275);
    EXPECT_EQ(detail::dpr32_thread_seed(1, 1), 190071126);
    for (std::int32_t start : edge_seeds32) {
        std::int32_t s = start;
        for (std::uint32_t k = 0; k < 3000; ++k) {
            s = std::int32_t(std::uint32_t(s) + k + 1u);
            dpr32_nextseed(&s);
            ASSERT_EQ(detail::dpr32_thread_seed(start, k), s) << "start " << start << " k " << k;
        }
    }
}

TEST(GeneratorJumps, FarThreadSeedsEqualTheSerialDerivation)
{
    // One serial derivation past 2^29 threads. Its residues move by 2^28 after 2^29 threads (so
    // they repeat after 2^30); the walk checks that on a window and far seeds are read off it.
    const std::uint32_t window = 4096;
    const std::int32_t start = std::numeric_limits<std::int32_t>::min() + 12345;
    std::vector<std::int32_t> head(window);
    std::vector<std::int32_t> tail(2 * window);  // seeds period32 - window .. period32 + window - 1
    std::uint32_t s = std::uint32_t(start);
    std::uint32_t k = 0;
    auto derive = [&](std::uint32_t end) {
        for (; k < end; ++k) s = step32_mask(s + k + 1u);
    };
    for (std::uint32_t j = 0; j < window; ++j) {
        derive(k + 1);
        head[j] = std::int32_t(s);
    }
    for (std::uint32_t checkpoint = 1u << 20; checkpoint < period32 - window; checkpoint += 1u << 24) {
        derive(checkpoint + 1);
        ASSERT_EQ(detail::dpr32_thread_seed(start, checkpoint), std::int32_t(s)) << checkpoint;
    }
    derive(period32 - window);
    for (std::uint32_t j = 0; j < 2 * window; ++j) {
        derive(k + 1);
        tail[j] = std::int32_t(s);
    }
    for (std::uint32_t j = 0; j < window; ++j) {
        ASSERT_EQ(tail[window + j], std::int32_t((std::uint32_t(head[j]) + (1u << 28)) & mask29)) << j;
    }
    // Seed k = q 2^29 + r of the serial derivation is seed r moved by q 2^28, for r within the
    // window of 0 or of 2^29.
    auto serial = [&](std::uint32_t k) {
        const std::uint32_t q = k >> 29;
        const std::uint32_t r = k & mask29;
        std::int32_t v = 0;
        if (r < window) {
            v = head[r];
        } else {
            EXPECT_GE(r, period32 - window) << "no serial reference for k = " << k;
            v = tail[r - (period32 - window)];
        }
        return std::int32_t((std::uint32_t(v) + q * (1u << 28)) & mask29);
    };
    const std::uint32_t far[] = {period32 - 1,    period32,          period32 + 1,     period32 + window - 1,
                                 (1u << 30) - 2,  (1u << 30) + 7,    (1u << 31) - 2,   (1u << 31) - 1,
                                 (1u << 31) + 99, 3u * period32 - 5, 0xFFFFFFFFu - 10, 0xFFFFFFFFu};
    for (std::uint32_t k : far) EXPECT_EQ(detail::dpr32_thread_seed(start, k), serial(k)) << "k " << k;
}

// Jumps and thread seeds through a kernel: the same bits as on the host.
struct jump_case {
    std::int64_t seed;
    unsigned long long k;
};
struct jump_out {
    std::int32_t skip32, thread_seed;
    std::int64_t skip64;
};
struct evaluate_jumps {
    __host__ __device__ jump_out operator()(const jump_case& c) const
    {
        std::int32_t s32 = std::int32_t(c.seed);
        std::int64_t s64 = c.seed;
        dpr32_skipahead(&s32, c.k);
        dpr64_skipahead(&s64, c.k);
        return jump_out{s32, detail::dpr32_thread_seed(std::int32_t(c.seed), std::uint32_t(c.k)), s64};
    }
};

TEST(GeneratorJumps, KernelJumpsMatchTheHost)
{
    std::vector<jump_case> cases;
    for (std::int64_t seed : edge_seeds64) {
        for (unsigned long long k : {0ull, 1ull, 2ull, 1000ull, 1ull << 29, (1ull << 31) - 1, (1ull << 32) + 5, ~0ull})
            cases.push_back({seed, k});
    }
    const auto host = testkit::on_host<jump_out>(evaluate_jumps(), cases);
    const auto device = testkit::on_device<jump_out>(evaluate_jumps(), cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(host[i].skip32, device[i].skip32) << i;
        EXPECT_EQ(host[i].skip64, device[i].skip64) << i;
        EXPECT_EQ(host[i].thread_seed, device[i].thread_seed) << i;
        EXPECT_EQ(host[i].skip32, skipped32(std::int32_t(cases[i].seed), cases[i].k));
    }
}

// Seeds and draws of every generator from one starting seed, for host/device comparison.
struct draw_trace {
    std::int32_t seeds32[8];
    float uniform32[8];
    float normal32[8];
    std::int64_t seeds64[8];
    double uniform64d[8];
    float uniform64f[8];
};

struct trace_generators {
    __host__ __device__ draw_trace operator()(const std::int64_t& start) const
    {
        draw_trace t{};
        std::int32_t s32 = std::int32_t(start);
        std::int32_t n32 = std::int32_t(start);
        std::int64_t s64 = start;
        std::int64_t f64 = start;
        for (int k = 0; k < 8; ++k) {
            t.uniform32[k] = dpr32_randf(&s32);
            t.seeds32[k] = s32;
            t.normal32[k] = dpr32_randnf(&n32);
            t.uniform64d[k] = dpr64_randd(&s64);
            t.seeds64[k] = s64;
            t.uniform64f[k] = dpr64_randf(&f64);
        }
        return t;
    }
};

TEST(Generators, SeedsAndUniformDrawsAreBitIdenticalOnTheDevice)
{
    std::vector<std::int64_t> starts = {133,
                                        -5,
                                        -1,
                                        0,
                                        156125487,
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int64_t>::min(),
                                        std::int64_t(1) << 62,
                                        -7};
    for (std::int64_t s = 1; s < 4000000000LL; s = s * 3 + 17) starts.push_back(s);
    const auto host = testkit::on_host<draw_trace>(trace_generators(), starts);
    const auto device = testkit::on_device<draw_trace>(trace_generators(), starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(host[i].seeds32[k], device[i].seeds32[k]);
            EXPECT_EQ(host[i].seeds64[k], device[i].seeds64[k]);
            EXPECT_TRUE(testkit::same_bits(host[i].uniform32[k], device[i].uniform32[k]));
            EXPECT_TRUE(testkit::same_bits(host[i].uniform64d[k], device[i].uniform64d[k]));
            EXPECT_TRUE(testkit::same_bits(host[i].uniform64f[k], device[i].uniform64f[k]));
            // The normal draw uses the device's own logf and cosf.
            testkit::expect_bits(host[i].normal32[k], device[i].normal32[k], 4, "normal draw");
        }
    }
}

TEST(GeneratorSelfChecks, PrintTheReferenceTables)
{
    const std::string uniform32 =
        "seed: 3343222 rand: 0.0062\nseed: 286709143 rand: 0.5340\nseed: 52604904 rand: 0.0980\n"
        "seed: 16415593 rand: 0.0306\nseed: 321900826 rand: 0.5996\nseed: 439548411 rand: 0.8187\n"
        "seed: 125038348 rand: 0.2329\nseed: 246634829 rand: 0.4594\nseed: 411275710 rand: 0.7661\n"
        "seed: 251240799 rand: 0.4680\n";
    const std::string normal32 =
        "seed: 286709143 rand: -3.1145\nseed: 16415593 rand: 2.1158\nseed: 439548411 rand: 0.4233\n"
        "seed: 246634829 rand: -1.6519\nseed: 251240799 rand: -0.7153\nseed: 221174321 rand: -1.1152\n"
        "seed: 205982659 rand: -0.6643\nseed: 455163413 rand: 0.8041\nseed: 463960359 rand: 0.9556\n"
        "seed: 367969529 rand: -0.6747\n";
    EXPECT_EQ(testkit::captured_stdout(test_dprg32),
              "Tests for dprg:\ndpr32_randf test\n" + uniform32 + "\n\ndpr32_randnf test\n" + normal32);
    const std::string uniform64 =
        "seed: 159817190 rand: 0.0372\nseed: 736809936 rand: 0.1716\nseed: 1985699599 rand: 0.4623\n"
        "seed: 200606033 rand: 0.0467\nseed: 4084787310 rand: 0.9511\nseed: 2050899676 rand: 0.4775\n"
        "seed: 2266303679 rand: 0.5277\nseed: 2620607403 rand: 0.6102\nseed: 2739304525 rand: 0.6378\n"
        "seed: 1549205096 rand: 0.3607\n";
    EXPECT_EQ(testkit::captured_stdout(test_dprg64),
              "Tests for dprg:\ndpr64_randd test\n" + uniform64 + "\n\ndpr64_randf test\n" + uniform64);
}

struct hash_case {
    float x, y, z, w;
};
struct hash_out {
    float h1, h3, h4;
};
struct evaluate_hashes {
    __host__ __device__ hash_out operator()(const hash_case& c) const
    {
        return hash_out{fhash1d_su(c.x), fhash3d_su(c.x, c.y, c.z), fhash4d_su(c.x, c.y, c.z, c.w)};
    }
};

TEST(Hashes, ReferenceValuesOnThisBackend)
{
    // Host-path values; a GPU fuses the first round and the folds, so its values differ.
    struct reference {
        hash_case in;
        float h1, h3, h4;  // host path
        float gpu3, gpu4;  // device path
    };
    const reference refs[] = {
        {{0, 0, 0, 0}, 0.6432f, 0.0656f, 0.959f, 0.9528f, 0.7786f},
        {{1, 2, 3, 4}, 0.8328f, 0.5534f, 0.8212f, 0.5534f, 0.638f},
    };
    std::vector<hash_case> inputs;
    for (const auto& r : refs) inputs.push_back(r.in);
    const auto host = testkit::on_host<hash_out>(evaluate_hashes(), inputs);
    const auto device = testkit::on_device<hash_out>(evaluate_hashes(), inputs);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_NEAR(host[k].h1, refs[k].h1, 5e-5);
        EXPECT_NEAR(host[k].h3, refs[k].h3, 5e-5);
        EXPECT_NEAR(host[k].h4, refs[k].h4, 5e-5);
        EXPECT_NEAR(device[k].h1, refs[k].h1, 5e-5);
        EXPECT_NEAR(device[k].h3, platform::is_cuda ? refs[k].gpu3 : refs[k].h3, 5e-5);
        EXPECT_NEAR(device[k].h4, platform::is_cuda ? refs[k].gpu4 : refs[k].h4, 5e-5);
    }
    EXPECT_NEAR(fhash1d_su(0.5f), 0.8072f, 5e-5);
    EXPECT_NEAR(fhash1d_su(12345.0f), 0.7858f, 5e-5);
    EXPECT_NEAR(fhash1d_su(-1.0f), 0.8328f, 5e-5);
}

TEST(Hashes, EvenPeriodicNanForNonFiniteAndInUnitInterval)
{
    EXPECT_EQ(fhash1d_su(10000.0f), fhash1d_su(0.0f));
    EXPECT_EQ(fhash1d_su(-0.0f), fhash1d_su(0.0f));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(fhash1d_su(bad)));
        EXPECT_TRUE(std::isnan(fhash3d_su(bad, 0, 0)));
        EXPECT_TRUE(std::isnan(fhash3d_su(0, 0, bad)));
        EXPECT_TRUE(std::isnan(fhash4d_su(0, bad, 0, 0)));
    }
    std::vector<hash_case> sweep;
    for (float x = -30000.0f; x < 30000.0f; x += 0.37f) sweep.push_back({x, x * 0.5f, -x, x + 1});
    sweep.push_back({std::numeric_limits<float>::max(), 1e-45f, -1e38f, 3e-38f});
    const auto host = testkit::on_host<hash_out>(evaluate_hashes(), sweep);
    const auto device = testkit::on_device<hash_out>(evaluate_hashes(), sweep);
    for (std::size_t k = 0; k < sweep.size(); ++k) {
        for (const hash_out& h : {host[k], device[k]}) {
            ASSERT_TRUE(h.h1 >= 0.0f && h.h1 < 1.0f) << sweep[k].x;
            ASSERT_TRUE(h.h3 >= 0.0f && h.h3 < 1.0f) << sweep[k].x;
            ASSERT_TRUE(h.h4 >= 0.0f && h.h4 < 1.0f) << sweep[k].x;
        }
        ASSERT_EQ(host[k].h1, fhash1d_su(-sweep[k].x)) << "even";
        if (!platform::is_cuda) {
            ASSERT_TRUE(testkit::same_bits(host[k].h4, device[k].h4));
        }
    }
}

}  // namespace
