// Slices of a random fill made independently, as the MPI example's ranks make them: each thread's
// generator jumps to its first element of the slice (dpr32_fill_seed, dpr32_skipahead). Any split
// of the buffer into slices must give the very bits of one dbuff_rand_dpr32 fill, and the seed the
// fill leaves is dpr32_fill_seed of its last thread.
#include "../examples/mpi/fill_slice.h"
#include "device_eval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<float> read_back(const float* device, int n)
{
    std::vector<float> host(static_cast<std::size_t>(n));
    EXPECT_EQ(cudaMemcpy(host.data(), device, sizeof(float) * host.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
}

TEST(FillSlices, EverySplitGivesTheBitsOfOneFill)
{
    struct fill_case {
        int n;
        std::int32_t seed;
        int blocks, threads;
        std::vector<int> cuts;  // slice boundaries inside [0, n)
    };
    const fill_case cases[] = {
        {5, 15, 1, 2, {2}},                       // the worked example's fill, split unevenly
        {1000, -3, 3, 7, {1, 21, 22, 500, 999}},  // slices shorter than one stride, and of one element
        {4099, 2147483647, 4, 32, {128, 1024, 4098}},
        {100000, 133, 16, 64, {33333, 66666}},
        {700, 0, 32, 32, {100, 600}},  // more threads than elements
    };
    for (const fill_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", seed " << c.seed << ", " << c.blocks << " x "
                                        << c.threads);
        float* whole = nullptr;
        ASSERT_EQ(cudaMalloc(&whole, sizeof(float) * std::size_t(c.n)), cudaSuccess);
        std::int32_t seed = c.seed;
        zudediv::dbuff_rand_dpr32(whole, c.n, &seed, c.blocks, c.threads);
        const std::vector<float> want = read_back(whole, c.n);
        std::vector<int> bounds = {0};
        bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
        bounds.push_back(c.n);
        // Each slice in a buffer of its own, as on its own rank, between guard elements that must
        // stay as they were.
        const int guard = 64;
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const int count = bounds[k + 1] - bounds[k];
            float* slice = nullptr;
            ASSERT_EQ(cudaMalloc(&slice, sizeof(float) * std::size_t(count + 2 * guard)), cudaSuccess);
            zudediv::dbuff_setall(slice, count + 2 * guard, -1.0f, 1, 32);
            fill_slice(slice + guard, bounds[k], count, c.seed, c.blocks, c.threads);
            EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
            const std::vector<float> got = read_back(slice, count + 2 * guard);
            for (int j = 0; j < count + 2 * guard; ++j) {
                const bool inside = j >= guard && j < guard + count;
                const float expected = inside ? want[std::size_t(bounds[k] + j - guard)] : -1.0f;
                ASSERT_TRUE(testkit::same_bits(expected, got[std::size_t(j)]))
                    << (inside ? "element " : "guard ") << bounds[k] + j - guard;
            }
            cudaFree(slice);
        }
        EXPECT_EQ(seed, zudediv::dpr32_fill_seed(c.seed, std::uint32_t(c.blocks * c.threads - 1)));
        cudaFree(whole);
    }
}

}  // namespace
