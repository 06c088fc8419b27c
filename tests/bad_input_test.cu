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

}  // namespace
