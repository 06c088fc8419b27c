// Exact sums on the CPU device: the same bits for every worker count and launch shape, and every
// runtime call inside the operations made to fail in turn (reported, +0, nothing leaked, the next
// call fine).
#include "device_array.h"
#include "device_eval.h"
#include "exact_sum_reference.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcuarray_dops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zudediv;
namespace cpu = zudediv::cpudevice;

TEST(ExactSumOnTheCpuDevice, SameBitsForEveryWorkerCountAndShape)
{
    const int n = 200003;
    const std::vector<float> a = testkit::wide_values(n, 13, 0, 254);
    const std::vector<float> b = testkit::wide_values(n, 14, 20, 230);
    const testkit::device_array<float> da(a);
    const testkit::device_array<float> db(b);
    testkit::reference_sum sum;
    testkit::reference_sum dot;
    for (int j = 0; j < n; ++j) {
        sum.add(a[std::size_t(j)]);
        dot.add_product(a[std::size_t(j)], b[std::size_t(j)]);
    }
    struct shape {
        int blocks, threads;
    };
    for (unsigned workers = 1; workers <= 16; ++workers) {
        cpu::set_worker_count(workers);
        for (const shape s :
             {shape{didad_defnblocks, didad_defnthreads}, shape{7, 33}, shape{3, 1024}, shape{999, 1}}) {
            const std::string what =
                std::to_string(workers) + " workers, " + std::to_string(s.blocks) + " x " + std::to_string(s.threads);
            testkit::expect_bits(sum.to_float(), dbuff_sum_exact(da.get(), n, s.blocks, s.threads), 0, what);
            testkit::expect_bits(sum.to_double(), dbuff_sum_exact_double(da.get(), n, s.blocks, s.threads), 0, what);
            testkit::expect_bits(dot.to_float(), dbuff_dot_exact(da.get(), db.get(), n, s.blocks, s.threads), 0, what);
            testkit::expect_bits(dot.to_double(), dbuff_dot_exact_double(da.get(), db.get(), n, s.blocks, s.threads), 0,
                                 what);
        }
    }
    cpu::set_worker_count(0);
}

// A worker folds its elements by counters per exponent, emptied into the accumulator every 2^18
// floats or 2^14 products: long runs of one exponent cross those flushes, the largest floats and
// products reach the accumulator's top word, subnormals and zeros their own counters.
TEST(ExactSumOnTheCpuDevice, LongRunsOfOneExponentAcrossTheCountersFlushes)
{
    struct run_case {
        const char* name;
        float first, second;  // the elements alternate between the two
        int n;
    };
    const float largest = 3.4028235e38f;
    const float tiny = 1.4e-45f;
    const run_case cases[] = {
        {"largest floats", largest, largest, 600001}, {"largest floats, one sign short", largest, -largest, 600001},
        {"subnormals", tiny, 3 * tiny, 530000},       {"zeros of both signs", -0.0f, 0.0f, 300000},
        {"one binade", 1.5f, 1.75f, 1000003},         {"large products", 1.8e19f, -1.7e19f, 70001},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values(std::size_t(c.n));
        testkit::reference_sum sum;
        testkit::reference_sum dot;
        for (int j = 0; j < c.n; ++j) {
            values[std::size_t(j)] = j % 2 == 0 ? c.first : c.second;
            sum.add(values[std::size_t(j)]);
            dot.add_product(values[std::size_t(j)], values[std::size_t(j)]);
        }
        const testkit::device_array<float> d(values);
        for (unsigned workers : {1u, 3u}) {
            cpu::set_worker_count(workers);
            const std::string what = std::to_string(workers) + " workers";
            testkit::expect_bits(sum.to_float(), dbuff_sum_exact(d.get(), c.n), 0, what);
            testkit::expect_bits(sum.to_double(), dbuff_sum_exact_double(d.get(), c.n), 0, what);
            testkit::expect_bits(dot.to_float(), dbuff_dot_exact(d.get(), d.get(), c.n), 0, what);
            testkit::expect_bits(dot.to_double(), dbuff_dot_exact_double(d.get(), d.get(), c.n), 0, what);
        }
    }
    cpu::set_worker_count(0);
}

TEST(ExactSumOnTheCpuDevice, EveryFailingCallIsReportedAndGivesZero)
{
    const std::vector<float> v = {1e30f, 3.0f, -1e30f};
    const testkit::device_array<float> d(v);
    struct operation {
        std::string message;
        std::function<float()> run;
    };
    const operation operations[] = {
        {"didad::dbuff_sum_exact error: ", [&] { return dbuff_sum_exact(d.get(), 3); }},
        {"didad::dbuff_dot_exact error: ", [&] { return dbuff_dot_exact(d.get(), d.get(), 3, 2, 2); }},
    };
    // The scratch accumulators are allocated, then the merged ones copied back.
    const cudaError_t failures[] = {cudaErrorMemoryAllocation, cudaErrorInvalidValue};
    for (const operation& op : operations) {
        const float clean = op.run();
        const long long before = cpu::calls_made();
        op.run();
        const int calls = int(cpu::calls_made() - before);
        ASSERT_EQ(calls, 2) << op.message;
        const std::size_t live = cpu::live_allocations();
        for (int k = 1; k <= calls; ++k) {
            float got = 1;
            cpu::fail_nth_call(k);
            const std::string out = testkit::captured_stdout([&] { got = op.run(); });
            cpu::fail_nth_call(0);
            EXPECT_EQ(out, op.message + cudaGetErrorString(failures[k - 1]) + "\n") << k;
            EXPECT_TRUE(testkit::same_bits(got, 0.0f)) << "a failed call gives +0, not what the scratch held";
            EXPECT_EQ(cpu::live_allocations(), live) << k;
            EXPECT_EQ(testkit::captured_stdout([&] { got = op.run(); }), "") << "the retry after a failure";
            EXPECT_EQ(got, clean);
        }
        // Device memory exhausted: the same report.
        const std::size_t saved = cpu::capacity();
        cpu::set_capacity(cpu::live_bytes() + 64);
        float got = 1;
        EXPECT_EQ(testkit::captured_stdout([&] { got = op.run(); }),
                  op.message + cudaGetErrorString(cudaErrorMemoryAllocation) + "\n");
        cpu::set_capacity(saved);
        EXPECT_TRUE(testkit::same_bits(got, 0.0f));
    }
}

}  // namespace
