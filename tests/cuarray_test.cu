// The flat host/device array and the n-dimensional array writer.
#include "device_eval.h"
#include "device_records.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using zudediv::cuarray;

using record = testkit::flat_record;

record read_device_record(cuarray<float>* d) { return testkit::read_flat_record(d); }

std::vector<float> read_device_elements(const record& r)
{
    std::vector<float> out(static_cast<std::size_t>(r.length > 0 ? r.length : 0));
    if (!out.empty()) {
        EXPECT_EQ(cudaMemcpy(out.data(), r.data, out.size() * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    }
    return out;
}

void fill_with_indices(cuarray<float>& q, int n)
{
    q.resize(n);
    for (int i = 0; i < n; ++i) q.data[i] = float(i);
}

TEST(Cuarray, ResizeKeepsThePrefixAndZeroesTheRest)
{
    cuarray<float> q;
    EXPECT_EQ(q.length, 0);
    EXPECT_EQ(q.data, nullptr);
    q.resize(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q.data[i], 0.0f);
    cuarray<float> ten;
    fill_with_indices(ten, 10);
    ten.resize(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ten.data[i], i < 10 ? float(i) : 0.0f);
    ten.resize(5);
    ASSERT_EQ(ten.length, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ten.data[i], float(i));
    for (int n : {0, -3}) {
        ten.resize(n);
        EXPECT_EQ(ten.length, 0);
        EXPECT_EQ(ten.data, nullptr);
    }
    cuarray<int> shape;
    shape.resize(2);
    EXPECT_EQ(shape.data[1], 0);
}

TEST(Cuarray, SendsMakeReuseAndReplaceDeviceCopies)
{
    cuarray<float> empty;
    cuarray<float>* d = nullptr;
    EXPECT_EQ(empty.device_send(&d), 1);
    ASSERT_NE(d, nullptr);
    record r = read_device_record(d);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(empty.device_send(&d), 1) << "an empty copy is replaced, not reused";
    ASSERT_NE(d, nullptr);
    empty.device_free(&d);
    EXPECT_EQ(d, nullptr);

    // A positive length with no data, or a negative length, is sent as empty.
    cuarray<float> odd;
    odd.length = 5;
    EXPECT_EQ(odd._device_send_overwrite(&d), 1);
    r = read_device_record(d);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.data, nullptr);
    odd.length = 0;
    odd.device_free(&d);

    cuarray<float> q;
    fill_with_indices(q, 100);
    ASSERT_EQ(q.device_send(&d), 1);
    cuarray<float>* first_record = d;
    const record first = read_device_record(d);
    EXPECT_EQ(first.length, 100);
    for (int i = 0; i < 100; ++i) q.data[i] = float(2 * i);
    ASSERT_EQ(q.device_send(&d), 1);
    EXPECT_EQ(d, first_record) << "same length keeps the record";
    const record again = read_device_record(d);
    EXPECT_EQ(again.data, first.data) << "and the element buffer";
    const std::vector<float> elements = read_device_elements(again);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(elements[std::size_t(i)], float(2 * i));

    cuarray<float> fifty;
    fill_with_indices(fifty, 50);
    ASSERT_EQ(fifty.device_send(&d), 1);
    const record replaced = read_device_record(d);
    EXPECT_EQ(replaced.length, 50);
    EXPECT_EQ(read_device_elements(replaced)[49], 49.0f);
    fifty.device_free(&d);
    EXPECT_EQ(d, nullptr);
    fifty.device_free(&d);  // a null device pointer does nothing
    EXPECT_EQ(d, nullptr);
    fifty.device_free(nullptr);
}

TEST(Cuarray, SumKernelAddsInIndexOrder)
{
    float* dsum = nullptr;
    ASSERT_EQ(cudaMalloc(&dsum, sizeof(float)), cudaSuccess);
    for (int n : {0, 3, 100}) {
        cuarray<float> q;
        if (n > 0) fill_with_indices(q, n);
        if (n == 3) {
            q.data[0] = 1e8f;
            q.data[1] = 1.0f;
            q.data[2] = -1e8f;  // in index order the 1 is lost: (1e8 + 1) - 1e8 == 0
        }
        cuarray<float>* d = nullptr;
        ASSERT_EQ(q.device_send(&d), 1);
        float sentinel = 123.0f;
        cudaMemcpy(dsum, &sentinel, sizeof sentinel, cudaMemcpyHostToDevice);
        zudediv::launch(zudediv::test_cuarray_sum_kf, dim3(1), dim3(1), d, dsum);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        float sum = -1;
        cudaMemcpy(&sum, dsum, sizeof sum, cudaMemcpyDeviceToHost);
        EXPECT_EQ(sum, n == 0 ? 0.0f : (n == 3 ? 0.0f : 4950.0f)) << n;
        q.device_free(&d);
    }
    cudaFree(dsum);
}

// A kernel's own cuarray holds memory of the device heap, and its destructor gives it back there
// (free, not the host's delete[]: AddressSanitizer tells the two apart on the CPU device).
__global__ void array_of_the_device_heap(float* out)
{
    zudediv::cuarray<float> local;
    local.data = static_cast<float*>(malloc(4 * sizeof(float)));
    local.length = local.data != nullptr ? 4 : 0;
    for (int k = 0; k < local.length; ++k) local.data[k] = float(k);
    *out = local.length > 0 ? local.data[3] : -1.0f;
}

TEST(Cuarray, AKernelsOwnArrayReleasesToTheDeviceHeap)
{
    float* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, sizeof(float)), cudaSuccess);
    zudediv::launch(array_of_the_device_heap, dim3(1), dim3(1), out);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    float value = 0;
    EXPECT_EQ(cudaMemcpy(&value, out, sizeof value, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(value, 3.0f);
    cudaFree(out);
}

TEST(Cuarray, SelfCheckPrintsItsThreeLines)
{
    EXPECT_EQ(testkit::captured_stdout(zudediv::test_cuarray), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
    EXPECT_EQ(zudediv::test_cuarray_sum(nullptr), 0.0f);
}

// Arguments that live inside the object being changed: every member of the arrays that takes a
// value and writes to the object gives, with the argument read from the object itself, the result
// the same call gives with an unaliased copy of the object as the argument's source.
template <typename Array>
struct aliasing_case {
    const char* call;
    std::vector<std::vector<int>> start;  // the arrays' initial contents (one array for cuarray)
    std::function<void(Array& target, const Array& source)> run;
};

void fill_array(cuarray<int>& q, const std::vector<std::vector<int>>& start)
{
    q.resize(int(start[0].size()));
    for (std::size_t k = 0; k < start[0].size(); ++k) q.data[k] = start[0][k];
}

void fill_array(zudediv::curarray<int>& q, const std::vector<std::vector<int>>& start)
{
    q.init(0, int(start.size()));
    for (std::size_t j = 0; j < start.size(); ++j) {
        q.resize(int(j), int(start[j].size()));
        for (std::size_t k = 0; k < start[j].size(); ++k) q.hostarrays[j][k] = start[j][k];
    }
}

// Everything a caller can see of an array: its counts, then its elements.
std::vector<std::vector<int>> state(const cuarray<int>& q)
{
    return {{q.length}, q.data ? std::vector<int>(q.data, q.data + q.length) : std::vector<int>()};
}

std::vector<std::vector<int>> state(const zudediv::curarray<int>& q)
{
    std::vector<std::vector<int>> out = {{q.device, q.narrays}};
    for (int j = 0; j < q.narrays; ++j) {
        out.push_back({q.sizes[j]});
        if (q.hostarrays[j] != nullptr) out.push_back(std::vector<int>(q.hostarrays[j], q.hostarrays[j] + q.sizes[j]));
    }
    return out;
}

template <typename Array>
void expect_as_if_unaliased(const std::vector<aliasing_case<Array>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Array aliased;
        Array target;
        Array source;
        fill_array(aliased, c.start);
        fill_array(target, c.start);
        fill_array(source, c.start);
        c.run(aliased, aliased);
        c.run(target, source);
        EXPECT_EQ(state(aliased), state(target));
    }
}

TEST(ArrayAliasing, ArgumentsReadFromTheObjectItself)
{
    using flat = cuarray<int>;
    expect_as_if_unaliased<flat>({
        {"resize(data[0]) growing", {{6, 1, 2, 3}}, [](flat& t, const flat& s) { t.resize(s.data[0]); }},
        {"resize(data[0]) shrinking", {{2, 7, 8, 9}}, [](flat& t, const flat& s) { t.resize(s.data[0]); }},
        {"resize(data[3]), the last element", {{1, 2, 3, 5}}, [](flat& t, const flat& s) { t.resize(s.data[3]); }},
        {"resize(data[0]) of zero", {{0, 5}}, [](flat& t, const flat& s) { t.resize(s.data[0]); }},
        {"resize(data[0]) negative", {{-3, 4}}, [](flat& t, const flat& s) { t.resize(s.data[0]); }},
        {"resize(length)", {{4, 5, 6}}, [](flat& t, const flat& s) { t.resize(s.length); }},
    });

    using ragged = zudediv::curarray<int>;
    const std::vector<std::vector<int>> start = {{1, 2}, {2, 3, 4}, {}, {4, 5, 6, 7}};
    expect_as_if_unaliased<ragged>({
        {"resize(j, sizes[k])", start, [](ragged& t, const ragged& s) { t.resize(0, s.sizes[3]); }},
        {"resize(j, sizes[k]) of zero", start, [](ragged& t, const ragged& s) { t.resize(3, s.sizes[2]); }},
        {"resize(sizes[j], n)", start, [](ragged& t, const ragged& s) { t.resize(s.sizes[0], 6); }},
        {"resize(j, hostarrays[j][k])", start, [](ragged& t, const ragged& s) { t.resize(1, s.hostarrays[1][2]); }},
        {"resize(j, sizes[j]) unchanged", start, [](ragged& t, const ragged& s) { t.resize(1, s.sizes[1]); }},
        {"init(device, narrays)", start, [](ragged& t, const ragged& s) { t.init(s.device, s.narrays); }},
        {"init(hostarrays[0][0] - 1, sizes[1])", start,
         [](ragged& t, const ragged& s) { t.init(s.hostarrays[0][0] - 1, s.sizes[1]); }},
    });
}

// The bytes fwrite_ndarray leaves in a stream.
template <typename T>
std::vector<unsigned char> written_bytes(const cuarray<int>* shape, const cuarray<T>* data, int* status,
                                         std::string* printed)
{
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    *printed = testkit::captured_stdout([&] { *status = zudediv::fwrite_ndarray(f, shape, data); });
    std::fflush(f);
    const long size = std::ftell(f);
    std::vector<unsigned char> bytes(std::size_t(size > 0 ? size : 0));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

std::vector<int> ints_of(const std::vector<unsigned char>& bytes, std::size_t count)
{
    std::vector<int> out(count);
    std::memcpy(out.data(), bytes.data(), count * sizeof(int));
    return out;
}

void set_shape(cuarray<int>& shape, const std::vector<int>& dims)
{
    shape.resize(int(dims.size()));
    for (std::size_t k = 0; k < dims.size(); ++k) shape.data[k] = dims[k];
}

TEST(NdarrayWriter, LayoutAndCountRule)
{
    struct writer_case {
        std::vector<int> dims;
        int length;
        int status;
        std::size_t bytes;
        std::string message;
    };
    const writer_case cases[] = {
        {{3, 4}, 12, 0, 60, ""},
        {{3, 4}, 11, -2, 0, "fwrite_ndarray: buffer is size 11, while shape is size 12\n"},
        {{3, 0}, 0, 0, 12, ""},
        {{3, -1}, 0, 0, 12, ""},
        {{}, 1, 0, 4, ""},
        {{}, 0, -2, 0, "fwrite_ndarray: buffer is size 0, while shape is size 1\n"},
        {{3, -1}, 3, -2, 0, "fwrite_ndarray: buffer is size 3, while shape is size 0\n"},
        // A product beyond 64 bits never matches, and a later zero still wins.
        {{2147483647, 2147483647, 2147483647},
         1,
         -2,
         0,
         "fwrite_ndarray: buffer is size 1, while shape is size 9223372036854775807\n"},
        {{2147483647, 2147483647, 2147483647, 0}, 0, 0, 20, ""},
    };
    for (const auto& c : cases) {
        cuarray<int> shape;
        set_shape(shape, c.dims);
        cuarray<float> data;
        if (c.length > 0) {
            data.resize(c.length);
            for (int i = 0; i < c.length; ++i) data.data[i] = float(i) + 0.5f;
        }
        int status = 99;
        std::string printed;
        const auto bytes = written_bytes(&shape, &data, &status, &printed);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.message);
        ASSERT_EQ(bytes.size(), c.bytes);
        if (c.bytes == 0) continue;
        const auto header = ints_of(bytes, c.dims.empty() ? 1 : 1 + c.dims.size());
        EXPECT_EQ(header[0], int(c.dims.size()));
        for (std::size_t k = 0; k < c.dims.size(); ++k) EXPECT_EQ(header[1 + k], c.dims[k]);
        if (c.dims.size() == 2 && c.length == 12) {
            float elements[12];
            std::memcpy(elements, bytes.data() + 12, sizeof elements);
            for (int i = 0; i < 12; ++i) EXPECT_EQ(elements[i], float(i) + 0.5f);
        }
    }
}

TEST(NdarrayWriter, ArraysFollowOneAnotherAndBadArgumentsWriteNothing)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    cuarray<int> shape;
    set_shape(shape, {2});
    cuarray<float> a;
    a.resize(2);
    a.data[0] = 1;
    a.data[1] = 2;
    EXPECT_EQ(zudediv::fwrite_ndarray(f, &shape, &a), 0);
    a.data[0] = 3;
    EXPECT_EQ(zudediv::fwrite_ndarray(f, &shape, &a), 0);
    EXPECT_EQ(zudediv::fwrite_ndarray(f, static_cast<const cuarray<int>*>(nullptr), &a), -3);
    cuarray<float> no_data;
    no_data.length = 2;
    EXPECT_EQ(zudediv::fwrite_ndarray(f, &shape, &no_data), -3);
    no_data.length = 0;
    std::fflush(f);
    EXPECT_EQ(std::ftell(f), 32);
    std::rewind(f);
    unsigned char bytes[32];
    ASSERT_EQ(std::fread(bytes, 1, 32, f), 32u);
    int second_ndims = 0;
    float second_first = 0;
    std::memcpy(&second_ndims, bytes + 16, 4);
    std::memcpy(&second_first, bytes + 24, 4);
    EXPECT_EQ(second_ndims, 1);
    EXPECT_EQ(second_first, 3.0f);
    std::fclose(f);
    const std::string printed =
        testkit::captured_stdout([&] { EXPECT_EQ(zudediv::fwrite_ndarray<float>(nullptr, &shape, &a), -1); });
    EXPECT_EQ(printed, "fwrite_ndarray: fp=NULL\n");
}

}  // namespace
