// curarray<T>: a ragged array (a fixed number of independently sized arrays) mirrored between host
// memory and one GPU. The host object owns its host buffers and, through devptr, a device record of
// the same 48-byte layout through which a kernel reaches every array. Push, pull and delete switch
// the calling thread to the object's device and restore the previous one. The library provides
// curarray<int>.
#pragma once

#include "zudediv/common.h"

#include <cstddef>

namespace zudediv {

template <typename T>
class curarray;

/// Builds the device side on the current device (deleting an existing one first): a size table,
/// one buffer per non-empty array filled from the host, an address table and the record. If any
/// allocation or copy fails, everything it made is released, devptr stays null and -2 is returned
/// (the error stays pending for the next trap). Returns 0 on success, -1 for a null object.
template <typename T>
int curarray_device_new(curarray<T>* q);

/// Host to device: reallocates the device buffer of every array whose size or buffer changed,
/// copies every non-empty array, rewrites the device tables and the record, then traps pending
/// errors with "curarray_push cuda error:". Returns 0; -1 for a null object, -2 without a device
/// side, -3 when a staging table cannot be allocated, -4 when the device tables cannot be read
/// (all before any change); -5 when some device buffer could not be allocated (that array is
/// recorded as empty on the device; push again to retry); -6 when the device tables or the record
/// could not be rewritten (they may name released buffers: push again before any kernel runs).
template <typename T>
int curarray_push(curarray<T>* q);

/// Device to host: adopts the device's buffer addresses and sizes (host buffers are reallocated,
/// contents not kept, where a size changed) and copies every array, trapping with "dbg1", "dbg2",
/// "dbg3" and "<j> dbg <size>" after each copy. Returns 0; -1 for a null object, -2 without a
/// device side, -3 when a staging table cannot be allocated, -4 when the device tables cannot be
/// read (all before any change). An array whose host buffer cannot be allocated keeps the
/// device's size with a null buffer and is not copied.
template <typename T>
int curarray_pull(curarray<T>* q);

/// Releases every device buffer, the device tables and the record; device becomes -1 and devptr
/// null. Without a device side it does nothing (device unchanged) and returns 0. Returns -1 for a
/// null object, -2 when the record could not be read back (its tables then stay allocated).
template <typename T>
int curarray_device_delete(curarray<T>* q);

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
    __host__ __device__ curarray()
        : device(-1), devptr(nullptr), narrays(0), sizes(nullptr), hostarrays(nullptr), devarrays(nullptr)
    {
    }
    curarray(const curarray&) = delete;
    curarray& operator=(const curarray&) = delete;

    /// On the host, deletes the device side and releases all host memory. In device code it only
    /// resets every field: the device record owns nothing.
    __host__ __device__ ~curarray()
    {
        if constexpr (platform::on_gpu()) {
            device = -1;
            devptr = nullptr;
            narrays = 0;
            sizes = nullptr;
            hostarrays = nullptr;
            devarrays = nullptr;
        } else {
            release_host_side();
        }
    }

    /// On a freshly constructed object: records the device and allocates the three tables for
    /// count arrays, all sizes 0 and all buffers null. If a table cannot be allocated (or count is
    /// negative) the object is left with no arrays and every table null.
    void init(int dev, int count);

    /// Resizes host array j to n elements, keeping the first min(old, n) and zeroing the rest;
    /// n = 0 releases the buffer. A failed allocation, a negative n or an index outside
    /// 0..narrays-1 changes nothing. The device buffer keeps its size until the next push.
    void resize(int j, int n);

private:
    void release_host_side();
    void release_tables();
};

static_assert(sizeof(curarray<int>) == 48, "the curarray record is 48 bytes");
static_assert(offsetof(curarray<int>, device) == 0 && offsetof(curarray<int>, devptr) == 8 &&
                  offsetof(curarray<int>, narrays) == 16 && offsetof(curarray<int>, sizes) == 24 &&
                  offsetof(curarray<int>, hostarrays) == 32 && offsetof(curarray<int>, devarrays) == 40,
              "record field offsets");

/// Each thread takes arrays j = i, i + S, ... and stores k in element k of each.
__global__ void test_kivcurarray1_kf1(curarray<int>* dq);

/// Mirrors 100 arrays, resizes them to 5 then to j mod 5, fills them on the device and pulls them
/// back, printing the sizes of arrays 0 to 4 twice. Host only.
void test_kivcurarray1();

}  // namespace zudediv
