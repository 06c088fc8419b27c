// The CPU device's controls in a suite built for both backends: on the CPU device the worker count
// shapes the pool and leaves results bit for bit alone; in a CUDA program the controls link as
// no-ops and say so.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcuarray_dops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "device_array.h"

namespace {

namespace cd = zudediv::cpudevice;

std::uint32_t bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Controls, ActiveExactlyOnTheCpuDevice) { EXPECT_EQ(cd::active(), !zudediv::platform::is_cuda); }

TEST(Controls, WorkerCountSetOnEitherBackend)
{
    std::vector<float> values(10007);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0f / float(i + 1);
    testkit::device_array<float> buffer(values);
    const float one_worker_sum = [&] {
        cd::set_worker_count(1);
        return zudediv::dbuff_sum(buffer.get(), int(values.size()));
    }();
    for (unsigned workers : {2u, 3u, 7u}) {
        cd::set_worker_count(workers);
        EXPECT_EQ(cd::worker_count(), cd::active() ? workers : 0u) << workers << " workers";
        EXPECT_EQ(bits(zudediv::dbuff_sum(buffer.get(), int(values.size()))), bits(one_worker_sum))
            << workers << " workers";
    }
    cd::set_worker_count(0);
}

TEST(Controls, QueriesAnswerNothingOnAGpu)
{
    if (cd::active()) GTEST_SKIP() << "the CPU device's own suites test its controls";
    testkit::device_array<float> buffer(std::size_t(4));
    cd::set_capacity(1);
    cd::fail_nth_call(1);
    EXPECT_EQ(cd::capacity(), 0u);
    EXPECT_EQ(cd::live_allocations(), 0u);
    EXPECT_EQ(cd::calls_made(), 0);
    EXPECT_EQ(cd::allocation_device(buffer.get()), -1);
    testkit::device_array<float> after(std::size_t(4));  // the failure asked for does not happen
    EXPECT_NE(after.get(), nullptr);
}

}  // namespace
