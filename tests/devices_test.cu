// Device selection on the CPU device with two devices: the ragged array's operations run on the
// object's device and give the caller back its own current device.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

namespace {

namespace cpu = zudediv::cpudevice;
using zudediv::curarray;

int current_device()
{
    int d = -1;
    cudaGetDevice(&d);
    return d;
}

class TwoDevices : public ::testing::Test {
protected:
    void SetUp() override { cpu::set_device_count(2); }
    void TearDown() override
    {
        cudaSetDevice(0);
        cpu::set_device_count(1);
        cudaGetLastError();
    }
};

TEST_F(TwoDevices, OperationsRunOnTheObjectsDeviceAndRestoreTheCallers)
{
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    curarray<int> q;
    q.init(1, 3);
    q.resize(0, 4);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    EXPECT_EQ(q.device, 1) << "device_new records the current device";
    EXPECT_EQ(cpu::allocation_device(q.devptr), 1);
    EXPECT_EQ(cpu::allocation_device(q.devarrays[0]), 1);

    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    q.resize(1, 2);
    q.resize(0, 6);
    EXPECT_EQ(zudediv::curarray_push(&q), 0);
    EXPECT_EQ(current_device(), 0) << "push gives the caller its device back";
    EXPECT_EQ(cpu::allocation_device(q.devarrays[0]), 1) << "reallocated on the object's device";
    EXPECT_EQ(cpu::allocation_device(q.devarrays[1]), 1);
    EXPECT_EQ(zudediv::curarray_pull(&q), 0);
    EXPECT_EQ(current_device(), 0);
    const std::size_t live = cpu::live_allocations();
    EXPECT_EQ(zudediv::curarray_device_delete(&q), 0);
    EXPECT_EQ(current_device(), 0);
    EXPECT_EQ(cpu::live_allocations(), live - 5) << "record, two tables, two buffers";
    EXPECT_EQ(q.device, -1);
}

TEST_F(TwoDevices, DestroyingAnObjectOnAnotherDeviceReleasesItThere)
{
    const std::size_t live = cpu::live_allocations();
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    {
        curarray<int> q;
        q.init(1, 2);
        q.resize(1, 3);
        ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
        ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    }
    EXPECT_EQ(current_device(), 0);
    EXPECT_EQ(cpu::live_allocations(), live);
}

}  // namespace
