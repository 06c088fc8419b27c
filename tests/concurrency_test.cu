// Several host threads at once, each with its own objects, seeds and buffers: results equal the
// single-thread ones and each thread's last error stays its own.
#include "device_eval.h"
#include "zudediv/didad_cudafunctions.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace zudediv;

struct work_result {
    std::vector<float> fill;
    float sum = 0;
    float min = 0;
    float max = 0;
    std::int32_t seed = 0;
    int send_status = 0;
    int push_status = 0;
    std::vector<int> pulled;
};

// One thread's whole job, on objects of its own.
work_result run_job(int id)
{
    work_result r;
    const int n = 5000 + 37 * id;
    float* buf = nullptr;
    cudaMalloc(&buf, std::size_t(n) * sizeof(float));
    r.seed = 1000 + id;
    dbuff_rand_dpr32(buf, n, &r.seed, 3 + id % 4, 64);
    r.fill.resize(std::size_t(n));
    cudaMemcpy(r.fill.data(), buf, r.fill.size() * sizeof(float), cudaMemcpyDeviceToHost);
    r.sum = dbuff_sum(buf, n);
    dbuff_minmax(buf, n, &r.min, &r.max);
    cudaFree(buf);

    cuarray<float> q;
    q.resize(100 + id);
    for (int i = 0; i < q.length; ++i) q.data[i] = float(i * id);
    cuarray<float>* d = nullptr;
    r.send_status = q.device_send(&d);
    r.send_status += q.device_send(&d);
    q.device_free(&d);

    curarray<int> ragged;
    ragged.init(0, 8);
    for (int j = 0; j < 8; ++j) ragged.resize(j, (j + id) % 4);
    curarray_device_new(&ragged);
    ragged.resize(1, 9);
    r.push_status = curarray_push(&ragged);
    launch(test_kivcurarray1_kf1, dim3(2), dim3(4), ragged.devptr);
    curarray_pull(&ragged);
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < ragged.sizes[j]; ++k) r.pulled.push_back(ragged.hostarrays[j][k]);
    }
    return r;
}

TEST(Concurrency, ThreadsWithTheirOwnObjectsGetTheSingleThreadResults)
{
    const int threads = 8;
    std::vector<work_result> alone;
    for (int id = 0; id < threads; ++id) alone.push_back(run_job(id));
    std::vector<work_result> together(threads);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> pool;
        for (int id = 0; id < threads; ++id) pool.emplace_back([&, id] { together[std::size_t(id)] = run_job(id); });
        for (std::thread& t : pool) t.join();
        for (int id = 0; id < threads; ++id) {
            const work_result& a = alone[std::size_t(id)];
            const work_result& b = together[std::size_t(id)];
            EXPECT_EQ(a.fill, b.fill) << id;
            EXPECT_TRUE(testkit::same_bits(a.sum, b.sum)) << id;
            EXPECT_EQ(a.min, b.min);
            EXPECT_EQ(a.max, b.max);
            EXPECT_EQ(a.seed, b.seed);
            EXPECT_EQ(b.send_status, 2);
            EXPECT_EQ(b.push_status, 0);
            EXPECT_EQ(a.pulled, b.pulled);
        }
    }
}

TEST(Concurrency, AnErrorIsTrappedOnlyByTheThreadThatMadeIt)
{
    std::atomic<int> failed_ready{0};
    std::atomic<bool> others_checked{false};
    int trapped_by_failer = -1;
    std::string failer_printed;
    std::vector<int> trapped_by_others(6, -1);
    std::thread failer([&] {
        float* p = nullptr;
        cudaMemcpy(&p, reinterpret_cast<void*>(0x10), sizeof p, cudaMemcpyDeviceToHost);  // invalid device pointer
        failed_ready = 1;
        while (!others_checked) std::this_thread::yield();
        failer_printed = testkit::captured_stdout([&] { trapped_by_failer = cuda_errortrap("dbg1"); });
    });
    while (failed_ready == 0) std::this_thread::yield();
    std::vector<std::thread> others;
    for (std::size_t k = 0; k < trapped_by_others.size(); ++k) {
        others.emplace_back([&, k] { trapped_by_others[k] = cuda_errortrap("other"); });
    }
    for (std::thread& t : others) t.join();
    others_checked = true;
    failer.join();
    for (int t : trapped_by_others) EXPECT_EQ(t, 0);
    EXPECT_EQ(trapped_by_failer, 1);
    EXPECT_EQ(failer_printed.rfind("dbg1 :", 0), 0u) << failer_printed;
}

}  // namespace
