// Every allocation and copy inside the device-touching operations made to fail in turn, on the
// CPU device: no crash, the documented status or message, the documented state, nothing leaked.
#include "device_eval.h"
#include "device_records.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcurarray.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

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

// Host allocations with the non-throwing array new (the ragged array's tables and buffers),
// counted and made to fail on request like the CPU device's calls. Allocation is left to the
// throwing form, so a sanitizer still pairs it with its delete[]. The replacement is weak: where a
// sanitizer's runtime defines the operator itself (ThreadSanitizer's static one), that one is
// used, nothing can be made to fail, and the suites that need it report themselves skipped.
thread_local long long host_allocations_made = 0;
thread_local long long fail_host_allocation_at = 0;

void fail_nth_host_allocation(int k) { fail_host_allocation_at = k > 0 ? host_allocations_made + k : 0; }

}  // namespace

__attribute__((weak)) void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    ++host_allocations_made;
    if (fail_host_allocation_at != 0 && host_allocations_made == fail_host_allocation_at) {
        fail_host_allocation_at = 0;
        return nullptr;
    }
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// True when the replacement above is the one in use. The operator is called directly: a
// new-expression whose result goes unused may be left out altogether.
bool host_allocation_failures_injectable()
{
    fail_nth_host_allocation(1);
    void* probe = ::operator new[](1, std::nothrow);
    fail_nth_host_allocation(0);
    ::operator delete[](probe);
    return probe == nullptr;
}

const char* const no_host_allocation_failures = "this runtime's operator new[] cannot be made to fail";

// Runs f with the k-th non-throwing host allocation it makes failing; returns how many it made.
template <typename F>
int with_failing_host_allocation(int k, F f)
{
    fail_nth_host_allocation(k);
    const long long before = host_allocations_made;
    f();
    const int made = int(host_allocations_made - before);
    fail_nth_host_allocation(0);
    return made;
}

// As for_every_failing_call, for the non-throwing host allocations.
template <typename Scenario>
void for_every_failing_host_allocation(Scenario scenario)
{
    const std::size_t live = cpu::live_allocations();
    const int made = scenario(0);
    for (int k = 1; k <= made; ++k) {
        SCOPED_TRACE("failing host allocation " + std::to_string(k) + " of " + std::to_string(made));
        scenario(k);
        cudaGetLastError();
        EXPECT_EQ(cpu::live_allocations(), live);
    }
}

void make_ragged(curarray<int>& q)
{
    q.init(0, 3);
    q.resize(0, 2);
    q.resize(2, 4);
    for (int k = 0; k < 4; ++k) q.hostarrays[2][k] = 10 + k;
}

// Device memory of a second owner, made after a failed operation: freed addresses are handed out
// again at once, so a retry that releases an address the failed call had already released would
// release one of these. Checked and released at the end of a scenario.
class bystander {
public:
    bystander()
    {
        fill(flat_, 8);
        EXPECT_EQ(flat_.device_send(&copy_), 1);
        make_ragged(ragged_);
        ragged_.resize(1, 1);
        ragged_.hostarrays[1][0] = 77;
        EXPECT_EQ(zudediv::curarray_device_new(&ragged_), 0);
    }
    ~bystander()
    {
        const testkit::flat_record r = device_record_of(copy_);
        EXPECT_EQ(r.length, 8);
        std::vector<float> elements(8);
        EXPECT_EQ(cudaMemcpy(elements.data(), r.data, 8 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(elements[std::size_t(i)], float(i)) << "the bystander's buffer";
        testkit::expect_ragged_mirrored(ragged_);
        EXPECT_EQ(flat_.device_free(&copy_), 1);
        EXPECT_EQ(zudediv::curarray_device_delete(&ragged_), 0);
    }
    bystander(const bystander&) = delete;
    bystander& operator=(const bystander&) = delete;

private:
    cuarray<float> flat_;
    cuarray<float>* copy_ = nullptr;
    curarray<int> ragged_;
};

// The two documented ways on after a failed flat send: send again (1, the copy equal to q) and then
// free, or free at once. Either way the pointer ends null with nothing left allocated, and a
// bystander made after the failure keeps its memory.
enum class flat_recovery { send_again, free_at_once };

void expect_send_recovers(cuarray<float>& q, cuarray<float>*& d, flat_recovery way)
{
    SCOPED_TRACE(way == flat_recovery::send_again ? "sending again" : "freeing at once");
    const bystander b;
    if (way == flat_recovery::send_again) {
        ASSERT_EQ(q.device_send(&d), 1);
        const testkit::flat_record r = device_record_of(d);
        EXPECT_EQ(r.length, q.data != nullptr && q.length > 0 ? q.length : 0);
        for (int i = 0; i < r.length; ++i) {
            float element = -1;
            cudaMemcpy(&element, r.data + i, sizeof element, cudaMemcpyDeviceToHost);
            ASSERT_EQ(element, q.data[i]) << i;
        }
    }
    EXPECT_EQ(q.device_free(&d), 1);
    EXPECT_EQ(d, nullptr);
}

// Runs a flat-send scenario for every failing call, once for each way on.
template <typename Scenario>
void for_every_failing_send(Scenario scenario)
{
    for (flat_recovery way : {flat_recovery::send_again, flat_recovery::free_at_once}) {
        for_every_failing_call([&](int k) { return scenario(k, way); });
    }
}

TEST(FailureInjection, SendOverwriteOfAnArray)
{
    const std::map<int, int> status = {{0, 1}, {1, -1}, {2, -2}, {3, -5}, {4, -3}};
    for_every_failing_send([&](int k, flat_recovery way) {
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
        expect_send_recovers(q, d, way);
        return calls;
    });
}

TEST(FailureInjection, SendOverwriteOfAnEmptyArray)
{
    const std::map<int, int> status = {{0, 1}, {1, -4}, {2, -5}};
    for_every_failing_send([&](int k, flat_recovery way) {
        cuarray<float> empty;
        cuarray<float>* d = nullptr;
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = empty._device_send_overwrite(&d); });
        EXPECT_EQ(got, status.at(k));
        EXPECT_EQ(d == nullptr, got != 1);
        expect_send_recovers(empty, d, way);
        return calls;
    });
}

TEST(FailureInjection, SendReplacingACopyOfAnotherLength)
{
    // read record, [device_free: read record], allocate record, allocate buffer, write record,
    // copy elements. A record that cannot be read back is kept as it was.
    const std::map<int, int> status = {{0, 1}, {1, -8}, {2, -8}, {3, -1}, {4, -2}, {5, -5}, {6, -3}};
    for_every_failing_send([&](int k, flat_recovery way) {
        cuarray<float> old;
        fill(old, 5);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(old.device_send(&d), 1);
        cuarray<float>* const old_record = d;
        const testkit::flat_record old_contents = device_record_of(d);
        cuarray<float> q;
        fill(q, 10);
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q.device_send(&d); });
        EXPECT_EQ(got, status.at(k));
        if (got == -8) {
            EXPECT_EQ(d, old_record) << "the old copy is kept whole";
            const testkit::flat_record kept = device_record_of(d);
            EXPECT_TRUE(kept.length == 5 && kept.data == old_contents.data);
        }
        expect_send_recovers(q, d, way);
        return calls;
    });
}

TEST(FailureInjection, SendInPlaceAndFree)
{
    const std::map<int, int> status = {{0, 1}, {1, -8}, {2, -1}};
    for_every_failing_send([&](int k, flat_recovery way) {
        cuarray<float> q;
        fill(q, 10);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(q.device_send(&d), 1);
        cuarray<float>* before = d;
        for (int i = 0; i < 10; ++i) q.data[i] = float(3 * i);
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q.device_send(&d); });
        EXPECT_EQ(got, status.at(k));
        if (k != 0) {
            EXPECT_EQ(d, before) << "a failed in-place send keeps the copy";
        }
        expect_send_recovers(q, d, way);
        return calls;
    });
    // device_free: its one counted call reads the record back; when that fails nothing is
    // released and the pointer is kept, so freeing again releases everything.
    for_every_failing_call([&](int k) {
        cuarray<float> q;
        fill(q, 10);
        cuarray<float>* d = nullptr;
        EXPECT_EQ(q.device_send(&d), 1);
        cuarray<float>* before = d;
        int got = 0;
        const int calls = with_failing_call(k, [&] { got = q.device_free(&d); });
        EXPECT_EQ(got, k == 0 ? 1 : -8);
        EXPECT_EQ(d, k == 0 ? nullptr : before);
        const bystander b;
        EXPECT_EQ(q.device_free(&d), 1) << "freeing again";
        EXPECT_EQ(d, nullptr);
        return calls;
    });
}

// The documented recovery of a failed ragged operation, then the delete: the object mirrors its
// host side again, the delete succeeds, and a bystander made after the failure keeps its memory.
void expect_ragged_recovers(curarray<int>& q, int (*recovery)(curarray<int>*))
{
    const bystander b;
    std::string printed;
    int got = -100;
    printed = testkit::captured_stdout([&] { got = recovery(&q); });
    EXPECT_EQ(got, 0) << "the documented recovery; printed: " << printed;
    EXPECT_EQ(printed, "");
    testkit::expect_ragged_mirrored(q);
    EXPECT_EQ(zudediv::curarray_device_delete(&q), 0);
    EXPECT_EQ(q.devptr, nullptr);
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
        expect_ragged_recovers(q, &zudediv::curarray_device_new<int>);
        return calls;
    });
}

// A mirrored object whose host side then moved ahead: array 0 grows, array 1 gets elements.
void make_host_ahead(curarray<int>& q)
{
    make_ragged(q);
    EXPECT_EQ(zudediv::curarray_device_new(&q), 0);
    q.resize(0, 3);
    q.resize(1, 1);
    q.hostarrays[0][2] = 5;
    q.hostarrays[1][0] = 6;
}

TEST(FailureInjection, CurarrayPush)
{
    // read record, address table, size table; array 0: allocate, copy; array 1: allocate, copy;
    // array 2: copy; write address table, size table (its failure puts the old address table
    // back), record.
    const std::map<int, int> status = {{0, 0},  {1, -4}, {2, -4}, {3, -4}, {4, -5},  {5, -8},
                                       {6, -5}, {7, -8}, {8, -8}, {9, -6}, {10, -6}, {11, -6}};
    for_every_failing_call([&](int k) {
        curarray<int> q;
        make_host_ahead(q);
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
        // Whatever failed, the host's buffer addresses are the device's and name live buffers.
        const testkit::ragged_device_view v = testkit::read_ragged_device_side(q);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(v.addresses[std::size_t(j)], q.devarrays[j]) << j;
            if (q.devarrays[j] != nullptr) {
                EXPECT_TRUE(
                    zudediv::platform::device_range_ok(q.devarrays[j], std::size_t(v.sizes[std::size_t(j)]) * 4));
            }
        }
        expect_ragged_recovers(q, &zudediv::curarray_push<int>);
        return calls;
    });
}

TEST(FailureInjection, CurarrayPushHostAllocations)
{
    if (!host_allocation_failures_injectable()) GTEST_SKIP() << no_host_allocation_failures;
    for_every_failing_host_allocation([&](int k) {
        curarray<int> q;
        make_host_ahead(q);
        int got = 1;
        const int made = with_failing_host_allocation(k, [&] { got = zudediv::curarray_push(&q); });
        EXPECT_EQ(got, k == 0 ? 0 : -3) << "only the staging tables are host allocations";
        expect_ragged_recovers(q, &zudediv::curarray_push<int>);
        return made;
    });
}

// A mirrored object whose device side then moved ahead: the kernel writes every array's indices
// and the host resizes arrays 1 and 2, so the pull releases one host buffer and remakes another.
void make_device_ahead(curarray<int>& q)
{
    make_ragged(q);
    EXPECT_EQ(zudediv::curarray_device_new(&q), 0);
    zudediv::launch(zudediv::test_kivcurarray1_kf1, dim3(1), dim3(3), q.devptr);
    q.resize(1, 2);
    q.resize(2, 1);
}

void expect_device_contents_pulled(const curarray<int>& q)
{
    ASSERT_EQ(q.sizes[0], 2);
    ASSERT_EQ(q.sizes[1], 0);
    ASSERT_EQ(q.sizes[2], 4);
    for (int j : {0, 2}) {
        ASSERT_NE(q.hostarrays[j], nullptr) << j;
        for (int k = 0; k < q.sizes[j]; ++k) EXPECT_EQ(q.hostarrays[j][k], k) << j;
    }
}

TEST(FailureInjection, CurarrayPullDeleteAndDestructor)
{
    // read record, address table, size table; copy array 0; copy array 2.
    const std::map<int, int> status = {{0, 0}, {1, -4}, {2, -4}, {3, -4}, {4, -8}, {5, -8}};
    for_every_failing_call([&](int k) {
        curarray<int> q;
        make_device_ahead(q);
        int* host_buffer = q.hostarrays[0];
        int got = 1;
        int calls = 0;
        const std::string printed =
            testkit::captured_stdout([&] { calls = with_failing_call(k, [&] { got = zudediv::curarray_pull(&q); }); });
        EXPECT_EQ(got, status.at(k));
        EXPECT_EQ(q.hostarrays[0], host_buffer) << "an array of the same size keeps its host buffer";
        if (k > 3) {
            EXPECT_NE(printed.find(" dbg "), std::string::npos) << "each copy is trapped: " << printed;
        }
        expect_ragged_recovers(q, &zudediv::curarray_pull<int>);
        return calls;
    });
    // A record that cannot be read back: a delete releases nothing and can be repeated; the
    // destructor, which cannot report, releases what the object knows (its buffers and record)
    // and leaves the two tables that only the record names: released here by hand.
    for (bool through_destructor : {false, true}) {
        const std::size_t live = cpu::live_allocations();
        auto* q = new curarray<int>();
        make_ragged(*q);
        EXPECT_EQ(zudediv::curarray_device_new(q), 0);
        const testkit::ragged_record raw = testkit::read_ragged_record(*q);
        curarray<int>* const record = q->devptr;
        int got = 0;
        with_failing_call(1, [&] {
            if (through_destructor) {
                delete q;
                q = nullptr;
            } else {
                got = zudediv::curarray_device_delete(q);
            }
        });
        cudaGetLastError();
        if (!through_destructor) {
            EXPECT_EQ(got, -4);
            EXPECT_EQ(q->devptr, record) << "nothing released";
            EXPECT_EQ(q->device, 0);
            testkit::expect_ragged_mirrored(*q);
            EXPECT_EQ(zudediv::curarray_device_delete(q), 0) << "deleting again";
            delete q;
        } else {
            EXPECT_EQ(cudaFree(raw.sizes), cudaSuccess);
            EXPECT_EQ(cudaFree(raw.devarrays), cudaSuccess);
        }
        EXPECT_EQ(cpu::live_allocations(), live);
    }
}

TEST(FailureInjection, CurarrayPullHostAllocations)
{
    if (!host_allocation_failures_injectable()) GTEST_SKIP() << no_host_allocation_failures;
    // staging addresses, staging sizes, array 2's new host buffer.
    const std::map<int, int> host_status = {{0, 0}, {1, -3}, {2, -3}, {3, -5}};
    for_every_failing_host_allocation([&](int k) {
        curarray<int> q;
        make_device_ahead(q);
        int got = 1;
        int made = 0;
        testkit::captured_stdout(
            [&] { made = with_failing_host_allocation(k, [&] { got = zudediv::curarray_pull(&q); }); });
        EXPECT_EQ(got, host_status.at(k));
        if (got == -5) {
            EXPECT_EQ(q.sizes[2], 4) << "the device's size is recorded";
            EXPECT_EQ(q.hostarrays[2], nullptr);
        }
        {
            const bystander b;
            testkit::captured_stdout([&] { EXPECT_EQ(zudediv::curarray_pull(&q), 0) << "pulling again"; });
            expect_device_contents_pulled(q);
        }
        testkit::expect_ragged_mirrored(q);
        return made;
    });
}

// A pull that could not allocate a host buffer, then a push: the push has nothing to copy for that
// array and says so instead of reporting success; pulling again gives the array its buffer.
TEST(FailureInjection, PushAfterAPullWithoutHostMemoryIsNoSuccess)
{
    if (!host_allocation_failures_injectable()) GTEST_SKIP() << no_host_allocation_failures;
    const std::size_t live = cpu::live_allocations();
    {
        curarray<int> q;
        make_device_ahead(q);
        int pulled = 1;
        testkit::captured_stdout(
            [&] { with_failing_host_allocation(3, [&] { pulled = zudediv::curarray_pull(&q); }); });
        ASSERT_EQ(pulled, -5);
        ASSERT_EQ(q.hostarrays[2], nullptr);
        EXPECT_EQ(zudediv::curarray_push(&q), -8) << "an array without host elements is not pushed";
        testkit::captured_stdout([&] { EXPECT_EQ(zudediv::curarray_pull(&q), 0); });
        expect_device_contents_pulled(q);
        EXPECT_EQ(zudediv::curarray_push(&q), 0);
        testkit::expect_ragged_mirrored(q);
    }
    EXPECT_EQ(cpu::live_allocations(), live);
}

// init's three tables, each made to fail in turn on a used object: the old arrays, host and
// device, are released first, and a failed init leaves no arrays.
TEST(FailureInjection, InitOfAUsedObject)
{
    if (!host_allocation_failures_injectable()) GTEST_SKIP() << no_host_allocation_failures;
    for_every_failing_host_allocation([&](int k) {
        curarray<int> q;
        make_ragged(q);
        EXPECT_EQ(zudediv::curarray_device_new(&q), 0);
        const int made = with_failing_host_allocation(k, [&] { q.init(0, 4); });
        EXPECT_EQ(q.devptr, nullptr);
        EXPECT_EQ(q.narrays, k == 0 ? 4 : 0);
        EXPECT_EQ(q.sizes == nullptr, k != 0);
        q.init(0, 2);
        q.resize(1, 3);
        expect_ragged_recovers(q, &zudediv::curarray_device_new<int>);
        return made;
    });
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
const std::string invalid_value = cudaGetErrorString(cudaErrorInvalidValue);

TEST(FailureInjection, Reductions)
{
    for_every_failing_call([&](int k) {
        DeviceOnes b(1000);
        float sum = -1;
        int calls = 0;
        const std::string printed = testkit::captured_stdout(
            [&] { calls = with_failing_call(k, [&] { sum = zudediv::dbuff_sum(b.get(), 1000); }); });
        EXPECT_EQ(sum, k == 0 ? 1000.0f : 0.0f) << "partials start zeroed";
        // The partial buffer's allocation (call 1), then the copy back (call 2, which the CPU device
        // fails with an invalid value): each failure is printed, none is left pending.
        const std::string failed = k == 1 ? out_of_memory : invalid_value;
        EXPECT_EQ(printed, k == 0 ? "" : "didad::dbuff_sum error: " + failed + "\n");
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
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
        // Two allocations (calls 1, 2), then the maxima's and the minima's copies back (3, 4).
        const std::string failed = k <= 2 ? out_of_memory : invalid_value;
        EXPECT_EQ(printed, k == 0 ? "" : "didad::dbuff_minmax error: " + failed + "\n");
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        return calls;
    });
    for_every_failing_call([&](int k) {
        DeviceOnes b(100);
        const int calls = with_failing_call(k, [&] { zudediv::dbuff_setall(b.get(), 100, 1.0f, 2, 8); });
        EXPECT_EQ(calls, 0) << "the fill allocates and copies nothing";
        return calls;
    });
}

// The random fills derive their seeds in the kernel: no runtime call is made that could fail, so a
// failure armed for the next call is still pending after the fill, which fills and advances the
// seed as usual, and nothing is left allocated.
TEST(FailureInjection, RandomFills)
{
    for (auto fill : {zudediv::dbuff_rand_dpr32, zudediv::dbuff_rand_dpr32n}) {
        const std::size_t live = cpu::live_allocations();
        DeviceOnes b(300);
        std::int32_t seed = 15;
        int calls = -1;
        const std::string printed =
            testkit::captured_stdout([&] { calls = with_failing_call(1, [&] { fill(b.get(), 300, &seed, 4, 8); }); });
        EXPECT_EQ(calls, 0) << "the fill allocates and copies nothing";
        EXPECT_FALSE(b.unchanged());
        EXPECT_NE(seed, 15);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(cpu::live_allocations(), live + 1) << "only the test's own buffer";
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

// The random-fill self-check where its buffer cannot be had, and where its file refuses the bytes:
// each says so once, and no unfilled or partial array is left looking like a result.
TEST(FailureInjection, RandomFillSelfCheckWithoutMemoryOrSpace)
{
    const std::filesystem::path saved_dir = std::filesystem::current_path();
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("zudediv-selfcheck-failures-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "test_scripts");
    std::filesystem::current_path(scratch);
    const std::filesystem::path file = scratch / "test_scripts" / "test_dbuff_rand_dpr32.bin";

    const std::size_t saved_capacity = cpu::capacity();
    cpu::set_capacity(cpu::live_bytes() + (std::size_t(50) << 20));  // half of the 100 MB buffer
    EXPECT_EQ(testkit::captured_stdout(zudediv::test_dbuff_rand_dpr32),
              "Tests of dbuff_rand_dpr32...\nError: Could not allocate 100000000 bytes of device memory: " +
                  out_of_memory + "\n");
    cpu::set_capacity(saved_capacity);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the failure is read, not left for the next check";
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    // A file that takes no bytes (a full disk): the first array's write fails and the second fill
    // is not made.
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/full", file);
    const std::string printed = testkit::captured_stdout(zudediv::test_dbuff_rand_dpr32);
    EXPECT_NE(printed.find("\nError: Could not write ./test_scripts/test_dbuff_rand_dpr32.bin.\n"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("dbuff_rand_dpr32n exec time"), std::string::npos) << printed;

    std::filesystem::current_path(saved_dir);
    std::filesystem::remove_all(scratch);
}

}  // namespace
