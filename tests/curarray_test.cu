// The ragged host/device array: mirroring, resizing, push, pull, kernel access, self-check.
#include "device_eval.h"
#include "device_records.h"
#include "zudediv/kivcurarray.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zudediv::curarray;

using device_view = testkit::ragged_device_view;

device_view read_device_side(const curarray<int>& q) { return testkit::read_ragged_device_side(q); }

void expect_mirrored(const curarray<int>& q) { testkit::expect_ragged_mirrored(q); }

TEST(Curarray, InitAndDeviceNewMakeAnEmptyMirror)
{
    curarray<int> q;
    EXPECT_EQ(q.device, -1);
    EXPECT_EQ(q.devptr, nullptr);
    q.init(0, 100);
    ASSERT_EQ(q.narrays, 100);
    for (int j = 0; j < 100; ++j)
        EXPECT_TRUE(q.sizes[j] == 0 && q.hostarrays[j] == nullptr && q.devarrays[j] == nullptr);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    ASSERT_NE(q.devptr, nullptr);
    expect_mirrored(q);
    curarray<int> bad;
    bad.init(0, -1);
    EXPECT_EQ(bad.narrays, 0);
    EXPECT_EQ(bad.sizes, nullptr);
}

TEST(Curarray, SecondInitReleasesTheOldArraysFirst)
{
    curarray<int> q;
    q.init(0, 3);
    q.resize(0, 4);
    q.resize(2, 2);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    curarray<int>* old_record = q.devptr;
    int* old_buffer = q.devarrays[0];
    q.init(0, 5);
    EXPECT_EQ(q.devptr, nullptr) << "the old device side is released, not kept at another size";
    EXPECT_EQ(q.device, 0);
    ASSERT_EQ(q.narrays, 5);
    for (int j = 0; j < 5; ++j) EXPECT_TRUE(q.sizes[j] == 0 && q.hostarrays[j] == nullptr && q.devarrays[j] == nullptr);
    if (!zudediv::platform::is_cuda) {
        EXPECT_FALSE(zudediv::platform::device_range_ok(old_record, 48));
        EXPECT_FALSE(zudediv::platform::device_range_ok(old_buffer, 16));
    }
    q.resize(4, 1);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    expect_mirrored(q);
    q.init(0, -1);
    EXPECT_EQ(q.narrays, 0);
    EXPECT_EQ(q.sizes, nullptr);
    EXPECT_EQ(q.devptr, nullptr);
}

TEST(Curarray, ResizeOnTheHostSide)
{
    curarray<int> q;
    q.init(0, 3);
    q.resize(0, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(q.hostarrays[0][k], 0);
    for (int k = 0; k < 5; ++k) q.hostarrays[0][k] = k + 1;
    q.resize(0, 3);
    ASSERT_EQ(q.sizes[0], 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(q.hostarrays[0][k], k + 1);
    int* before = q.hostarrays[0];
    q.resize(0, 3);
    EXPECT_EQ(q.hostarrays[0], before) << "same size changes nothing";
    for (int bad : {-1, 3, 100}) q.resize(bad, 4);  // outside the table: nothing
    q.resize(0, -2);
    EXPECT_EQ(q.sizes[0], 3);
    q.resize(0, 0);
    EXPECT_EQ(q.sizes[0], 0);
    EXPECT_EQ(q.hostarrays[0], nullptr);
}

TEST(Curarray, PushReallocatesOnlyWhatChangedAndPullAdoptsDeviceContents)
{
    curarray<int> q;
    q.init(0, 4);
    for (int j = 0; j < 4; ++j) q.resize(j, 5);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    expect_mirrored(q);
    int* kept = q.devarrays[1];
    q.resize(2, 2);
    q.hostarrays[1][4] = 77;
    ASSERT_EQ(zudediv::curarray_push(&q), 0);
    expect_mirrored(q);
    EXPECT_EQ(q.devarrays[1], kept) << "a push without a size change copies into the same buffer";
    EXPECT_EQ(q.sizes[2], 2);
    const device_view v = read_device_side(q);
    EXPECT_EQ(v.sizes[2], 2);
    EXPECT_EQ(v.addresses[2], q.devarrays[2]);
    int back[5] = {};
    ASSERT_EQ(cudaMemcpy(back, q.devarrays[1], sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[4], 77);

    int* host_buffers[4];
    for (int j = 0; j < 4; ++j) host_buffers[j] = q.hostarrays[j];
    zudediv::launch(zudediv::test_kivcurarray1_kf1, dim3(3), dim3(1), q.devptr);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(zudediv::curarray_pull(&q), 0);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(q.hostarrays[j], host_buffers[j]) << "pull copies into the existing host buffers";
        for (int k = 0; k < q.sizes[j]; ++k) EXPECT_EQ(q.hostarrays[j][k], k);
    }
}

TEST(Curarray, DeviceDeleteWithAndWithoutADeviceSide)
{
    curarray<int> q;
    q.init(0, 2);
    EXPECT_EQ(zudediv::curarray_device_delete(&q), 0);
    EXPECT_EQ(q.device, 0) << "nothing to delete leaves the device";
    EXPECT_EQ(zudediv::curarray_push(&q), -2);
    EXPECT_EQ(zudediv::curarray_pull(&q), -2);
    q.resize(1, 3);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    EXPECT_EQ(zudediv::curarray_device_delete(&q), 0);
    EXPECT_EQ(q.device, -1);
    EXPECT_EQ(q.devptr, nullptr);
    EXPECT_EQ(q.devarrays[1], nullptr);
    EXPECT_EQ(q.sizes[1], 3) << "the host side stays";
    EXPECT_EQ(zudediv::curarray_push(static_cast<curarray<int>*>(nullptr)), -1);
    EXPECT_EQ(zudediv::curarray_pull(static_cast<curarray<int>*>(nullptr)), -1);
    EXPECT_EQ(zudediv::curarray_device_delete(static_cast<curarray<int>*>(nullptr)), -1);
    EXPECT_EQ(zudediv::curarray_device_new(static_cast<curarray<int>*>(nullptr)), -1);
}

TEST(Curarray, KernelFillsEveryArrayWithItsIndices)
{
    curarray<int> q;
    q.init(0, 100);
    for (int j = 0; j < 100; ++j) q.resize(j, j % 5);
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    zudediv::launch(zudediv::test_kivcurarray1_kf1, dim3(128, 1, 1), dim3(1, 1, 1), q.devptr);
    ASSERT_EQ(zudediv::curarray_pull(&q), 0);
    for (int j = 0; j < 100; ++j) {
        ASSERT_EQ(q.sizes[j], j % 5);
        EXPECT_EQ(q.hostarrays[j] == nullptr, j % 5 == 0);
        for (int k = 0; k < j % 5; ++k) ASSERT_EQ(q.hostarrays[j][k], k);
    }
}

// A kernel's own curarray, made from the device record's fields, is device code's: its destructor
// forgets the fields and releases nothing (on the CPU device too, where the kernel is host code).
__global__ void read_through_a_copy_of_the_record(const curarray<int>* record, int* seen)
{
    curarray<int> local;
    local.device = record->device;
    local.narrays = record->narrays;
    local.sizes = record->sizes;
    local.devarrays = record->devarrays;
    *seen = local.devarrays[1][local.sizes[1] - 1];
}

TEST(Curarray, AKernelsCopyOfTheRecordReleasesNothing)
{
    curarray<int> q;
    q.init(0, 3);
    q.resize(1, 4);
    for (int k = 0; k < 4; ++k) q.hostarrays[1][k] = 10 + k;
    ASSERT_EQ(zudediv::curarray_device_new(&q), 0);
    int* seen = nullptr;
    ASSERT_EQ(cudaMalloc(&seen, sizeof(int)), cudaSuccess);
    zudediv::launch(read_through_a_copy_of_the_record, dim3(1), dim3(1), static_cast<const curarray<int>*>(q.devptr),
                    seen);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int value = 0;
    EXPECT_EQ(cudaMemcpy(&value, seen, sizeof value, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(value, 13);
    expect_mirrored(q);
    std::string printed = testkit::captured_stdout([&] {
        EXPECT_EQ(zudediv::curarray_push(&q), 0);
        EXPECT_EQ(zudediv::curarray_pull(&q), 0);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(q.hostarrays[1][3], 13);
    cudaFree(seen);
}

TEST(Curarray, SelfCheckPrintsSizesAndNoTrapLine)
{
    EXPECT_EQ(testkit::captured_stdout(zudediv::test_kivcurarray1),
              "test_kivcurarray1:\n"
              "array[0], size 5\narray[1], size 5\narray[2], size 5\narray[3], size 5\narray[4], size 5\n"
              "array[0], size 0\narray[1], size 1\narray[2], size 2\narray[3], size 3\narray[4], size 4\n");
}

}  // namespace
