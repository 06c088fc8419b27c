// Host views of the device records of the flat and the ragged array, read back with cudaMemcpy,
// shared by the suites that check what a send or a push left on the device. The records are the
// library's own types, so a field added there shows here.
#pragma once

#include "zudediv/kivcuarray.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace testkit {

/// The 16-byte record of a cuarray<float> device copy.
using flat_record = zudediv::detail::flat_record<float>;

inline flat_record read_flat_record(zudediv::cuarray<float>* d)
{
    flat_record r{-7, 0, nullptr};
    EXPECT_EQ(cudaMemcpy(&r, d, sizeof r, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(r.filler, 0) << "records are written whole, filler included";
    return r;
}

/// The 48-byte record of a curarray<int> device side.
using ragged_record = zudediv::detail::ragged_record<int>;

inline ragged_record read_ragged_record(const zudediv::curarray<int>& q)
{
    ragged_record raw{};
    EXPECT_EQ(cudaMemcpy(&raw, q.devptr, sizeof raw, cudaMemcpyDeviceToHost), cudaSuccess);
    return raw;
}

/// A ragged array's device side as host vectors: the record's count and its two tables.
struct ragged_device_view {
    int device = -2;
    int narrays = -1;
    std::vector<int> sizes;
    std::vector<int*> addresses;
};

inline ragged_device_view read_ragged_device_side(const zudediv::curarray<int>& q)
{
    const ragged_record raw = read_ragged_record(q);
    ragged_device_view v;
    v.device = raw.device;
    v.narrays = raw.narrays;
    EXPECT_EQ(raw.devptr, nullptr);
    EXPECT_EQ(raw.hostarrays, nullptr);
    EXPECT_EQ(raw.filler0, 0);
    EXPECT_EQ(raw.filler1, 0);
    v.sizes.resize(std::size_t(raw.narrays > 0 ? raw.narrays : 0));
    v.addresses.resize(v.sizes.size());
    if (!v.sizes.empty()) {
        EXPECT_EQ(cudaMemcpy(v.sizes.data(), raw.sizes, v.sizes.size() * sizeof(int), cudaMemcpyDeviceToHost),
                  cudaSuccess);
        EXPECT_EQ(
            cudaMemcpy(v.addresses.data(), raw.devarrays, v.addresses.size() * sizeof(int*), cudaMemcpyDeviceToHost),
            cudaSuccess);
    }
    return v;
}

/// Expects the device side to mirror the host object: the same count, sizes and buffer addresses,
/// a buffer exactly where the size is not zero, and the host's elements in every device buffer.
inline void expect_ragged_mirrored(const zudediv::curarray<int>& q)
{
    const ragged_device_view v = read_ragged_device_side(q);
    ASSERT_EQ(v.narrays, q.narrays);
    EXPECT_EQ(v.device, q.device);
    for (int j = 0; j < q.narrays; ++j) {
        const std::size_t u = std::size_t(j);
        EXPECT_EQ(v.sizes[u], q.sizes[j]) << j;
        EXPECT_EQ(v.addresses[u], q.devarrays[j]) << j;
        EXPECT_EQ(q.sizes[j] == 0, q.hostarrays[j] == nullptr) << j;
        EXPECT_EQ(q.sizes[j] == 0, q.devarrays[j] == nullptr) << j;
        if (q.sizes[j] > 0 && q.devarrays[j] != nullptr && q.hostarrays[j] != nullptr) {
            std::vector<int> device_elements(std::size_t(q.sizes[j]));
            EXPECT_EQ(cudaMemcpy(device_elements.data(), q.devarrays[j], device_elements.size() * sizeof(int),
                                 cudaMemcpyDeviceToHost),
                      cudaSuccess);
            EXPECT_EQ(device_elements, std::vector<int>(q.hostarrays[j], q.hostarrays[j] + q.sizes[j])) << j;
        }
    }
}

}  // namespace testkit
