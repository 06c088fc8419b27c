// Exact sums: the accumulator against an exact reference written apart from it, on adversarial
// inputs, in every order and split, in users' kernels; dbuff_sum_exact and dbuff_dot_exact for
// many launch shapes, bad arguments and failures, and 1e8 elements generated on the device.
#include "device_array.h"
#include "device_eval.h"
#include "exact_sum_reference.h"
#include "zudediv/exact_sum.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace zudediv;
using testkit::reference_sum;

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();
const float tiny = std::numeric_limits<float>::denorm_min();  // 2^-149

reference_sum reference_of(const std::vector<float>& v)
{
    reference_sum r;
    for (float x : v) r.add(x);
    return r;
}

exact_accumulator accumulated(const std::vector<float>& v, std::size_t begin, std::size_t end)
{
    exact_accumulator a;
    for (std::size_t j = begin; j < end; ++j) a.add(v[j]);
    return a;
}

// Expects both roundings of got to be the reference's, bit for bit (any NaN for a NaN).
template <typename Got>
void expect_sum(const reference_sum& want, const Got& got, const std::string& what)
{
    testkit::expect_bits(want.to_float(), got.to_float(), 0, what + " (float)");
    testkit::expect_bits(want.to_double(), got.to_double(), 0, what + " (double)");
}

struct sum_case {
    const char* name;
    std::vector<float> values;
};

// Cases where a float or double running sum goes wrong, and the edges of the final rounding.
std::vector<sum_case> adversarial_cases()
{
    const float max = FLT_MAX;
    const float half_ulp_of_max = std::ldexp(1.0f, 103);
    return {
        {"empty", {}},
        {"negative zeros", {-0.0f, -0.0f}},
        {"exact cancellation", {3.0f, -2.0f, -1.0f}},
        {"huge cancellation", {1e30f, 1.0f, -1e30f}},
        {"cancellation leaves the smallest subnormal", {1e38f, tiny, -1e38f}},
        {"subnormals add up exactly", {tiny, tiny, 3 * tiny, -tiny}},
        {"largest subnormal", {FLT_MIN, -tiny}},
        {"subnormals into the normals", {FLT_MIN - tiny, tiny, tiny}},
        {"tie to even stays", {1.0f, std::ldexp(1.0f, -24)}},
        {"tie to even rounds up", {1.0f + std::ldexp(1.0f, -23), std::ldexp(1.0f, -24)}},
        {"sticky bit far below breaks the tie", {1.0f, std::ldexp(1.0f, -24), tiny}},
        {"double tie", {std::ldexp(1.0f, 53), 1.0f}},
        {"double tie broken far below", {std::ldexp(1.0f, 53), 1.0f, tiny}},
        {"mixed signs and scales", {1e20f, -3.5f, 1e-20f, -1e20f, 7.25f, -1e-20f, 2e-38f, tiny}},
        {"max floats overflow float, not double", {max, max, max}},
        {"overflow undone by a later term", {max, max, -max}},
        {"halfway beyond the largest float rounds to infinity", {max, half_ulp_of_max}},
        {"just below halfway stays the largest float", {max, half_ulp_of_max, -tiny}},
        {"negative overflow", {-max, -max}},
        {"infinity", {1.0f, inf_f, -5.0f}},
        {"negative infinity", {-inf_f, max, -inf_f}},
        {"opposite infinities", {inf_f, 1.0f, -inf_f}},
        {"NaN", {1.0f, nan_f, 2.0f}},
        {"NaN beside an infinity", {inf_f, nan_f}},
        {"one element", {-2.5e-40f}},
    };
}

// Known answers, independently of the reference.
TEST(ExactAccumulator, KnownAnswers)
{
    struct known {
        std::vector<float> values;
        float as_float;
        double as_double;
    };
    const float max = FLT_MAX;
    const known cases[] = {
        {{1e30f, 1.0f, -1e30f}, 1.0f, 1.0},
        {{max, max}, inf_f, 2.0 * double(max)},
        {{max, max, -max}, max, double(max)},
        {{max, std::ldexp(1.0f, 103)}, inf_f, double(max) + std::ldexp(1.0, 103)},
        {{FLT_MIN, -tiny}, FLT_MIN - tiny, double(FLT_MIN) - double(tiny)},
        {{1.0f, std::ldexp(1.0f, -24)}, 1.0f, 1.0 + std::ldexp(1.0, -24)},
        {{1.0f, std::ldexp(1.0f, -24), tiny}, 1.0f + std::ldexp(1.0f, -23), 1.0 + std::ldexp(1.0, -24)},
        {{std::ldexp(1.0f, 53), 1.0f, tiny}, std::ldexp(1.0f, 53), std::ldexp(1.0, 53) + 2.0},
        {{-0.0f}, 0.0f, 0.0},
    };
    for (const known& c : cases) {
        exact_accumulator a;
        for (float x : c.values) a.add(x);
        testkit::expect_bits(c.as_float, a.to_float(), 0, "known float");
        testkit::expect_bits(c.as_double, a.to_double(), 0, "known double");
    }
}

TEST(ExactAccumulator, AdversarialCasesInEveryOrderAndSplit)
{
    for (const sum_case& c : adversarial_cases()) {
        SCOPED_TRACE(c.name);
        const reference_sum want = reference_of(c.values);
        const std::size_t n = c.values.size();
        expect_sum(want, accumulated(c.values, 0, n), "in order");
        std::vector<float> reversed(c.values.rbegin(), c.values.rend());
        expect_sum(want, accumulated(reversed, 0, n), "reversed");
        for (std::size_t split = 0; split <= n; ++split) {
            exact_accumulator a = accumulated(c.values, 0, split);
            a.merge(accumulated(c.values, split, n));
            expect_sum(want, a, "split at " + std::to_string(split));
        }
        // Carried after every addition or two, mid-stream and after merges, the words still hold
        // the same number.
        detail::exact::basic_accumulator<9, -150, 2> often;
        detail::exact::basic_accumulator<9, -150, 1> always;
        for (float x : c.values) {
            often.add(x);
            always.add(x);
            always.merge(always);
            always.merge(detail::exact::basic_accumulator<9, -150, 1>());
        }
        expect_sum(want, often, "carried every two additions");
        reference_sum want_always;  // s = 2 (s + x) for each x
        for (float x : c.values) {
            want_always.add(x);
            const reference_sum copy = want_always;
            want_always.merge(copy);
        }
        expect_sum(want_always, always, "carried at every addition, merged into itself");
        // Merged into itself: twice the sum.
        exact_accumulator twice = accumulated(c.values, 0, n);
        twice.merge(twice);
        reference_sum want_twice = want;
        want_twice.merge(want);
        expect_sum(want_twice, twice, "merged into itself");
    }
}

// Wide data: every binade (subnormals included), tiny values only, values near 1; mixed signs,
// pairs that cancel exactly.
TEST(ExactAccumulator, WideRandomDataInAnyOrder)
{
    struct range {
        std::uint32_t lowest, highest;
    };
    for (const range r : {range{0, 254}, range{0, 40}, range{100, 150}, range{1, 254}}) {
        SCOPED_TRACE(std::to_string(r.lowest) + ".." + std::to_string(r.highest));
        const std::vector<float> v = testkit::wide_values(100000, 7, r.lowest, r.highest);
        const reference_sum want = reference_of(v);
        expect_sum(want, accumulated(v, 0, v.size()), "in order");
        // Strided partial sums merged in a scrambled order.
        const std::size_t parts = 97;
        exact_accumulator merged;
        for (std::size_t p = 0; p < parts; ++p) {
            exact_accumulator a;
            const std::size_t first = (p * 53) % parts;
            for (std::size_t j = first; j < v.size(); j += parts) a.add(v[j]);
            merged.merge(a);
        }
        expect_sum(want, merged, "strided and merged");
    }
}

TEST(ExactAccumulator, ProductsMatchTheReference)
{
    const float max = FLT_MAX;
    const std::vector<std::pair<float, float>> special = {
        {1e-30f, 1e-30f}, {3.0f, 7.0f},   {max, max},     {-max, max},   {tiny, tiny},     {tiny, -max},
        {inf_f, 0.0f},    {-0.0f, inf_f}, {inf_f, -2.0f}, {nan_f, 0.0f}, {-inf_f, -inf_f}, {1.5f, -1.5f},
    };
    for (std::size_t k = 0; k <= special.size(); ++k) {
        // The first k pairs: each special value meets the ones before it.
        exact_dot_accumulator a;
        reference_sum want;
        for (std::size_t i = 0; i < k; ++i) {
            a.add_product(special[i].first, special[i].second);
            want.add_product(special[i].first, special[i].second);
        }
        expect_sum(want, a, "first " + std::to_string(k) + " product pairs");
    }
    const std::vector<float> x = testkit::wide_values(50000, 11, 0, 254);
    const std::vector<float> y = testkit::wide_values(50000, 12, 60, 190);
    exact_dot_accumulator dot;
    exact_dot_accumulator backwards;
    reference_sum want;
    for (std::size_t j = 0; j < x.size(); ++j) {
        dot.add_product(x[j], y[j]);
        backwards.add_product(x[x.size() - 1 - j], y[x.size() - 1 - j]);
        want.add_product(x[j], y[j]);
    }
    expect_sum(want, dot, "wide products");
    expect_sum(want, backwards, "wide products reversed");
    // Plain floats in the dot accumulator, beside products.
    for (float v : x) {
        dot.add(v);
        want.add(v);
    }
    expect_sum(want, dot, "products and floats");
}

// The GPU adds with integer operations and keeps its words in registers; the host scales by a
// power of two and indexes its words. Both must leave the very same words, for every kind of float.
TEST(ExactAccumulator, HostAndGpuFormsLeaveTheSameWords)
{
    using namespace detail::exact;
    std::vector<float> floats = {0.0f, -0.0f, tiny, -tiny, FLT_MIN, -FLT_MIN, 1.0f, -1.0f, FLT_MAX, -FLT_MAX};
    for (int e = -149; e <= 127; ++e) {
        floats.push_back(std::ldexp(1.0f, e));
        floats.push_back(-std::nextafter(std::ldexp(1.0f, e + 1 > 127 ? 127 : e + 1), 0.0f));
    }
    for (float x : testkit::wide_values(20000, 3, 0, 254)) floats.push_back(x);
    for (float x : floats) {
        std::int64_t gpu[9] = {};
        std::int64_t host[9] = {};
        add_float_integer<true>(gpu, bits_of(x), 0);
        if (is_tiny(bits_of(x))) {
            add_float_integer<false>(host, bits_of(x), 0);
        } else {
            add_float_scaled(host, x);
        }
        ASSERT_EQ(0, std::memcmp(gpu, host, sizeof gpu)) << x;
        std::int64_t gpu_dot[18] = {};
        std::int64_t host_dot[18] = {};
        add_float_integer<true>(gpu_dot, bits_of(x), 150);
        add_float_integer<false>(host_dot, bits_of(x), 150);
        ASSERT_EQ(0, std::memcmp(gpu_dot, host_dot, sizeof gpu_dot)) << x;
        const float y = floats[std::size_t(testkit::mix(bits_of(x))) % floats.size()];
        std::int64_t gpu_product[18] = {};
        std::int64_t host_product[18] = {};
        add_product_integer<true>(gpu_product, bits_of(x), bits_of(y), 0);
        add_product_integer<false>(host_product, bits_of(x), bits_of(y), 0);
        ASSERT_EQ(0, std::memcmp(gpu_product, host_product, sizeof gpu_product)) << x << " * " << y;
    }
}

template <typename A, typename T, typename = void>
struct adds : std::false_type {
};
template <typename A, typename T>
struct adds<A, T, decltype(void(std::declval<A&>().add(std::declval<T>())))> : std::true_type {
};

// Only floats are added exactly; anything that would be rounded first fails to compile.
static_assert(adds<exact_accumulator, float>::value && adds<exact_accumulator, const float&>::value,
              "floats are added");
static_assert(!adds<exact_accumulator, double>::value && !adds<exact_accumulator, int>::value &&
                  !adds<exact_accumulator, long long>::value,
              "doubles and integers are not converted silently");
static_assert(std::is_trivially_copyable<exact_accumulator>::value, "accumulators cross copies as bytes");

TEST(ExactAccumulator, CrossesCopiesAsBytes)
{
    const std::vector<float> v = testkit::wide_values(1000, 5, 0, 254);
    const exact_accumulator first = accumulated(v, 0, 500);
    // As an MPI message would carry it: bytes out, bytes in, merged on the other side.
    unsigned char bytes[sizeof(exact_accumulator)];
    std::memcpy(bytes, &first, sizeof bytes);
    exact_accumulator received;
    std::memcpy(&received, bytes, sizeof bytes);
    // And through device memory.
    exact_accumulator* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, sizeof(exact_accumulator)), cudaSuccess);
    exact_accumulator second = accumulated(v, 500, 1000);
    ASSERT_EQ(cudaMemcpy(device, &second, sizeof second, cudaMemcpyHostToDevice), cudaSuccess);
    exact_accumulator back;
    ASSERT_EQ(cudaMemcpy(&back, device, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(device);
    received.merge(back);
    expect_sum(reference_of(v), received, "through bytes and device memory");
}

// A user's own kernel: each thread accumulates a strided share, rounds its own sum on the device
// and stores its accumulator for the host to merge.
__global__ void strided_sums(const float* in, int n, exact_accumulator* partial, float* rounded_f, double* rounded_d)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int stride = int(blockDim.x * gridDim.x);
    exact_accumulator mine;
    for (int j = i; j < n; j += stride) mine.add(in[j]);
    partial[i] = mine;
    rounded_f[i] = mine.to_float();
    rounded_d[i] = mine.to_double();
}

__global__ void strided_dots(const float* a, const float* b, int n, exact_dot_accumulator* partial)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int stride = int(blockDim.x * gridDim.x);
    exact_dot_accumulator mine;
    for (int j = i; j < n; j += stride) mine.add_product(a[j], b[j]);
    partial[i] = mine;
}

TEST(ExactAccumulator, InUsersKernels)
{
    const int n = 30011;
    const int blocks = 5;
    const int threads = 37;
    const int count = blocks * threads;
    const std::vector<float> v = testkit::wide_values(n, 21, 0, 254);
    const std::vector<float> w = testkit::wide_values(n, 22, 40, 200);
    const testkit::device_array<float> dv(v);
    const testkit::device_array<float> dw(w);
    exact_accumulator* partial = nullptr;
    exact_dot_accumulator* dot_partial = nullptr;
    float* rounded_f = nullptr;
    double* rounded_d = nullptr;
    ASSERT_EQ(cudaMalloc(&partial, sizeof(exact_accumulator) * count), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&dot_partial, sizeof(exact_dot_accumulator) * count), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&rounded_f, sizeof(float) * count), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&rounded_d, sizeof(double) * count), cudaSuccess);
    launch(strided_sums, dim3(blocks), dim3(threads), dv.get(), n, partial, rounded_f, rounded_d);
    launch(strided_dots, dim3(blocks), dim3(threads), dv.get(), dw.get(), n, dot_partial);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<exact_accumulator> sums(static_cast<std::size_t>(count));
    std::vector<exact_dot_accumulator> dots(static_cast<std::size_t>(count));
    std::vector<float> device_f(static_cast<std::size_t>(count));
    std::vector<double> device_d(static_cast<std::size_t>(count));
    cudaMemcpy(sums.data(), partial, sizeof(exact_accumulator) * count, cudaMemcpyDeviceToHost);
    cudaMemcpy(dots.data(), dot_partial, sizeof(exact_dot_accumulator) * count, cudaMemcpyDeviceToHost);
    cudaMemcpy(device_f.data(), rounded_f, sizeof(float) * count, cudaMemcpyDeviceToHost);
    cudaMemcpy(device_d.data(), rounded_d, sizeof(double) * count, cudaMemcpyDeviceToHost);
    exact_accumulator total;
    exact_dot_accumulator dot_total;
    for (int t = 0; t < count; ++t) {
        // The device's rounding of each thread's sum is the host's.
        testkit::expect_bits(sums[std::size_t(t)].to_float(), device_f[std::size_t(t)], 0, "thread float");
        testkit::expect_bits(sums[std::size_t(t)].to_double(), device_d[std::size_t(t)], 0, "thread double");
        total.merge(sums[std::size_t(t)]);
        dot_total.merge(dots[std::size_t(t)]);
    }
    expect_sum(reference_of(v), total, "merged thread sums");
    reference_sum want_dot;
    for (int j = 0; j < n; ++j) want_dot.add_product(v[std::size_t(j)], w[std::size_t(j)]);
    expect_sum(want_dot, dot_total, "merged thread dot products");
    cudaFree(partial);
    cudaFree(dot_partial);
    cudaFree(rounded_f);
    cudaFree(rounded_d);
}

// The example of docs/exact-sums.md, as written there.
__global__ void partial_sums(const float* in, int n, zudediv::exact_accumulator* out)
{
    zudediv::exact_accumulator mine;
    for (long long j = zudediv::grid_thread_index(); j < n; j += zudediv::grid_thread_count()) mine.add(in[j]);
    out[zudediv::grid_thread_index()] = mine;  // the host merges them and calls to_float()
}

TEST(ExactAccumulator, ReadmeExample)
{
    const std::vector<float> v = testkit::wide_values(4097, 51, 0, 254);
    const testkit::device_array<float> d(v);
    exact_accumulator* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, sizeof(exact_accumulator) * 64), cudaSuccess);
    launch(partial_sums, dim3(2), dim3(32), d.get(), int(d.size()), out);
    std::vector<exact_accumulator> sums(64);
    ASSERT_EQ(cudaMemcpy(sums.data(), out, sizeof(exact_accumulator) * 64, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);
    exact_accumulator total;
    for (const exact_accumulator& s : sums) total.merge(s);
    expect_sum(reference_of(v), total, "README kernel");
}

struct launch_shape {
    int blocks, threads;
};

// Shapes from one thread to grids larger than the data needs (launched with fewer blocks), odd
// sizes, the default.
const launch_shape shapes[] = {{1, 1},     {1, 3},    {7, 33},      {10, 512},   {didad_defnblocks, didad_defnthreads},
                               {64, 1024}, {4099, 1}, {1024, 1024}, {1000000, 1}};
// The same without the largest, for the many small cases.
const launch_shape small_shapes[] = {{1, 1},   {1, 3}, {7, 33}, {10, 512}, {didad_defnblocks, didad_defnthreads},
                                     {4099, 1}};

// What every form of the exact sum of buf must give: the reference's bits.
void expect_device_sums(const reference_sum& want, const float* buf, int n, launch_shape s, const std::string& what)
{
    const std::string shape = what + ", " + std::to_string(s.blocks) + " x " + std::to_string(s.threads);
    testkit::expect_bits(want.to_float(), dbuff_sum_exact(buf, n, s.blocks, s.threads), 0, shape + " float");
    testkit::expect_bits(want.to_double(), dbuff_sum_exact_double(buf, n, s.blocks, s.threads), 0, shape + " double");
    expect_sum(want, dbuff_accumulate_exact(buf, n, s.blocks, s.threads), shape + " accumulator");
}

TEST(DbuffSumExact, AdversarialCasesForEveryLaunchShape)
{
    for (const sum_case& c : adversarial_cases()) {
        if (c.values.empty()) continue;
        SCOPED_TRACE(c.name);
        const testkit::device_array<float> d(c.values);
        const reference_sum want = reference_of(c.values);
        for (const launch_shape s : small_shapes) expect_device_sums(want, d.get(), int(d.size()), s, c.name);
    }
}

TEST(DbuffSumExact, WideDataForEveryLaunchShapeAndDefaults)
{
    const std::vector<float> v = testkit::wide_values(300007, 9, 0, 254);
    const testkit::device_array<float> d(v);
    const reference_sum want = reference_of(v);
    for (const launch_shape s : shapes) expect_device_sums(want, d.get(), int(d.size()), s, "wide");
    testkit::expect_bits(want.to_float(), dbuff_sum_exact(d.get(), int(d.size())), 0, "default launch");
    testkit::expect_bits(want.to_double(), dbuff_sum_exact_double(d.get(), int(d.size())), 0, "default launch");
    // A prefix of the buffer is summed alone.
    expect_sum(reference_of(std::vector<float>(v.begin(), v.begin() + 1000)), dbuff_accumulate_exact(d.get(), 1000),
               "prefix");
}

TEST(DbuffDotExact, MatchesTheReferenceForEveryLaunchShape)
{
    const int n = 100003;
    const std::vector<float> a = testkit::wide_values(n, 31, 0, 254);
    const std::vector<float> b = testkit::wide_values(n, 32, 30, 220);
    const testkit::device_array<float> da(a);
    const testkit::device_array<float> db(b);
    reference_sum want;
    reference_sum squares;
    for (int j = 0; j < n; ++j) {
        want.add_product(a[std::size_t(j)], b[std::size_t(j)]);
        squares.add_product(a[std::size_t(j)], a[std::size_t(j)]);
    }
    for (const launch_shape s : shapes) {
        const std::string shape = std::to_string(s.blocks) + " x " + std::to_string(s.threads);
        testkit::expect_bits(want.to_float(), dbuff_dot_exact(da.get(), db.get(), n, s.blocks, s.threads), 0, shape);
        testkit::expect_bits(want.to_double(), dbuff_dot_exact_double(da.get(), db.get(), n, s.blocks, s.threads), 0,
                             shape);
        expect_sum(want, dbuff_accumulate_dot_exact(da.get(), db.get(), n, s.blocks, s.threads), shape);
    }
    // One buffer as both operands: the sum of squares.
    expect_sum(squares, dbuff_accumulate_dot_exact(da.get(), da.get(), n), "a . a");
    // Special products reach the result as IEEE arithmetic would combine them.
    const testkit::device_array<float> x(std::vector<float>{1.0f, inf_f, 2.0f});
    const testkit::device_array<float> y(std::vector<float>{3.0f, 0.0f, 4.0f});
    EXPECT_TRUE(std::isnan(dbuff_dot_exact(x.get(), y.get(), 3, 2, 2))) << "infinity times zero";
    EXPECT_EQ(dbuff_dot_exact(x.get(), x.get(), 3, 2, 2), inf_f);
}

// 1e8 elements, generated on the device and summed there; the reference regenerates them.
__global__ void fill_wide(float* out, int n, std::uint32_t seed)
{
    const long long stride = grid_thread_count();
    for (long long j = grid_thread_index(); j < n; j += stride)
        out[j] = testkit::wide_value(std::uint32_t(j), seed, 100, 160);
}

TEST(DbuffSumExact, HundredMillionElements)
{
    const int n = 100000000;
    const std::uint32_t seed = 2024;
    float* buf = nullptr;
    ASSERT_EQ(cudaMalloc(&buf, sizeof(float) * std::size_t(n)), cudaSuccess);
    launch(fill_wide, dim3(didad_defnblocks), dim3(didad_defnthreads), buf, n, seed);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    // The reference regenerates the elements, in a few host threads, each its own share.
    const int shares = 4;
    std::vector<reference_sum> partial(shares);
    std::vector<std::thread> workers;
    for (int w = 0; w < shares; ++w) {
        workers.emplace_back([&, w] {
            for (int j = w; j < n; j += shares)
                partial[std::size_t(w)].add(testkit::wide_value(std::uint32_t(j), seed, 100, 160));
        });
    }
    for (std::thread& t : workers) t.join();
    reference_sum want;
    for (const reference_sum& r : partial) want.merge(r);
    testkit::expect_bits(want.to_float(), dbuff_sum_exact(buf, n), 0, "1e8, default launch");
    testkit::expect_bits(want.to_double(), dbuff_sum_exact_double(buf, n, 3, 1000), 0, "1e8, 3 x 1000");
    cudaFree(buf);
}

TEST(DbuffSumExact, NullEmptyAndBadLaunches)
{
    const testkit::device_array<float> d(std::vector<float>{1.5f, 2.5f, -1.0f});
    const auto plus_zero = [](float x) { return testkit::same_bits(x, 0.0f); };
    // Nothing to sum: +0 and no message.
    EXPECT_EQ(testkit::captured_stdout([&] {
                  EXPECT_TRUE(plus_zero(dbuff_sum_exact(nullptr, 3)));
                  EXPECT_TRUE(plus_zero(dbuff_sum_exact(d.get(), 0)));
                  EXPECT_TRUE(plus_zero(dbuff_sum_exact(d.get(), -5)));
                  EXPECT_EQ(dbuff_sum_exact_double(nullptr, 3), 0.0);
                  EXPECT_TRUE(plus_zero(dbuff_accumulate_exact(d.get(), 0).to_float()));
                  EXPECT_TRUE(plus_zero(dbuff_dot_exact(nullptr, d.get(), 3)));
                  EXPECT_TRUE(plus_zero(dbuff_dot_exact(d.get(), nullptr, 3)));
                  EXPECT_EQ(dbuff_dot_exact_double(d.get(), d.get(), 0), 0.0);
              }),
              "");
    const std::string invalid = cudaGetErrorString(cudaErrorInvalidConfiguration);
    const std::string sum_message = "didad::dbuff_sum_exact error: " + invalid + "\n";
    const std::string dot_message = "didad::dbuff_dot_exact error: " + invalid + "\n";
    // Shapes the operation refuses, and one the device refuses (more than 1024 threads a block):
    // the message, and +0 rather than whatever the scratch memory held.
    const launch_shape bad[] = {{0, 32}, {32, 0}, {-1, 32}, {4, -8}, {65536, 65536}, {2, 2048}};
    for (const launch_shape s : bad) {
        const std::string shape = std::to_string(s.blocks) + " x " + std::to_string(s.threads);
        float sum = 1;
        EXPECT_EQ(testkit::captured_stdout([&] { sum = dbuff_sum_exact(d.get(), 3, s.blocks, s.threads); }),
                  sum_message)
            << shape;
        EXPECT_TRUE(plus_zero(sum)) << shape;
        float dot = 1;
        EXPECT_EQ(testkit::captured_stdout([&] { dot = dbuff_dot_exact(d.get(), d.get(), 3, s.blocks, s.threads); }),
                  dot_message)
            << shape;
        EXPECT_TRUE(plus_zero(dot)) << shape;
        // The failure is reported and cleared: the next call succeeds, silently.
        EXPECT_EQ(testkit::captured_stdout([&] { sum = dbuff_sum_exact(d.get(), 3, 2, 2); }), "") << shape;
        EXPECT_EQ(sum, 3.0f) << shape;
    }
}

__global__ void nothing() {}

TEST(DbuffSumExact, AnEarlierErrorIsReportedAndTheSumStands)
{
    const testkit::device_array<float> d(std::vector<float>{1e30f, 1.0f, -1e30f});
    launch(nothing, dim3(0), dim3(1));  // a rejected launch: its error is pending
    float sum = 0;
    const std::string out = testkit::captured_stdout([&] { sum = dbuff_sum_exact(d.get(), 3, 1, 2); });
    EXPECT_EQ(out,
              std::string("didad::dbuff_sum_exact error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n");
    EXPECT_EQ(sum, 1.0f);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// The kernels launched as plain kernels leave what the operations are built on.
TEST(DbuffSumExact, KernelsLaunchedDirectly)
{
    const int n = 5003;
    const std::vector<float> v = testkit::wide_values(n, 41, 0, 254);
    const testkit::device_array<float> d(v);
    const int threads = 6 * 32;
    exact_accumulator* partial = nullptr;
    ASSERT_EQ(cudaMalloc(&partial, sizeof(exact_accumulator) * threads), cudaSuccess);
    launch(dbuff_sum_exact_kf, dim3(6), dim3(32), d.get(), n, partial);
    std::vector<exact_accumulator> before(static_cast<std::size_t>(threads));
    cudaMemcpy(before.data(), partial, sizeof(exact_accumulator) * threads, cudaMemcpyDeviceToHost);
    // More merging threads than slots: those beyond the slots write nothing.
    launch(dbuff_exact_merge_kf<exact_accumulator>, dim3(1), dim3(128), partial, 100);
    // Slots 0..99 merged into 0..15.
    launch(dbuff_exact_merge_kf<exact_accumulator>, dim3(2), dim3(8), partial, 100);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<exact_accumulator> after(static_cast<std::size_t>(threads));
    cudaMemcpy(after.data(), partial, sizeof(exact_accumulator) * threads, cudaMemcpyDeviceToHost);
    cudaFree(partial);
    EXPECT_EQ(0, std::memcmp(&before[100], &after[100], sizeof(exact_accumulator) * (threads - 100)))
        << "slots beyond n untouched";
    exact_accumulator total;
    for (int k = 0; k < 16; ++k) total.merge(after[std::size_t(k)]);
    for (int k = 100; k < threads; ++k) total.merge(after[std::size_t(k)]);
    expect_sum(reference_of(v), total, "kernel, merge kernel, host merge");

    // More threads than elements: those without one store empty accumulators.
    ASSERT_EQ(cudaMalloc(&partial, sizeof(exact_accumulator) * threads), cudaSuccess);
    launch(dbuff_sum_exact_kf, dim3(6), dim3(32), d.get(), 50, partial);
    launch(dbuff_exact_merge_kf<exact_accumulator>, dim3(1), dim3(1), partial, threads);
    exact_accumulator first;
    cudaMemcpy(&first, partial, sizeof first, cudaMemcpyDeviceToHost);
    cudaFree(partial);
    expect_sum(reference_of(std::vector<float>(v.begin(), v.begin() + 50)), first, "50 elements, 192 threads");
}

}  // namespace
