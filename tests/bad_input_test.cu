// Bad input at every public entry point that takes sizes, counts, pointers or launch sizes: each
// gets its documented answer, never undefined behaviour or a hang (this suite also runs under
// UndefinedBehaviorSanitizer).
#include "device_eval.h"
#include "device_records.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace zudediv;

const std::string invalid_configuration = cudaGetErrorString(cudaErrorInvalidConfiguration);

struct bad_input {
    const char* call;
    std::function<void(float* buffer)> check;  // gets a device buffer of 64 floats set to -1
};

std::string printed_by(const std::function<void()>& f) { return testkit::captured_stdout(f); }

const bad_input cases[] = {
    {"dbuff_sum with a null buffer, n 0 and n < 0",
     [](float* b) {
         EXPECT_EQ(dbuff_sum<float>(nullptr, 64), 0.0f);
         EXPECT_EQ(dbuff_sum(b, 0), 0.0f);
         EXPECT_EQ(dbuff_sum(b, std::numeric_limits<int>::min()), 0.0f);
     }},
    {"dbuff_minmax with null outputs and a null buffer",
     [](float* b) {
         float lo = 7;
         dbuff_minmax<float>(nullptr, 64, &lo, nullptr);
         EXPECT_EQ(lo, 0.0f);
         dbuff_minmax<float>(b, 64, nullptr, nullptr);
         dbuff_minmax(b, -1, &lo, &lo);
         EXPECT_EQ(lo, 0.0f);
     }},
    {"dbuff_setall with zero, negative and oversized launch sizes",
     [](float* b) {
         const std::string message = "didad::dbuff_setall error: " + invalid_configuration + "\n";
         for (const auto& launch : std::vector<std::pair<int, int>>{{0, 32}, {32, 0}, {-1, 32}, {4, -8}, {1, 1025}}) {
             EXPECT_EQ(printed_by([&] { dbuff_setall(b, 64, 1.0f, launch.first, launch.second); }), message);
         }
         EXPECT_EQ(printed_by([&] { dbuff_setall<float>(nullptr, 64, 1.0f, 0, 0); }), "");
     }},
    {"random fills with zero, overflowing and negative products",
     [](float* b) {
         const std::string message = "didad::dbuff_rand_dpr32 error: " + invalid_configuration + "\n";
         std::int32_t seed = 3;
         const int big = 1 << 16;
         for (const auto& launch : std::vector<std::pair<int, int>>{{0, 8}, {big, big}, {-big, big}, {big, -big}}) {
             EXPECT_EQ(printed_by([&] { dbuff_rand_dpr32(b, 64, &seed, launch.first, launch.second); }), message);
             EXPECT_EQ(printed_by([&] { dbuff_rand_dpr32n(b, 64, &seed, launch.first, launch.second); }), message);
         }
         EXPECT_EQ(seed, 3);
         EXPECT_THROW(dbuff_rand_dpr32(b, 64, &seed, 4, -1), std::bad_array_new_length);
         EXPECT_EQ(seed, 3);
         dbuff_rand_dpr32(b, 64, nullptr, 1, 1);  // a null seed starts from 1
         dbuff_rand_dpr32(nullptr, 64, &seed, 1, 1);
         dbuff_rand_dpr32n(b, 0, &seed, 1, 1);
         EXPECT_EQ(seed, 3);
     }},
    {"cuarray with a negative length or no data",
     [](float*) {
         cuarray<float> q;
         q.length = -5;
         cuarray<float>* d = nullptr;
         EXPECT_EQ(q.device_send(&d), 1);  // sent as the empty record
         q.length = 0;
         q.device_free(&d);
         EXPECT_EQ(d, nullptr);
         q.resize(-1);
         EXPECT_EQ(q.data, nullptr);
         q.device_free(nullptr);
     }},
    {"curarray with bad indices, sizes and missing device sides",
     [](float*) {
         curarray<int> q;
         q.init(0, 2);
         for (int j : {-1, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) q.resize(j, 3);
         q.resize(0, -4);
         EXPECT_EQ(q.sizes[0], 0);
         EXPECT_EQ(curarray_push(&q), -2);
         EXPECT_EQ(curarray_pull(&q), -2);
         EXPECT_EQ(curarray_device_delete(&q), 0);
         curarray<int> none;
         none.init(0, -3);
         EXPECT_EQ(none.narrays, 0);
         EXPECT_EQ(curarray_device_new(&none), 0);  // zero arrays mirror fine
     }},
    {"fwrite_ndarray with a null file, null arrays and mismatched sizes",
     [](float*) {
         cuarray<int> shape;
         shape.resize(1);
         shape.data[0] = 4;
         cuarray<float> data;
         data.resize(3);
         EXPECT_EQ(printed_by([&] { EXPECT_EQ(fwrite_ndarray<float>(nullptr, &shape, &data), -1); }),
                   "fwrite_ndarray: fp=NULL\n");
         std::FILE* f = std::tmpfile();
         EXPECT_EQ(printed_by([&] { EXPECT_EQ(fwrite_ndarray(f, &shape, &data), -2); }),
                   "fwrite_ndarray: buffer is size 3, while shape is size 4\n");
         EXPECT_EQ(fwrite_ndarray<float>(f, nullptr, &data), -3);
         EXPECT_EQ(fwrite_ndarray<float>(f, &shape, nullptr), -3);
         EXPECT_EQ(std::ftell(f), 0);
         std::fclose(f);
     }},
};

TEST(BadInput, EveryEntryPointAnswersAsDocumented)
{
    for (const bad_input& c : cases) {
        SCOPED_TRACE(c.call);
        std::vector<float> init(64, -1.0f);
        float* b = nullptr;
        ASSERT_EQ(cudaMalloc(&b, init.size() * sizeof(float)), cudaSuccess);
        cudaMemcpy(b, init.data(), init.size() * sizeof(float), cudaMemcpyHostToDevice);
        c.check(b);
        cudaFree(b);
        cudaGetLastError();
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
}

// Pointers that do not name what an array operation expects: a null address of the caller's
// pointer or of the object, and device pointers that name no live record of the right size (a
// host address, a released record, a pointer too close to the end of an allocation, a record
// whose buffer or table was released behind its back). Each is answered with its status and
// nothing is touched. Only the CPU device knows its allocations: on a GPU the device pointers are
// trusted, so those rows run on the CPU device only.
struct pointer_case {
    const char* call;
    bool cpu_device_only;
    std::function<void()> check;
};

// A host block with a recognisable pattern, standing where a device record is expected.
struct host_block {
    alignas(16) unsigned char bytes[64];
    host_block() { std::memset(bytes, 0x5A, sizeof bytes); }
    bool untouched() const
    {
        for (unsigned char b : bytes) {
            if (b != 0x5A) return false;
        }
        return true;
    }
};

// A live device block, and pointers into it.
struct device_block {
    void* base = nullptr;
    explicit device_block(std::size_t bytes) { EXPECT_EQ(cudaMalloc(&base, bytes), cudaSuccess); }
    ~device_block() { cudaFree(base); }
    device_block(const device_block&) = delete;
    device_block& operator=(const device_block&) = delete;
    template <typename P>
    P* at(std::size_t offset) const
    {
        return reinterpret_cast<P*>(static_cast<unsigned char*>(base) + offset);
    }
};

// A device address that was live and is no longer.
template <typename P>
P* released_device_address(std::size_t bytes)
{
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, bytes), cudaSuccess);
    cudaFree(p);
    return static_cast<P*>(p);
}

using flat_send = int (cuarray<float>::*)(cuarray<float>**);
const flat_send flat_sends[] = {&cuarray<float>::device_send, &cuarray<float>::_device_send_overwrite,
                                &cuarray<float>::device_free};

// Every flat operation given a foreign *dptr answers -7 and leaves the pointer as it was. The
// pointer is made after the object, so a released address cannot be handed out again meanwhile.
void expect_every_flat_operation_refuses(const std::function<cuarray<float>*()>& foreign_pointer)
{
    for (flat_send op : flat_sends) {
        cuarray<float> q;
        q.resize(4);
        cuarray<float>* const foreign = foreign_pointer();
        cuarray<float>* d = foreign;
        EXPECT_EQ((q.*op)(&d), cuarray_foreign_record);
        EXPECT_EQ(d, foreign);
    }
}

using ragged_op = int (*)(curarray<int>*);
const ragged_op ragged_ops[] = {&curarray_push<int>, &curarray_pull<int>, &curarray_device_delete<int>,
                                &curarray_device_new<int>};

void make_mirrored(curarray<int>& q)
{
    q.init(0, 3);
    q.resize(0, 2);
    q.resize(2, 4);
    for (int k = 0; k < 4; ++k) q.hostarrays[2][k] = 10 + k;
    ASSERT_EQ(curarray_device_new(&q), curarray_ok);
}

// Every ragged operation on an object whose devptr is foreign answers -7 and changes nothing of
// the object; its own device side, put back, is still whole.
void expect_every_ragged_operation_refuses(const std::function<curarray<int>*()>& foreign_pointer)
{
    for (ragged_op op : ragged_ops) {
        curarray<int> q;
        make_mirrored(q);
        curarray<int>* const own = q.devptr;
        int* const sizes = q.sizes;
        int** const hostarrays = q.hostarrays;
        int** const devarrays = q.devarrays;
        int* const buffer = q.devarrays[2];
        curarray<int>* const foreign = foreign_pointer();
        q.devptr = foreign;
        testkit::captured_stdout([&] { EXPECT_EQ(op(&q), curarray_foreign_device_side); });
        EXPECT_EQ(q.devptr, foreign);
        EXPECT_EQ(q.device, 0);
        EXPECT_EQ(q.narrays, 3);
        EXPECT_TRUE(q.sizes == sizes && q.hostarrays == hostarrays && q.devarrays == devarrays);
        EXPECT_EQ(q.devarrays[2], buffer);
        q.devptr = own;
        testkit::expect_ragged_mirrored(q);
    }
}

const pointer_case pointer_cases[] = {
    {"cuarray operations with a null address of the caller's pointer", false,
     [] {
         cuarray<float> q;
         q.resize(3);
         for (flat_send op : flat_sends) EXPECT_EQ((q.*op)(nullptr), cuarray_null_address);
         cuarray<float> empty;
         for (flat_send op : flat_sends) EXPECT_EQ((empty.*op)(nullptr), cuarray_null_address);
     }},
    {"curarray operations with a null object", false,
     [] {
         for (ragged_op op : ragged_ops) EXPECT_EQ(op(nullptr), curarray_null_object);
         EXPECT_EQ(test_cuarray_sum(nullptr), 0.0f);
     }},
    {"curarray operations on a record that counts other arrays than the object", false,
     [] {
         curarray<int> q;
         make_mirrored(q);
         for (int poked : {2, 4}) {
             q.narrays = poked;
             for (ragged_op op : {&curarray_push<int>, &curarray_pull<int>, &curarray_device_delete<int>}) {
                 testkit::captured_stdout([&] { EXPECT_EQ(op(&q), curarray_foreign_device_side) << poked; });
             }
             q.narrays = 3;
         }
         testkit::expect_ragged_mirrored(q);
     }},
    {"cuarray operations with a host address as the device record", true,
     [] {
         host_block block;
         expect_every_flat_operation_refuses([&] { return reinterpret_cast<cuarray<float>*>(block.bytes); });
         EXPECT_TRUE(block.untouched());
     }},
    {"cuarray operations with a released record", true,
     [] { expect_every_flat_operation_refuses([] { return released_device_address<cuarray<float>>(16); }); }},
    {"cuarray operations with a record too close to the end of its allocation", true,
     [] {
         const device_block block(24);
         expect_every_flat_operation_refuses([&] { return block.at<cuarray<float>>(16); });
     }},
    {"cuarray send and free of a record whose buffer was released behind it", true,
     [] {
         cuarray<float> q;
         q.resize(4);
         cuarray<float>* d = nullptr;
         ASSERT_EQ(q.device_send(&d), cuarray_ok);
         const testkit::flat_record r = testkit::read_flat_record(d);
         ASSERT_EQ(cudaFree(r.data), cudaSuccess);
         EXPECT_EQ(q.device_send(&d), cuarray_foreign_record) << "the in-place copy would write freed memory";
         EXPECT_EQ(q.device_free(&d), cuarray_foreign_record);
         ASSERT_NE(d, nullptr);
         EXPECT_TRUE(zudediv::platform::device_range_ok(d, 16)) << "the record was not released";
         EXPECT_EQ(cudaFree(d), cudaSuccess);
     }},
    {"curarray operations with a host address as the device record", true,
     [] {
         host_block block;
         expect_every_ragged_operation_refuses([&] { return reinterpret_cast<curarray<int>*>(block.bytes); });
         EXPECT_TRUE(block.untouched());
     }},
    {"curarray operations with a released record", true,
     [] { expect_every_ragged_operation_refuses([] { return released_device_address<curarray<int>>(48); }); }},
    {"curarray operations with a record too close to the end of its allocation", true,
     [] {
         const device_block block(64);
         expect_every_ragged_operation_refuses([&] { return block.at<curarray<int>>(32); });
     }},
    {"curarray operations on a record whose size table was released behind it", true,
     [] {
         curarray<int> q;
         make_mirrored(q);
         const testkit::ragged_record raw = testkit::read_ragged_record(q);
         ASSERT_EQ(cudaFree(raw.sizes), cudaSuccess);
         for (ragged_op op : ragged_ops) {
             testkit::captured_stdout([&] { EXPECT_EQ(op(&q), curarray_foreign_device_side); });
             ASSERT_NE(q.devptr, nullptr);
         }
         // What the object still owns, released by hand.
         EXPECT_EQ(cudaFree(raw.devarrays), cudaSuccess);
         for (int j = 0; j < q.narrays; ++j) EXPECT_EQ(cudaFree(q.devarrays[j]), cudaSuccess);
         EXPECT_EQ(cudaFree(q.devptr), cudaSuccess);
         q.devptr = nullptr;
     }},
};

TEST(BadInput, ArrayOperationsAnswerNullAndForeignPointers)
{
    for (const pointer_case& c : pointer_cases) {
        SCOPED_TRACE(c.call);
        if (c.cpu_device_only && zudediv::platform::is_cuda) continue;
        c.check();
        cudaGetLastError();
    }
}

// Device-buffer operations given a buffer that does not hold n elements of one live device
// allocation. The CPU device knows its allocations and rejects these before anything runs; a GPU
// is not asked, and there the kernel would fault, so the table runs only on the CPU device.
struct dbuff_operation {
    const char* name;
    const char* message;                        // how the operation prints an error
    std::function<void(float*, int)> rejected;  // calls it and checks the empty answer
    std::function<void(float*, int)> accepted;  // calls it and checks it did its work
};

const dbuff_operation dbuff_operations[] = {
    {"dbuff_sum", "didad::dbuff_sum error: ", [](float* b, int n) { EXPECT_EQ(dbuff_sum(b, n), 0.0f); },
     [](float* b, int n) { EXPECT_EQ(dbuff_sum(b, n), -float(n)); }},
    {"dbuff_minmax", "didad::dbuff_minmax error: ",
     [](float* b, int n) {
         float lo = 5;
         float hi = 5;
         dbuff_minmax(b, n, &lo, &hi);
         EXPECT_EQ(lo, 0.0f);
         EXPECT_EQ(hi, 0.0f);
     },
     [](float* b, int n) {
         float lo = 5;
         float hi = 5;
         dbuff_minmax(b, n, &lo, &hi);
         EXPECT_EQ(lo, -1.0f);
         EXPECT_EQ(hi, -1.0f);
     }},
    {"dbuff_setall", "didad::dbuff_setall error: ", [](float* b, int n) { dbuff_setall(b, n, 2.0f, 4, 32); },
     [](float* b, int n) {
         dbuff_setall(b, n, 2.0f, 4, 32);
         EXPECT_EQ(dbuff_sum(b, n), 2.0f * float(n));
     }},
    {"dbuff_rand_dpr32", "didad::dbuff_rand_dpr32 error: ",
     [](float* b, int n) {
         std::int32_t seed = 7;
         dbuff_rand_dpr32(b, n, &seed, 2, 16);
         EXPECT_EQ(seed, 7);
     },
     [](float* b, int n) {
         std::int32_t seed = 7;
         dbuff_rand_dpr32(b, n, &seed, 2, 16);
         EXPECT_NE(seed, 7);
         EXPECT_GT(dbuff_sum(b, n), 0.0f);
     }},
    {"dbuff_rand_dpr32n", "didad::dbuff_rand_dpr32 error: ",
     [](float* b, int n) {
         std::int32_t seed = 7;
         dbuff_rand_dpr32n(b, n, &seed, 2, 16);
         EXPECT_EQ(seed, 7);
     },
     [](float* b, int n) {
         std::int32_t seed = 7;
         dbuff_rand_dpr32n(b, n, &seed, 2, 16);
         EXPECT_NE(seed, 7);
         float lo = 0;
         dbuff_minmax<float>(b, n, &lo, nullptr);
         EXPECT_LT(lo, 0.0f);
     }},
    {"dbuff_sum_exact",
     "didad::dbuff_sum_exact error: ", [](float* b, int n) { EXPECT_EQ(dbuff_sum_exact(b, n), 0.0f); },
     [](float* b, int n) { EXPECT_EQ(dbuff_sum_exact(b, n), -float(n)); }},
    {"dbuff_dot_exact",
     "didad::dbuff_dot_exact error: ", [](float* b, int n) { EXPECT_EQ(dbuff_dot_exact(b, b, n), 0.0f); },
     [](float* b, int n) { EXPECT_EQ(dbuff_dot_exact(b, b, n), float(n)); }},
};

TEST(BadInput, DeviceBuffersThatDoNotHoldNElementsAreRejectedUntouched)
{
    if (platform::is_cuda) GTEST_SKIP() << "a GPU's runtime does not know the sizes of allocations";
    const int size = 64;
    const std::vector<float> init(size, -1.0f);
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, size * sizeof(float)), cudaSuccess);
    std::vector<float> host(size, -1.0f);
    float* freed = nullptr;
    ASSERT_EQ(cudaMalloc(&freed, 16 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaFree(freed), cudaSuccess);
    struct foreign_buffer {
        const char* what;
        float* buf;
        int n;
    };
    const foreign_buffer buffers[] = {
        {"a host array", host.data(), size},
        {"one element past the end", device + 1, size},
        {"n past the end", device, size + 1},
        {"n of the largest count", device, std::numeric_limits<int>::max()},
        {"the end of the allocation", device + size, 1},
        {"a freed allocation", freed, 16},
    };
    const std::string invalid_value = cudaGetErrorString(cudaErrorInvalidValue);
    for (const dbuff_operation& op : dbuff_operations) {
        for (const foreign_buffer& f : buffers) {
            SCOPED_TRACE(std::string(op.name) + " on " + f.what);
            ASSERT_EQ(cudaMemcpy(device, init.data(), size * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
            // An error the caller has not read yet stays pending for the caller.
            EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
            EXPECT_EQ(printed_by([&] { op.rejected(f.buf, f.n); }), op.message + invalid_value + "\n");
            EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
            std::vector<float> after(size);
            ASSERT_EQ(cudaMemcpy(after.data(), device, size * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
            EXPECT_EQ(after, init);
            EXPECT_EQ(host, init);
        }
        // The same call on what the allocation does hold runs, also from an inner element.
        SCOPED_TRACE(op.name);
        for (const int first : {0, 1}) {
            ASSERT_EQ(cudaMemcpy(device, init.data(), size * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
            EXPECT_EQ(printed_by([&] { op.accepted(device + first, size - first); }), "");
            EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        }
    }
    cudaFree(device);
}

// Launch sizes of the operations that take them: a product outside the 32-bit signed range is
// refused before anything runs, a product in range goes to the launch, which may reject its
// counts; a valid launch of any size covers the buffer. The same on both backends.
TEST(BadInput, LaunchSizesOfTheDeviceBufferOperations)
{
    const std::string invalid = "error: " + invalid_configuration + "\n";
    struct launch_case {
        int blocks, threads;
        bool rejected;
        bool seeds_derived;  // by a random fill before its launch is rejected
    };
    const launch_case cases[] = {
        {0, 32, true, false},
        {32, 0, true, false},
        {-1, -1, true, true},  // a product of 1, but counts the launch refuses
        {1, 1025, true, true},
        {2147483647, 1024, true, false},  // 2^41 threads: refused by the product rule
        {65536, 65536, true, false},
        {-65536, 65536, true, false},
        {std::numeric_limits<int>::min(), -1, true, false},
        {2147483647, 1, false, false},  // valid, and almost every thread owns no element
        {1, 1024, false, false},
    };
    float* b = nullptr;
    ASSERT_EQ(cudaMalloc(&b, 64 * sizeof(float)), cudaSuccess);
    for (const launch_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " x " + std::to_string(c.threads));
        dbuff_setall(b, 64, -1.0f, 1, 1);
        EXPECT_EQ(printed_by([&] { dbuff_setall(b, 64, 3.0f, c.blocks, c.threads); }),
                  c.rejected ? "didad::dbuff_setall " + invalid : "");
        EXPECT_EQ(dbuff_sum(b, 64), c.rejected ? -64.0f : 192.0f);
        // A valid random fill of 2^31 - 1 threads would derive 2^31 - 1 seeds on the host first.
        if (!c.rejected) continue;
        for (auto fill : {dbuff_rand_dpr32, dbuff_rand_dpr32n}) {
            std::int32_t seed = 3;
            EXPECT_EQ(printed_by([&] { fill(b, 64, &seed, c.blocks, c.threads); }),
                      "didad::dbuff_rand_dpr32 " + invalid);
            EXPECT_EQ(seed != 3, c.seeds_derived);
            EXPECT_EQ(dbuff_sum(b, 64), -64.0f);
        }
    }
    cudaFree(b);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
