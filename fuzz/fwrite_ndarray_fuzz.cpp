// libFuzzer target for fwrite_ndarray: arbitrary shapes (count, sizes) and data lengths, written to
// a memory stream, with the written bytes checked against the file layout.
//
// Input: byte 0 = dimension count (signed, folded into -2..7), then 4 bytes per size (int32), then
// 2 bytes of data length (0..65535 floats); the remaining bytes seed the element values.
#include "zudediv/kivcuarray_dops.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The element count the layout rule defines, independently of the writer: the product of the
// sizes, 0 when any is <= 0, 1 without sizes; -1 when it leaves 64 bits.
long long expected_count(const std::vector<int>& dims)
{
    __int128 count = 1;
    bool zero = false;
    for (int d : dims) {
        if (d <= 0) {
            zero = true;
        } else if (count <= (__int128)0x7fffffffffffffffLL) {
            count *= d;
        }
    }
    if (zero) return 0;
    return count > (__int128)0x7fffffffffffffffLL ? -1 : (long long)count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The mismatch message goes to standard output; keep the fuzzer's own output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 1) return 0;
    const int ndims = int(std::int8_t(bytes[0])) % 10 - 2;
    std::size_t at = 1;
    std::vector<int> dims;
    for (int k = 0; k < ndims && at + 4 <= size; ++k, at += 4) {
        int d;
        std::memcpy(&d, bytes + at, 4);
        dims.push_back(d);
    }
    if (int(dims.size()) < ndims) return 0;
    int length = 0;
    if (at + 2 <= size) {
        length = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
    }

    zudediv::cuarray<int> shape;
    if (ndims > 0) {
        shape.resize(ndims);
        std::memcpy(shape.data, dims.data(), dims.size() * sizeof(int));
    } else {
        shape.length = ndims;  // a negative count with no table: no size is read
    }
    zudediv::cuarray<float> data;
    data.resize(length);
    for (int i = 0; i < length; ++i) data.data[i] = float(bytes[(at + std::size_t(i)) % size]) - 100.0f;

    char* buffer = nullptr;
    std::size_t written = 0;
    std::FILE* stream = open_memstream(&buffer, &written);
    if (stream == nullptr) std::abort();
    const int status = zudediv::fwrite_ndarray(stream, &shape, &data);
    std::fclose(stream);

    const long long count = expected_count(dims);
    if (count != length) {
        if (status != zudediv::fwrite_ndarray_size_mismatch || written != 0) std::abort();
    } else {
        const std::size_t header = ndims > 0 ? 4 + 4 * std::size_t(ndims) : 4;
        const std::size_t body = ndims > 0 && count > 0 ? 4 * std::size_t(length) : 0;
        if (status != zudediv::fwrite_ndarray_ok || written != header + body) std::abort();
        int stored_ndims;
        std::memcpy(&stored_ndims, buffer, 4);
        if (stored_ndims != ndims) std::abort();
        if (ndims > 0 && std::memcmp(buffer + 4, dims.data(), 4 * std::size_t(ndims)) != 0) std::abort();
        if (body != 0 && std::memcmp(buffer + header, data.data, body) != 0) std::abort();
    }
    std::free(buffer);
    if (ndims <= 0) shape.length = 0;
    return 0;
}
