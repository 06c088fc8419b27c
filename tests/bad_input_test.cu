// Bad input at every public entry point that takes sizes, counts, pointers or launch sizes: each
// gets its documented answer, never undefined behaviour or a hang (this suite also runs under
// UndefinedBehaviorSanitizer).
#include "device_eval.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
