// The reductions' bits, fixed: dbuff_sum's thread-order chains, dbuff_minmax's extremes and the
// exact sums on one table of sizes that covers every launch shape rule (one thread, ten blocks of
// a few threads, 512 threads a block), recorded from the per-thread implementation, so that a
// faster path that changes a bit fails here on either backend.
#include "device_array.h"
#include "zudediv/didad_random.h"
#include "zudediv/kivcuarray_dops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::uint32_t bits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Values of 41 magnitudes (2^-21 to 2^20) and both signs, from one seed.
std::vector<float> pattern(int n, std::int32_t seed)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const float u = zudediv::dpr32_randf(&seed) * 2.0f - 1.0f;
        v[std::size_t(j)] = std::ldexp(u, (j * 7) % 41 - 20);
    }
    return v;
}

struct recorded {
    int n;
    std::uint32_t sum, min, max, sum_exact, dot_exact;
};

// pattern(n, n) and, for the dot product, pattern(n, n + 1).
const recorded cases[] = {
    {1, 0xB57FF9DDu, 0xB57FF9DDu, 0xB57FF9DDu, 0xB57FF9DDu, 0x2B7FED97u},
    {100, 0xC7D5307Au, 0xC938A7CFu, 0x4965471Au, 0xC7D53082u, 0x530C96A1u},
    {101, 0xC9A782BAu, 0xC9643F68u, 0x47DDBBC8u, 0xC9A782BBu, 0xD37BA488u},
    {1000, 0xCA6674E8u, 0xC97D3BC1u, 0x4979D8EEu, 0xCA6674E8u, 0xD246DD27u},
    {4099, 0xC913A332u, 0xC97713E3u, 0x497F2CE0u, 0xC913A34Bu, 0x53EF4906u},
    {65537, 0x4C3CEA26u, 0xC97FE4A9u, 0x497F0358u, 0x4C3CEA26u, 0x5408752Fu},
    {1000003, 0x4BA79499u, 0xC97FF6E3u, 0x497FF396u, 0x4BA7946Fu, 0x55A4524Du},
    {3000000, 0xCC01CC77u, 0xC97FFFA6u, 0x497FFD00u, 0xCC01CC81u, 0x56A8D00Eu},
};

TEST(ReductionBits, AsRecorded)
{
    for (const recorded& c : cases) {
        SCOPED_TRACE(c.n);
        const testkit::device_array<float> a(pattern(c.n, c.n));
        const testkit::device_array<float> b(pattern(c.n, c.n + 1));
        float lo = 0, hi = 0;
        zudediv::dbuff_minmax(a.get(), c.n, &lo, &hi);
        EXPECT_EQ(bits(zudediv::dbuff_sum(a.get(), c.n)), c.sum);
        EXPECT_EQ(bits(lo), c.min);
        EXPECT_EQ(bits(hi), c.max);
        // The exact sums give these bits for every launch shape, the defaults among them.
        for (const auto& shape : {std::pair<int, int>{256, 512}, {1, 1}, {7, 96}, {1024, 1024}}) {
            EXPECT_EQ(bits(zudediv::dbuff_sum_exact(a.get(), c.n, shape.first, shape.second)), c.sum_exact);
            EXPECT_EQ(bits(zudediv::dbuff_dot_exact(a.get(), b.get(), c.n, shape.first, shape.second)), c.dot_exact);
        }
    }
}

}  // namespace
