// Random fills and reductions are bit-identical across runs, across worker-pool sizes of the CPU
// device, and (fills) across block/thread splits with the same product.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcuarray_dops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace zudediv;
namespace cpu = zudediv::cpudevice;

struct outcome {
    std::vector<float> uniform, normal;
    float sum_uniform, sum_normal, min, max;
    std::int32_t seed;
};

outcome run(int nblocks, int nthreads)
{
    const int n = 300007;
    outcome o{};
    float* buf = nullptr;
    cudaMalloc(&buf, std::size_t(n) * sizeof(float));
    o.seed = 2024;
    o.uniform.resize(std::size_t(n));
    o.normal.resize(std::size_t(n));
    dbuff_rand_dpr32(buf, n, &o.seed, nblocks, nthreads);
    cudaMemcpy(o.uniform.data(), buf, o.uniform.size() * sizeof(float), cudaMemcpyDeviceToHost);
    o.sum_uniform = dbuff_sum(buf, n);
    dbuff_rand_dpr32n(buf, n, &o.seed, nblocks, nthreads);
    cudaMemcpy(o.normal.data(), buf, o.normal.size() * sizeof(float), cudaMemcpyDeviceToHost);
    o.sum_normal = dbuff_sum(buf, n);
    dbuff_minmax(buf, n, &o.min, &o.max);
    cudaFree(buf);
    return o;
}

void expect_identical(const outcome& a, const outcome& b)
{
    EXPECT_EQ(a.uniform, b.uniform);
    EXPECT_EQ(a.normal, b.normal);
    EXPECT_EQ(a.sum_uniform, b.sum_uniform);
    EXPECT_EQ(a.sum_normal, b.sum_normal);
    EXPECT_EQ(a.min, b.min);
    EXPECT_EQ(a.max, b.max);
    EXPECT_EQ(a.seed, b.seed);
}

TEST(Determinism, SameAcrossRunsPoolSizesAndSplits)
{
    const outcome reference = run(64, 128);
    expect_identical(reference, run(64, 128));
    for (unsigned workers : {1u, 2u, 3u, 7u, 16u, 0u}) {
        SCOPED_TRACE(workers);
        cpu::set_worker_count(workers);
        expect_identical(reference, run(64, 128));
        expect_identical(reference, run(128, 64));
        expect_identical(reference, run(8192, 1));
        expect_identical(reference, run(8, 1024));
    }
    cpu::set_worker_count(0);
}

}  // namespace
