// cuarray<T>: a flat array that owns its elements in host memory and can place a copy of itself
// in device memory (a 16-byte record {length, data} naming a device buffer), so that a kernel can
// take a pointer to a cuarray and walk its elements. The library provides float and int.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/records.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace zudediv {

/// Statuses of cuarray's device operations. -1 means the first step that can fail: the record
/// allocation of a fresh send, or the element copy of a device_send into an existing copy.
enum : int {
    cuarray_ok = 1,
    cuarray_record_allocation_failed = -1,
    cuarray_in_place_copy_failed = -1,
    cuarray_buffer_allocation_failed = -2,
    cuarray_element_copy_failed = -3,
    cuarray_empty_record_allocation_failed = -4,
    cuarray_record_write_failed = -5,
    cuarray_null_address = -6,
    cuarray_foreign_record = -7,
    cuarray_record_unreadable = -8
};

namespace detail {

/// Stops a build that calls a host operation of a cuarray the library does not provide, instead of
/// failing at link time. The type itself (its layout, its fields in kernels) stays usable.
template <typename T>
constexpr void require_flat_array_element()
{
    static_assert(std::is_same<T, float>::value || std::is_same<T, int>::value,
                  "zudediv::cuarray<T>: resize and the device operations exist for cuarray<float> and "
                  "cuarray<int> only");
}

}  // namespace detail

/// Flat host array with a device copy made on demand. The record is the same on host and device:
/// length at bytes 0-3, filler at 4-7, data at 8-15. A device copy is owned by whoever holds the
/// device pointer to its record; the device operations take that pointer's address so they can
/// replace or null it. Copying a cuarray is not allowed: two owners would release one buffer.
///
/// On the CPU device every device pointer the operations are given or read is checked against the
/// live allocations first: a *dptr that is not a live 16-byte record, or a record naming no live
/// buffer of its length, is answered with cuarray_foreign_record (-7) and nothing is touched. On a
/// GPU the pointers are trusted.
template <typename T>
class cuarray {
public:
    int length;
    T* data;

    /// Empty: length 0, data null.
    ZUDEDIV_HOST_DEVICE cuarray() : length(0), data(nullptr) {}
    cuarray(const cuarray&) = delete;
    cuarray& operator=(const cuarray&) = delete;

    /// Releases data (array delete on the host, the device heap's free in device code) and leaves
    /// the array empty.
    ZUDEDIV_HOST_DEVICE ~cuarray()
    {
        if (data != nullptr) {
            // A kernel's own array holds memory of the device heap (device-side malloc).
            platform::release_array(data);
            data = nullptr;
        }
        length = 0;
    }

    /// Resizes to n elements, keeping the first min(length, n) and zeroing the rest; n <= 0
    /// releases the buffer and leaves the array empty. n is read before anything changes, so it
    /// may name one of this array's own elements. A failed allocation throws std::bad_alloc and
    /// leaves the array as it was.
    void resize(const int& n)
    {
        detail::require_flat_array_element<T>();
        resize_host(n);
    }

    /// Brings the device copy up to date: copies the elements in place when the copy already holds
    /// the same non-zero length, otherwise makes a fresh copy (_device_send_overwrite). Returns 1,
    /// -1 when the in-place element copy failed (copy kept, elements undefined; send again), the
    /// codes of _device_send_overwrite, -6 for a null dptr, -7 for a foreign *dptr (CPU device), or
    /// -8 when the existing record cannot be read back (copy kept as it was; send again).
    int device_send(cuarray<T>** dptr)
    {
        detail::require_flat_array_element<T>();
        return send(dptr);
    }

    /// Releases any existing copy (as device_free; if that fails its status is returned and nothing
    /// is made) and makes a fresh one; a negative length or a null data makes the empty record
    /// {0, null}. Returns 1 on success; -1 record allocation failed; -2 element buffer allocation
    /// failed (the record is released too and *dptr is null, so no record with unwritten contents
    /// is ever left behind); -3 element copy failed (copy present, elements undefined; send again);
    /// -4 record allocation for an empty array failed; -5 the record itself could not be written
    /// (record and buffer released, *dptr null); -6 null dptr; -7, -8 as device_free. After -1,
    /// -2, -4 and -5 nothing is left allocated, so sending again is the whole recovery.
    int _device_send_overwrite(cuarray<T>** dptr)
    {
        detail::require_flat_array_element<T>();
        return send_overwrite(dptr);
    }

    /// Releases the device copy (its record, then its element buffer) and sets *dptr to null.
    /// Returns 1, also for a null *dptr (nothing to do); -6 for a null dptr; -7 when *dptr is not a
    /// live record or names no live buffer, as the CPU device checks, or when the runtime refuses
    /// to free the record (a pointer into the middle of an allocation, on a GPU too): nothing is
    /// released and *dptr is kept (should the runtime release the record but refuse its buffer,
    /// *dptr is null); -8 when the record cannot be read back (nothing released, *dptr kept: free
    /// again).
    int device_free(cuarray<T>** dptr)
    {
        detail::require_flat_array_element<T>();
        return free_copy(dptr);
    }

private:
    void resize_host(int n);
    int send(cuarray<T>** dptr);
    int send_overwrite(cuarray<T>** dptr);
    int free_copy(cuarray<T>** dptr);
};

static_assert(sizeof(cuarray<float>) == sizeof(detail::flat_record<float>) &&
                  offsetof(cuarray<float>, length) == offsetof(detail::flat_record<float>, length) &&
                  offsetof(cuarray<float>, data) == offsetof(detail::flat_record<float>, data),
              "a cuarray is laid out as its device record");
static_assert(sizeof(cuarray<int>) == sizeof(detail::flat_record<int>) &&
                  offsetof(cuarray<int>, length) == offsetof(detail::flat_record<int>, length) &&
                  offsetof(cuarray<int>, data) == offsetof(detail::flat_record<int>, data),
              "a cuarray is laid out as its device record");

/// Sums dq's elements one by one from 0.0 into *sum, storing the running sum after every addition.
/// Written for one GPU thread.
__global__ void test_cuarray_sum_kf(cuarray<float>* dq, float* sum);

/// Sends q to the device, prints "error: res=<status>", sums it with test_cuarray_sum_kf and returns
/// the sum (0 for a null q). A kernel error prints "test_cuarray_sum Error: <text>". Host only.
float test_cuarray_sum(cuarray<float>* q);

/// Sums 0..99 on the device and prints q1.length=100, error: res=1, sum of array: 4950. Host only.
void test_cuarray();

}  // namespace zudediv
