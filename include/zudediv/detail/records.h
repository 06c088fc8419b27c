// The device records of the flat and the ragged array as plain data: the bytes a send or a push
// writes to device memory and reads back whole with cudaMemcpy. Host code handles records only
// through these types, never through a cuarray or curarray value whose destructor would release
// the device addresses it holds.
#pragma once

// Internal to the library's headers, which include platform.h first.
#if !defined(ZUDEDIV_PUBLIC_HEADERS)
#error "zudediv/detail/records.h is internal: include a public header such as zudediv/kivcuarray.h"
#endif

#include <cstddef>
#include <type_traits>

namespace zudediv {

template <typename T>
class cuarray;
template <typename T>
class curarray;

namespace detail {

/// The 16-byte record of a cuarray<T> device copy: length at bytes 0-3, data at 8-15.
template <typename T>
struct flat_record {
    int length;
    int filler;  ///< bytes 4-7: alignment, no meaning; written as zero
    T* data;     ///< device element buffer, null for an empty copy
};

/// The 48-byte record of a curarray<T> device side: device 0-3, devptr 8-15, narrays 16-19,
/// sizes 24-31, hostarrays 32-39, devarrays 40-47.
template <typename T>
struct ragged_record {
    int device;
    int filler0;          ///< bytes 4-7: alignment, written as zero
    curarray<T>* devptr;  ///< always null in a device record
    int narrays;
    int filler1;     ///< bytes 20-23: alignment, written as zero
    int* sizes;      ///< device table of narrays sizes
    T** hostarrays;  ///< always null in a device record
    T** devarrays;   ///< device table of narrays device buffer addresses
};

/// Safe to copy byte for byte to and from the device, and to view through offsetof.
template <typename Record>
constexpr bool plain_record = std::conjunction_v<std::is_trivially_copyable<Record>, std::is_standard_layout<Record>>;

static_assert(plain_record<flat_record<float>> && sizeof(flat_record<float>) == 16, "flat record: 16 plain bytes");
static_assert(offsetof(flat_record<float>, length) == 0 && offsetof(flat_record<float>, data) == 8,
              "flat record: length at byte 0, data at byte 8");
static_assert(plain_record<ragged_record<int>> && sizeof(ragged_record<int>) == 48, "ragged record: 48 plain bytes");
static_assert(offsetof(ragged_record<int>, device) == 0 && offsetof(ragged_record<int>, devptr) == 8 &&
                  offsetof(ragged_record<int>, narrays) == 16 && offsetof(ragged_record<int>, sizes) == 24 &&
                  offsetof(ragged_record<int>, hostarrays) == 32 && offsetof(ragged_record<int>, devarrays) == 40,
              "ragged record: field offsets");

}  // namespace detail
}  // namespace zudediv
