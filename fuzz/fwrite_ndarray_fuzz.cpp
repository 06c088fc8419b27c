// libFuzzer target for fwrite_ndarray: arbitrary shapes (count, sizes) and data lengths, written to
// a memory stream, with the written bytes checked against the file layout, and again to a stream
// that refuses bytes past a capacity, with the status and the bytes it took checked.
//
// Input: byte 0 = dimension count (signed, folded into -2..7), then 4 bytes per size (int32), then
// 2 bytes of data length (0..65535 floats); the remaining bytes seed the element values, and their
// first two choose the capacity of the refusing stream.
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

// An unbuffered stream that takes at most `capacity` bytes, then refuses every write.
struct limited_sink {
    std::size_t capacity;
    std::size_t taken;
    const char* expected;  // the bytes it must be given, in order
};

ssize_t limited_write(void* cookie, const char* bytes, std::size_t size)
{
    auto* sink = static_cast<limited_sink*>(cookie);
    const std::size_t n = size < sink->capacity - sink->taken ? size : sink->capacity - sink->taken;
    if (n != 0 && std::memcmp(bytes, sink->expected + sink->taken, n) != 0) std::abort();
    sink->taken += n;
    return ssize_t(n);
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
    const std::size_t capacity_choice = at + 2 <= size ? std::size_t(bytes[at] | (bytes[at + 1] << 8)) : 0;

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

    // The same arrays to a stream that fills up somewhere in (or just after) the record.
    limited_sink sink{capacity_choice % (written + 2), 0, buffer};
    std::FILE* limited = fopencookie(&sink, "w", cookie_io_functions_t{nullptr, limited_write, nullptr, nullptr});
    if (limited == nullptr) std::abort();
    std::setvbuf(limited, nullptr, _IONBF, 0);
    const int limited_status = zudediv::fwrite_ndarray(limited, &shape, &data);
    std::fclose(limited);
    // A refused byte anywhere in the record makes the call fail; the stream keeps what it took.
    const bool refused = sink.capacity < written;
    const int want = refused ? zudediv::fwrite_ndarray_write_failed : status;
    if (limited_status != want || sink.taken != (refused ? sink.capacity : written)) std::abort();
    std::free(buffer);
    if (ndims <= 0) shape.length = 0;
    return 0;
}
