// cuarray<T>: a flat array that owns its elements in host memory and can place a copy of itself
// in device memory (a 16-byte record {length, data} naming a device buffer), so that a kernel can
// take a pointer to a cuarray and walk its elements. The library provides float and int.
#pragma once

#include "zudediv/common.h"

#include <cstddef>
#include <cstdlib>

namespace zudediv {

/// Flat host array with a device copy made on demand. The record is the same on host and device:
/// length at bytes 0-3, filler at 4-7, data at 8-15. A device copy is owned by whoever holds the
/// device pointer to its record; the device operations take that pointer's address so they can
/// replace or null it. Copying a cuarray is not allowed: two owners would release one buffer.
template <typename T>
class cuarray {
public:
    int length;
    T* data;

    /// Empty: length 0, data null.
    __host__ __device__ cuarray() : length(0), data(nullptr) {}
    cuarray(const cuarray&) = delete;
    cuarray& operator=(const cuarray&) = delete;

    /// Releases data (array delete on the host, the device heap's free in device code) and leaves
    /// the array empty.
    __host__ __device__ ~cuarray()
    {
        if (data != nullptr) {
            if (platform::on_gpu()) {
                free(data);
            } else {
                delete[] data;
            }
            data = nullptr;
        }
        length = 0;
    }

    /// Resizes to n elements, keeping the first min(length, n) and zeroing the rest; n <= 0
    /// releases the buffer and leaves the array empty. A failed allocation throws std::bad_alloc
    /// and leaves the array as it was.
    void resize(const int& n);

    /// Brings the device copy up to date: copies the elements in place when the copy already holds
    /// the same non-zero length, otherwise makes a fresh copy (_device_send_overwrite). Returns 1,
    /// -1 when the in-place element copy failed (copy kept, elements undefined), or the codes of
    /// _device_send_overwrite.
    int device_send(cuarray<T>** dptr);

    /// Releases any existing copy (as device_free) and makes a fresh one; a negative length or a
    /// null data makes the empty record {0, null}. Returns 1 on success; -1 record allocation
    /// failed; -2 element buffer allocation failed (the record is released too and *dptr is null,
    /// so no record with unwritten contents is ever left behind); -3 element copy failed (copy
    /// present, elements undefined); -4 record allocation for an empty array failed; -5 the record
    /// itself could not be written (record and buffer released, *dptr null).
    int _device_send_overwrite(cuarray<T>** dptr);

    /// Releases the device copy (its element buffer, then its record) and sets *dptr to null. A
    /// null *dptr does nothing. If the record cannot be read back, its buffer cannot be found and
    /// stays allocated; the record itself is still released.
    void device_free(cuarray<T>** dptr);
};

static_assert(sizeof(cuarray<float>) == 16, "the cuarray record is 16 bytes on host and device");
static_assert(offsetof(cuarray<float>, length) == 0 && offsetof(cuarray<float>, data) == 8,
              "length at byte 0, data at byte 8");

/// Sums dq's elements one by one from 0.0 into *sum, storing the running sum after every addition.
/// Written for one GPU thread.
__global__ void test_cuarray_sum_kf(cuarray<float>* dq, float* sum);

/// Sends q to the device, prints "error: res=<status>", sums it with test_cuarray_sum_kf and returns
/// the sum (0 for a null q). A kernel error prints "test_cuarray_sum Error: <text>". Host only.
float test_cuarray_sum(cuarray<float>* q);

/// Sums 0..99 on the device and prints q1.length=100, error: res=1, sum of array: 4950. Host only.
void test_cuarray();

}  // namespace zudediv
