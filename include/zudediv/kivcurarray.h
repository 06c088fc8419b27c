// curarray<T>: a ragged array (a fixed number of independently sized arrays) mirrored between host
// memory and one GPU. The host object owns its host buffers and, through devptr, a device record of
// the same 48-byte layout through which a kernel reaches every array. Push, pull and delete switch
// the calling thread to the object's device and restore the previous one. The library provides
// curarray<int>.
#pragma once

#include "zudediv/common.h"
#include "zudediv/detail/records.h"

#include <cstddef>
#include <type_traits>

namespace zudediv {

template <typename T>
class curarray;

/// Statuses of the ragged array's operations; each number means the same in every operation.
enum : int {
    curarray_ok = 0,
    curarray_null_object = -1,
    /// push, pull: the object has no device side; device_new: it could not be built, none is left.
    curarray_no_device_side = -2,
    /// A host staging table could not be allocated; nothing changed.
    curarray_staging_failed = -3,
    /// The device record or its tables could not be read back; nothing changed.
    curarray_unreadable = -4,
    /// push: a device buffer, pull: a host buffer could not be allocated.
    curarray_allocation_failed = -5,
    /// push: the device tables or the record could not be rewritten.
    curarray_write_failed = -6,
    /// The device record counts other arrays than the object, or (CPU device only; a GPU's
    /// pointers are trusted) devptr is not a live 48-byte record or its tables are not live tables
    /// of narrays entries, or (delete) the runtime refuses to free the record; nothing changed.
    curarray_foreign_device_side = -7,
    /// push, pull: an element copy failed, or the array has no host buffer to copy.
    curarray_copy_failed = -8,
    /// The object's device cannot be made current (it no longer exists); nothing changed.
    curarray_device_unavailable = -9
};

namespace detail {

/// Stops a build that uses a host operation of a curarray the library does not provide, instead of
/// failing at link time. The type itself (its layout, its fields in kernels) stays usable.
template <typename T>
constexpr void require_ragged_array_element()
{
    static_assert(std::is_same<T, int>::value,
                  "zudediv::curarray<T>: the host object and its operations exist for curarray<int> only");
}

template <typename T>
int ragged_device_new(curarray<T>* q);
template <typename T>
int ragged_push(curarray<T>* q);
template <typename T>
int ragged_pull(curarray<T>* q);
template <typename T>
int ragged_device_delete(curarray<T>* q);

}  // namespace detail

/// Builds the device side on the current device (deleting an existing one first; if that fails its
/// status is returned and nothing more is done): a size table, one buffer per non-empty array
/// filled from the host, an address table and the record. If any allocation or copy fails,
/// everything it made is released, devptr stays null and -2 is returned (the error stays pending
/// for the next trap): calling it again is the recovery. Returns 0 on success, -1 for a null object.
template <typename T>
int curarray_device_new(curarray<T>* q)
{
    detail::require_ragged_array_element<T>();
    return detail::ragged_device_new(q);
}

/// Host to device: gives every array whose size or buffer changed a new device buffer, copies every
/// non-empty array, rewrites the device tables and the record, then traps pending errors with
/// "curarray_push cuda error:". A replaced buffer is released only once the device tables name
/// its successor, so after every status the host's devarrays agree with the device's address table
/// and pushing again is the recovery. Returns 0; before any change: -1 null object, -2 no device
/// side, -3, -4, -7, -9 (see the statuses); after: -5 some device buffer could not be allocated
/// (that array is recorded as empty on the device), -8 some element copy failed or an array has
/// no host buffer (its device contents are undefined; after a pull's -5, pull again first), -6 the
/// device tables or the record could not be rewritten (a table not written: the device keeps its
/// old tables and buffers and the new buffers are released; the record alone, which only repeats
/// what it held: the new tables and buffers stand; only if putting the old address table back
/// fails too does the device keep the new buffers with a stale size table: push again before any
/// kernel or pull).
template <typename T>
int curarray_push(curarray<T>* q)
{
    detail::require_ragged_array_element<T>();
    return detail::ragged_push(q);
}

/// Device to host: adopts the device's buffer addresses and sizes (host buffers are reallocated,
/// contents not kept, where a size changed) and copies every array, trapping with "dbg1", "dbg2",
/// "dbg3" and "<j> dbg <size>" after each copy. Returns 0; before any change: -1 null object, -2
/// no device side, -3, -4, -7, -9; after: -5 some host buffer could not be allocated (that array
/// keeps the device's size with a null buffer and is not copied), -8 some element copy failed
/// (that array's host contents are undefined). Pulling again is the recovery: an array without a
/// host buffer gets one.
template <typename T>
int curarray_pull(curarray<T>* q)
{
    detail::require_ragged_array_element<T>();
    return detail::ragged_pull(q);
}

/// Releases the device record, the device tables and every device buffer; device becomes -1 and
/// devptr null. Without a device side it does nothing (device unchanged) and returns 0. Returns -1
/// for a null object; -4 when the record cannot be read back, -7 for a foreign device side, -9
/// when the object's device cannot be made current: in these nothing is released (delete again).
template <typename T>
int curarray_device_delete(curarray<T>* q)
{
    detail::require_ragged_array_element<T>();
    return detail::ragged_device_delete(q);
}

/// Ragged host/device array. Record layout (host object and device record alike): device at bytes
/// 0-3, devptr 8-15, narrays 16-19, sizes 24-31, hostarrays 32-39, devarrays 40-47. Not copyable:
/// the object owns its buffers.
template <typename T>
class curarray {
public:
    int device;           ///< CUDA device holding the device side, -1 when there is none
    curarray<T>* devptr;  ///< device address of the device record (null in the record itself)
    int narrays;          ///< number of arrays
    int* sizes;           ///< per-array sizes (host table, or device table in the record)
    T** hostarrays;       ///< per-array host buffers (null in the record)
    T** devarrays;        ///< per-array device buffers (host copy, or device table in the record)

    /// No device, no arrays, every pointer null.
    ZUDEDIV_HOST_DEVICE curarray()
        : device(-1), devptr(nullptr), narrays(0), sizes(nullptr), hostarrays(nullptr), devarrays(nullptr)
    {
    }
    curarray(const curarray&) = delete;
    curarray& operator=(const curarray&) = delete;

    /// On the host, deletes the device side and releases all host memory. If the device side cannot
    /// be deleted (see curarray_device_delete), what the object knows of it is still released: from
    /// the current device when the object's own is gone; its buffers and record, but not its two
    /// tables, when the record cannot be read; nothing of a foreign one. In device code (a kernel's
    /// own object, on a GPU and on the CPU device alike) it only resets every field: the device
    /// record owns nothing.
    ZUDEDIV_HOST_DEVICE ~curarray()
    {
        // A kernel's own object (a copy of the device record, say) owns nothing: it only forgets.
        if constexpr (!platform::on_gpu()) {
            if (!platform::in_device_code()) {
                detail::require_ragged_array_element<T>();
                release_host_side();
                return;
            }
        }
        forget_fields();
    }

    /// Records the device and allocates the three tables for count arrays, all sizes 0 and all
    /// buffers null. On a used object it first releases everything, as the destructor does, so the
    /// object starts afresh with no device side. If a table cannot be allocated (or count is
    /// negative) the object is left with no arrays and every table null.
    void init(int dev, int count)
    {
        detail::require_ragged_array_element<T>();
        init_host(dev, count);
    }

    /// Resizes host array j to n elements, keeping the first min(old, n) and zeroing the rest;
    /// n = 0 releases the buffer. A failed allocation, a negative n or an index outside
    /// 0..narrays-1 changes nothing. The device buffer keeps its size until the next push.
    void resize(int j, int n)
    {
        detail::require_ragged_array_element<T>();
        resize_host(j, n);
    }

private:
    // The constructor's values, releasing nothing.
    ZUDEDIV_HOST_DEVICE void forget_fields()
    {
        device = -1;
        devptr = nullptr;
        narrays = 0;
        sizes = nullptr;
        hostarrays = nullptr;
        devarrays = nullptr;
    }
    void init_host(int dev, int count);
    void resize_host(int j, int n);
    void release_host_side();
    void release_tables();
};

static_assert(sizeof(curarray<int>) == sizeof(detail::ragged_record<int>) &&
                  offsetof(curarray<int>, device) == offsetof(detail::ragged_record<int>, device) &&
                  offsetof(curarray<int>, devptr) == offsetof(detail::ragged_record<int>, devptr) &&
                  offsetof(curarray<int>, narrays) == offsetof(detail::ragged_record<int>, narrays) &&
                  offsetof(curarray<int>, sizes) == offsetof(detail::ragged_record<int>, sizes) &&
                  offsetof(curarray<int>, hostarrays) == offsetof(detail::ragged_record<int>, hostarrays) &&
                  offsetof(curarray<int>, devarrays) == offsetof(detail::ragged_record<int>, devarrays),
              "a curarray is laid out as its device record");

/// Each thread takes arrays j = i, i + S, ... and stores k in element k of each.
__global__ void test_kivcurarray1_kf1(curarray<int>* dq);

/// Mirrors 100 arrays, resizes them to 5 then to j mod 5, fills them on the device and pulls them
/// back, printing the sizes of arrays 0 to 4 twice. Host only.
void test_kivcurarray1();

}  // namespace zudediv
