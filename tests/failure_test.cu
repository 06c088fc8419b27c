// Every allocation and copy inside the device-touching operations made to fail in turn, on the
// CPU device: no crash, the documented status or message, the documented state, nothing leaked.
#include "device_eval.h"
#include "device_records.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace cpu = zudediv::cpudevice;
using zudediv::cuarray;
using zudediv::curarray;

// Runs f with the k-th runtime call it makes failing (k = 0: none) and returns how many calls it made.
template <typename F>
int with_failing_call(int k, F f)
{
    cpu::fail_nth_call(k);
    const long long before = cpu::calls_made();
    f();
    const int made = int(cpu::calls_made() - before);
    cpu::fail_nth_call(0);
    return made;
}

// Runs scenario(k) for k = 0 and then for every call the clean run made, checking that nothing
// stays allocated on the device afterwards. A scenario returns the calls its operation made.
template <typename Scenario>
void for_every_failing_call(Scenario scenario)
{
    const std::size_t live = cpu::live_allocations();
    const int calls = scenario(0);
    cudaGetLastError();
    EXPECT_EQ(cpu::live_allocations(), live) << "clean run";
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(calls));
        scenario(k);
        cudaGetLastError();
        EXPECT_EQ(cpu::live_allocations(), live);
    }
}

testkit::flat_record device_record_of(cuarray<float>* d) { return testkit::read_flat_record(d); }

void fill(cuarray<float>& q, int n)
{
    q.resize(n);
    for (int i = 0; i < n; ++i) q.data[i] = float(i);
}

TEST(FailureInjection, SendOverwriteOfAnArray)
{
    const std::map<int, int> status = {{0, 1}, {1, -1}, {2, -2}, {3, -5}, {4, -3}};
    for_every_failing_call([&](int k) {
        cuarray<float> q;
        fill(q, 10);
        cuarray<float>* d = nullptr;
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q._device_send_overwrite(&d); });
        EXPECT_EQ(got, status.at(k));
        EXPECT_EQ(d == nullptr, got == -1 || got == -2 || got == -5) << "only present copies are referenced";
        if (d != nullptr) {
            EXPECT_EQ(device_record_of(d).length, 10);
        }
        q.device_free(&d);
        return calls;
    });
}

TEST(FailureInjection, SendOverwriteOfAnEmptyArray)
{
    const std::map<int, int> status = {{0, 1}, {1, -4}, {2, -5}};
    for_every_failing_call([&](int k) {
        cuarray<float> empty;
        cuarray<float>* d = nullptr;
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = empty._device_send_overwrite(&d); });
        EXPECT_EQ(got, status.at(k));
        EXPECT_EQ(d == nullptr, got != 1);
        empty.device_free(&d);
        return calls;
    });
}

TEST(FailureInjection, SendReplacingACopyOfAnotherLength)
{
    // read record, [device_free: read record], allocate record, allocate buffer, write record,
    // copy elements.
    const std::map<int, int> status = {{0, 1}, {1, 1}, {2, 1}, {3, -1}, {4, -2}, {5, -5}, {6, -3}};
    for_every_failing_call([&](int k) {
        cuarray<float> old;
        fill(old, 5);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(old.device_send(&d), 1);
        float* old_buffer = device_record_of(d).data;
        cuarray<float> q;
        fill(q, 10);
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q.device_send(&d); });
        EXPECT_EQ(got, status.at(k));
        // A record that cannot be read back hides its buffer: it stays allocated (documented).
        if (k == 2) {
            EXPECT_EQ(cudaFree(old_buffer), cudaSuccess);
        }
        q.device_free(&d);
        return calls;
    });
}

TEST(FailureInjection, SendInPlaceAndFree)
{
    const std::map<int, int> status = {{0, 1}, {1, 1}, {2, -1}};
    for_every_failing_call([&](int k) {
        cuarray<float> q;
        fill(q, 10);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(q.device_send(&d), 1);
        cuarray<float>* before = d;
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q.device_send(&d); });
        EXPECT_EQ(got, status.at(k));
        if (k == 2) {
            EXPECT_EQ(d, before) << "a failed in-place copy keeps the copy";
        }
        q.device_free(&d);
        return calls;
    });
    for_every_failing_call([&](int k) {
        cuarray<float> q;
        fill(q, 10);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(q.device_send(&d), 1);
        float* buffer = device_record_of(d).data;
        const int calls = with_failing_call(k, [&] { q.device_free(&d); });
        EXPECT_EQ(d, nullptr) << "device_free always nulls the caller's pointer";
        if (k == 1) {
            EXPECT_EQ(cudaFree(buffer), cudaSuccess) << "an unreadable record's buffer stays allocated";
        }
        return calls;
    });
}

void make_ragged(curarray<int>& q)
{
    q.init(0, 3);
    q.resize(0, 2);
    q.resize(2, 4);
    for (int k = 0; k < 4; ++k) q.hostarrays[2][k] = 10 + k;
}

TEST(FailureInjection, CurarrayDeviceNew)
{
    for_every_failing_call([&](int k) {
        curarray<int> q;
        make_ragged(q);
        int got = 1;
        const int calls = with_failing_call(k, [&] { got = zudediv::curarray_device_new(&q); });
        EXPECT_EQ(got, k == 0 ? 0 : -2);
        EXPECT_EQ(q.devptr == nullptr, k != 0);
        if (k != 0) {
            for (int j = 0; j < 3; ++j) EXPECT_EQ(q.devarrays[j], nullptr);
        }
        return calls;
    });
}

TEST(FailureInjection, CurarrayPush)
{
    // read record, address table, size table; array 0: allocate, copy; array 1: allocate, copy;
    // array 2: copy; write size table, address table, record.
    const std::map<int, int> status = {{0, 0},  {1, -4}, {2, -4}, {3, -4}, {4, -5},  {5, 0},
                                       {6, -5}, {7, 0},  {8, 0},  {9, -6}, {10, -6}, {11, -6}};
    for_every_failing_call([&](int k) {
        curarray<int> q;
        make_ragged(q);
        EXPECT_EQ(zudediv::curarray_device_new(&q), 0);
        q.resize(0, 3);
        q.resize(1, 1);
        int got = 1;
        int calls = 0;
        const std::string printed =
            testkit::captured_stdout([&] { calls = with_failing_call(k, [&] { got = zudediv::curarray_push(&q); }); });
        EXPECT_EQ(got, status.at(k));
        EXPECT_EQ(printed.empty(), k == 0) << printed;
        if (k != 0) {
            EXPECT_EQ(printed.rfind("curarray_push cuda error: :", 0), 0u) << printed;
        }
        int device = -1;
        cudaGetDevice(&device);
        EXPECT_EQ(device, 0);
        return calls;  // the destructor releases whatever the push left
    });
}

TEST(FailureInjection, CurarrayPullDeleteAndDestructor)
{
    for_every_failing_call([&](int k) {
        curarray<int> q;
        make_ragged(q);
        EXPECT_EQ(zudediv::curarray_device_new(&q), 0);
        int* host_buffer = q.hostarrays[2];
        int got = 1;
        int calls = 0;
        const std::string printed =
            testkit::captured_stdout([&] { calls = with_failing_call(k, [&] { got = zudediv::curarray_pull(&q); }); });
        EXPECT_EQ(got, k >= 1 && k <= 3 ? -4 : 0);
        EXPECT_EQ(q.hostarrays[2], host_buffer);
        if (k > 3) {
            EXPECT_NE(printed.find(" dbg "), std::string::npos) << "each copy is trapped: " << printed;
        }
        return calls;
    });
    // An unreadable record leaves its two tables allocated (documented): release them by hand.
    for (bool through_destructor : {false, true}) {
        const std::size_t live = cpu::live_allocations();
        auto* q = new curarray<int>();
        make_ragged(*q);
        EXPECT_EQ(zudediv::curarray_device_new(q), 0);
        const testkit::ragged_record raw = testkit::read_ragged_record(*q);
        int got = 0;
        with_failing_call(1, [&] {
            if (through_destructor) {
                delete q;
                q = nullptr;
            } else {
                got = zudediv::curarray_device_delete(q);
            }
        });
        if (!through_destructor) {
            EXPECT_EQ(got, -2);
            EXPECT_EQ(q->devptr, nullptr);
            EXPECT_EQ(q->device, -1);
            delete q;
        }
        cudaGetLastError();
        EXPECT_EQ(cudaFree(raw.sizes), cudaSuccess);
        EXPECT_EQ(cudaFree(raw.devarrays), cudaSuccess);
        EXPECT_EQ(cpu::live_allocations(), live);
    }
}

class DeviceOnes {
public:
    explicit DeviceOnes(int n) : n_(n)
    {
        std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
        cudaMalloc(&ptr_, ones.size() * sizeof(float));
        cudaMemcpy(ptr_, ones.data(), ones.size() * sizeof(float), cudaMemcpyHostToDevice);
    }
    ~DeviceOnes() { cudaFree(ptr_); }
    DeviceOnes(const DeviceOnes&) = delete;
    DeviceOnes& operator=(const DeviceOnes&) = delete;
    float* get() const { return ptr_; }
    bool unchanged() const
    {
        std::vector<float> v(static_cast<std::size_t>(n_));
        cudaMemcpy(v.data(), ptr_, v.size() * sizeof(float), cudaMemcpyDeviceToHost);
        for (float x : v) {
            if (x != 1.0f) return false;
        }
        return true;
    }

private:
    float* ptr_ = nullptr;
    int n_;
};

const std::string out_of_memory = cudaGetErrorString(cudaErrorMemoryAllocation);

TEST(FailureInjection, Reductions)
{
    for_every_failing_call([&](int k) {
        DeviceOnes b(1000);
        float sum = -1;
        int calls = 0;
        const std::string printed = testkit::captured_stdout(
            [&] { calls = with_failing_call(k, [&] { sum = zudediv::dbuff_sum(b.get(), 1000); }); });
        EXPECT_EQ(sum, k == 0 ? 1000.0f : 0.0f) << "partials start zeroed";
        EXPECT_EQ(printed, k == 1 ? "didad::dbuff_sum error: " + out_of_memory + "\n" : "");
        return calls;
    });
    for_every_failing_call([&](int k) {
        DeviceOnes b(1000);
        float lo = -1;
        float hi = -1;
        int calls = 0;
        const std::string printed = testkit::captured_stdout(
            [&] { calls = with_failing_call(k, [&] { zudediv::dbuff_minmax(b.get(), 1000, &lo, &hi); }); });
        EXPECT_EQ(hi, k == 0 || k == 4 ? 1.0f : 0.0f);
        EXPECT_EQ(lo, k == 0 || k == 3 ? 1.0f : 0.0f);
        EXPECT_EQ(printed.empty(), k != 1 && k != 2);
        return calls;
    });
    for_every_failing_call([&](int k) {
        DeviceOnes b(100);
        const int calls = with_failing_call(k, [&] { zudediv::dbuff_setall(b.get(), 100, 1.0f, 2, 8); });
        EXPECT_EQ(calls, 0) << "the fill allocates and copies nothing";
        return calls;
    });
}

TEST(FailureInjection, RandomFills)
{
    for (auto fill : {zudediv::dbuff_rand_dpr32, zudediv::dbuff_rand_dpr32n}) {
        for_every_failing_call([&](int k) {
            DeviceOnes b(300);
            std::int32_t seed = 15;
            int calls = 0;
            const std::string printed = testkit::captured_stdout(
                [&] { calls = with_failing_call(k, [&] { fill(b.get(), 300, &seed, 4, 8); }); });
            EXPECT_EQ(b.unchanged(), k != 0) << "a fill without its seed table launches nothing";
            EXPECT_NE(seed, 15) << "the seeds are derived before the table goes to the device";
            if (k == 1) {
                EXPECT_EQ(printed, "didad::dbuff_rand_dpr32 error: " + out_of_memory + "\n");
            }
            if (k == 2) {
                EXPECT_EQ(printed.rfind("didad::dbuff_rand_dpr32 error: ", 0), 0u);
            }
            if (k == 0) {
                EXPECT_EQ(printed, "");
            }
            return calls;
        });
    }
}

TEST(FailureInjection, RequestsBeyondTheDeviceCapacity)
{
    const std::size_t saved = cpu::capacity();
    const std::size_t live = cpu::live_allocations();
    cpu::set_capacity(cpu::live_bytes() + 1024);
    cuarray<float> q;
    fill(q, 1000);  // 4000 bytes: more than is left
    cuarray<float>* d = nullptr;
    EXPECT_EQ(q.device_send(&d), -2);
    EXPECT_EQ(d, nullptr);
    float* b = nullptr;
    EXPECT_EQ(cudaMalloc(&b, 4096), cudaErrorMemoryAllocation);
    const std::string printed = testkit::captured_stdout([&] { EXPECT_EQ(zudediv::dbuff_sum(b, 1000), 0.0f); });
    EXPECT_EQ(printed, "") << "a null buffer is answered before anything runs";
    cpu::set_capacity(saved);
    cudaGetLastError();
    EXPECT_EQ(cpu::live_allocations(), live);
}

}  // namespace
