// Device selection on the CPU device with two devices: the ragged array's operations run on the
// object's device and give the caller back its own current device.
#include "device_records.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <string>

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

// An object whose device has gone (the device count fell below it): every operation that would
// switch to it answers -9 before touching anything, instead of carrying on on the caller's device.
// With the device back, a push is the whole recovery; the destructor releases the device side even
// while its device is gone.
TEST_F(TwoDevices, OperationsOnAnObjectWhoseDeviceHasGoneChangeNothing)
{
    const std::size_t live = cpu::live_allocations();
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    {
        curarray<int> q;
        q.init(1, 3);
        q.resize(0, 4);
        ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
        ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
        q.resize(0, 2);
        q.resize(2, 5);
        curarray<int>* const record = q.devptr;
        int* const buffer = q.devarrays[0];
        const std::size_t mirrored = cpu::live_allocations();

        cpu::set_device_count(1);
        using operation = int (*)(curarray<int>*);
        const std::pair<const char*, operation> operations[] = {
            {"push", &zudediv::curarray_push<int>},
            {"pull", &zudediv::curarray_pull<int>},
            {"device_delete", &zudediv::curarray_device_delete<int>},
            {"device_new", &zudediv::curarray_device_new<int>},
        };
        for (const auto& op : operations) {
            SCOPED_TRACE(op.first);
            EXPECT_EQ(op.second(&q), zudediv::curarray_device_unavailable);
            cudaGetLastError();
            EXPECT_EQ(current_device(), 0);
            EXPECT_EQ(q.devptr, record);
            EXPECT_EQ(q.device, 1);
            EXPECT_EQ(q.devarrays[0], buffer);
            EXPECT_EQ(q.sizes[0], 2) << "the host side stays ahead";
            EXPECT_EQ(cpu::live_allocations(), mirrored) << "nothing made or released on another device";
        }

        cpu::set_device_count(2);
        EXPECT_EQ(zudediv::curarray_push(&q), 0);
        EXPECT_EQ(cpu::allocation_device(q.devarrays[2]), 1);
        testkit::expect_ragged_mirrored(q);
        cpu::set_device_count(1);
    }
    EXPECT_EQ(current_device(), 0);
    EXPECT_EQ(cpu::live_allocations(), live) << "the destructor releases a device side whose device has gone";
}

}  // namespace
