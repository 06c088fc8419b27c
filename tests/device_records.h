// Host views of the device records of the flat and the ragged array, read back with cudaMemcpy,
// shared by the suites that check what a send or a push left on the device.
#pragma once

#include "zudediv/kivcuarray.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace testkit {

/// The 16-byte record of a cuarray<float> device copy.
struct flat_record {
    int length;
    float* data;
};

inline flat_record read_flat_record(zudediv::cuarray<float>* d)
{
    flat_record r{-7, nullptr};
    EXPECT_EQ(cudaMemcpy(&r, d, sizeof r, cudaMemcpyDeviceToHost), cudaSuccess);
    return r;
}

/// The 48-byte record of a curarray<int> device side, as raw fields.
struct ragged_record {
    int device, filler0;
    void* devptr;
    int narrays, filler1;
    int* sizes;
    void* hostarrays;
    int** devarrays;
};

inline ragged_record read_ragged_record(const zudediv::curarray<int>& q)
{
    ragged_record raw{};
    EXPECT_EQ(cudaMemcpy(&raw, q.devptr, sizeof raw, cudaMemcpyDeviceToHost), cudaSuccess);
    return raw;
}

}  // namespace testkit
