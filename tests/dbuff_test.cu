// Device-buffer reductions, fills and random fills, the random-fill self-check, and the writer's
// answer to streams that refuse its bytes.
#include "device_array.h"
#include "device_eval.h"
#include "zudediv/didad_random.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace zudediv;

// The suites' device array; made from a count, its n elements are -1, a value the operations
// under test never write where they should not.
struct device_buffer : testkit::device_array<float> {
    using testkit::device_array<float>::device_array;
    explicit device_buffer(int n) : device_array(std::size_t(n), -1.0f) {}
};

// The documented order of the sum: one strided sum per thread, then the partials in thread order.
float strided_sum(const std::vector<float>& v, int threads)
{
    float total = 0;
    for (int t = 0; t < threads; ++t) {
        float partial = 0;
        for (std::size_t j = std::size_t(t); j < v.size(); j += std::size_t(threads)) partial = partial + v[j];
        total = total + partial;
    }
    return total;
}

TEST(DbuffSum, LaunchSizesFixTheOrderOfAdditions)
{
    std::vector<float> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(i % 3 == 0 ? 1e7f : 0.3f * float(i));
    EXPECT_EQ(dbuff_sum(device_buffer(hundred).get(), 100), strided_sum(hundred, 1)) << "sequential below 101";

    // 101 elements: 10 blocks of 3 threads. Added one by one to 3e7 every 1 is lost (spacing 2,
    // ties to even); summed per thread first, the ones survive as partials of 3 and 4.
    std::vector<float> v(101, 1.0f);
    v[0] = 3e7f;
    const float want = strided_sum(v, 30);
    ASSERT_NE(want, strided_sum(v, 1)) << "the fixture must tell the orders apart";
    EXPECT_EQ(dbuff_sum(device_buffer(v).get(), 101), want);

    EXPECT_EQ(dbuff_sum(device_buffer(std::vector<float>(1000, 1.0f)).get(), 1000), 1000.0f);
    std::vector<float> big(60000);
    for (std::size_t j = 0; j < big.size(); ++j) big[j] = float(j % 97) * 0.01f + (j % 1000 == 0 ? 1e6f : 0);
    EXPECT_EQ(dbuff_sum(device_buffer(big).get(), 60000), strided_sum(big, 10 * 77));
    EXPECT_EQ(dbuff_sum<float>(nullptr, 10), 0.0f);
    EXPECT_EQ(dbuff_sum(device_buffer(hundred).get(), 0), 0.0f);
    EXPECT_EQ(dbuff_sum(device_buffer(hundred).get(), -4), 0.0f);
}

TEST(DbuffMinmax, ThreadFirstElementsAndOutputs)
{
    float lo = 5;
    float hi = 5;
    dbuff_minmax(device_buffer(std::vector<float>{2.5f}).get(), 1, &lo, &hi);
    EXPECT_EQ(lo, 2.5f);
    EXPECT_EQ(hi, 2.5f);
    dbuff_minmax<float>(device_buffer(std::vector<float>{1, 2}).get(), 2, nullptr, nullptr);
    lo = hi = 5;
    dbuff_minmax(device_buffer(std::vector<float>{1, 2}).get(), 0, &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    lo = hi = 5;
    dbuff_minmax<float>(nullptr, 3, &lo, nullptr);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 5.0f);

    // 26 elements: 25 blocks of one thread; thread 0 covers elements 0 and 25.
    std::vector<float> v(26);
    for (int i = 0; i < 26; ++i) v[std::size_t(i)] = float(i) - 10.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> later = v;
    later[25] = nan;  // after thread 0's first element: never replaces an extreme
    dbuff_minmax(device_buffer(later).get(), 26, &lo, &hi);
    EXPECT_EQ(lo, -10.0f);
    EXPECT_EQ(hi, 14.0f);
    std::vector<float> first = v;
    first[0] = nan;  // thread 0's first element, partial 0: comes out
    dbuff_minmax(device_buffer(first).get(), 26, &lo, &hi);
    EXPECT_TRUE(std::isnan(lo));
    EXPECT_TRUE(std::isnan(hi));
    std::vector<float> third = v;
    third[3] = nan;  // thread 3's only element: never beats partial 0's extremes
    dbuff_minmax(device_buffer(third).get(), 26, &lo, &hi);
    EXPECT_EQ(lo, -10.0f);
    EXPECT_EQ(hi, 15.0f);
    std::vector<float> large(100000);
    for (std::size_t j = 0; j < large.size(); ++j) large[j] = float((j * 7919) % 100003) - 50000.0f;
    dbuff_minmax(device_buffer(large).get(), 100000, &lo, &hi);
    EXPECT_EQ(lo, -50000.0f + float((std::size_t(0) * 7919) % 100003));
    float want_lo = large[0];
    float want_hi = large[0];
    for (float x : large) {
        want_lo = x < want_lo ? x : want_lo;
        want_hi = x > want_hi ? x : want_hi;
    }
    EXPECT_EQ(lo, want_lo);
    EXPECT_EQ(hi, want_hi);
}

// The host meets the partials in thread order and keeps the first of equal extremes: which zero
// comes out, and whether a NaN does, depends on that order. At n = 10000, 500 threads (25 x 20)
// each begin with element i, so partial i is element i's when the rest cannot beat it.
TEST(DbuffMinmax, PartialsMetInThreadOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct order_case {
        const char* what;
        float fill;                              // every other element
        std::vector<std::pair<int, float>> set;  // (element, value)
        float lo, hi;                            // expected; NaN: a NaN
    };
    const order_case cases[] = {
        {"max: -0 of thread 7 before +0 of thread 9", -1.0f, {{7, -0.0f}, {9, 0.0f}}, -1.0f, -0.0f},
        {"max: +0 of thread 7 before -0 of thread 9", -1.0f, {{7, 0.0f}, {9, -0.0f}}, -1.0f, 0.0f},
        {"min: +0 of thread 7 before -0 of thread 9", 1.0f, {{7, 0.0f}, {9, -0.0f}}, 0.0f, 1.0f},
        {"min: -0 of thread 498 after +0 of thread 3", 1.0f, {{3, 0.0f}, {498, -0.0f}}, 0.0f, 1.0f},
        {"all zeros: thread 0's -0", 0.0f, {{0, -0.0f}}, -0.0f, -0.0f},
        {"a NaN from thread 3 never replaces", 2.0f, {{3, nan}, {600, 5.0f}, {601, -5.0f}}, -5.0f, 5.0f},
        {"a NaN from thread 0 comes out", 2.0f, {{0, nan}, {600, 5.0f}}, nan, nan},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> v(10000, c.fill);
        for (const auto& e : c.set) v[std::size_t(e.first)] = e.second;
        float lo = 5;
        float hi = 5;
        dbuff_minmax(device_buffer(v).get(), 10000, &lo, &hi);
        for (const auto& got : {std::pair<float, float>{lo, c.lo}, {hi, c.hi}}) {
            if (std::isnan(got.second)) {
                EXPECT_TRUE(std::isnan(got.first));
            } else {
                EXPECT_EQ(std::signbit(got.first), std::signbit(got.second)) << got.first;
                EXPECT_EQ(got.first, got.second);
            }
        }
    }
}

TEST(DbuffSetall, AnyValidLaunchCoversEveryElement)
{
    struct launch_case {
        int blocks, threads;
    };
    for (const launch_case c : {launch_case{1, 1}, launch_case{3, 7}, launch_case{256, 512}}) {
        device_buffer b(1000);
        dbuff_setall(b.get(), 1000, 2.5f, c.blocks, c.threads);
        for (float x : b.values()) ASSERT_EQ(x, 2.5f);
    }
    device_buffer b(10);
    const std::string zero_blocks = testkit::captured_stdout([&] { dbuff_setall(b.get(), 10, 1.0f, 0, 32); });
    EXPECT_EQ(zero_blocks,
              std::string("didad::dbuff_setall error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n");
    for (float x : b.values()) EXPECT_EQ(x, -1.0f);
    const std::string negative = testkit::captured_stdout([&] { dbuff_setall(b.get(), 10, 1.0f, 2, -1); });
    EXPECT_NE(negative.find("didad::dbuff_setall error: "), std::string::npos);
    EXPECT_EQ(testkit::captured_stdout([&] { dbuff_setall(b.get(), 0, 1.0f, 0, 0); }), "");
}

// The fill the random operations must produce, from the documented seed derivation.
std::vector<float> expected_fill(std::int32_t* seed, int n, int threads_total, bool normal)
{
    std::vector<std::int32_t> seeds(static_cast<std::size_t>(threads_total));
    std::int32_t s = seed != nullptr ? *seed : 1;
    for (int k = 0; k < threads_total; ++k) {
        s = std::int32_t(std::uint32_t(s) + std::uint32_t(k) + 1u);
        dpr32_nextseed(&s);
        seeds[std::size_t(k)] = s;
    }
    if (seed != nullptr) *seed = s;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        std::int32_t& t = seeds[std::size_t(j % threads_total)];
        out[std::size_t(j)] = normal ? dpr32_randnf(&t) : dpr32_randf(&t);
    }
    return out;
}

void expect_fill(const std::vector<float>& want, const std::vector<float>& got, int gpu_ulps)
{
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t j = 0; j < want.size(); ++j)
        testkit::expect_bits(want[j], got[j], gpu_ulps, "element " + std::to_string(j));
}

TEST(DbuffRand, WorkedExampleAndSeedHandOver)
{
    device_buffer b(5);
    std::int32_t seed = 15;
    dbuff_rand_dpr32(b.get(), 5, &seed, 1, 2);
    EXPECT_EQ(seed, 446299300);
    std::int32_t thread0 = 402193;
    std::int32_t thread1 = 446299300;
    const std::vector<float> got = b.values();
    EXPECT_EQ(got[0], dpr32_randf(&thread0));
    EXPECT_EQ(got[1], dpr32_randf(&thread1));
    EXPECT_EQ(got[2], dpr32_randf(&thread0));
    EXPECT_EQ(got[3], dpr32_randf(&thread1));
    EXPECT_EQ(got[4], dpr32_randf(&thread0));

    device_buffer split(5);
    std::int32_t seed2 = 15;
    dbuff_rand_dpr32(split.get(), 5, &seed2, 2, 1);
    EXPECT_EQ(split.values(), got) << "the fill depends on the product only";
    EXPECT_EQ(seed2, 446299300);

    device_buffer null_seed(4);
    dbuff_rand_dpr32(null_seed.get(), 4, nullptr, 1, 2);
    std::int32_t n0 = 50275;
    std::int32_t n1 = 190071126;
    const std::vector<float> from_one = null_seed.values();
    EXPECT_EQ(from_one[0], dpr32_randf(&n0));
    EXPECT_EQ(from_one[1], dpr32_randf(&n1));
    device_buffer null_again(4);
    dbuff_rand_dpr32(null_again.get(), 4, nullptr, 2, 1);
    EXPECT_EQ(null_again.values(), from_one);
}

TEST(DbuffRand, FillsMatchTheHostGeneratorForManyLaunchShapes)
{
    struct fill_case {
        int n, blocks, threads;
    };
    // The last has more threads per worker than the CPU device steps at once.
    const fill_case cases[] = {{5, 4, 4},       {1000, 3, 7}, {100000, 256, 512},
                               {4097, 1, 1024}, {1, 1, 1},    {3000017, 2048, 1024}};
    for (const auto& c : cases) {
        for (bool normal : {false, true}) {
            device_buffer b(c.n);
            std::int32_t seed = -123456;
            std::int32_t host_seed = seed;
            (normal ? dbuff_rand_dpr32n : dbuff_rand_dpr32)(b.get(), c.n, &seed, c.blocks, c.threads);
            const std::vector<float> want = expected_fill(&host_seed, c.n, c.blocks * c.threads, normal);
            EXPECT_EQ(seed, host_seed);
            expect_fill(want, b.values(), normal ? 4 : 0);
        }
    }
    // Two fills in a row from the same seed variable differ.
    device_buffer a(64);
    device_buffer b(64);
    std::int32_t seed = 7;
    dbuff_rand_dpr32(a.get(), 64, &seed, 2, 8);
    dbuff_rand_dpr32(b.get(), 64, &seed, 2, 8);
    EXPECT_NE(a.values(), b.values());
}

// The seeds are derived where they are used, by the closed form of the serial derivation: the fill
// and the caller's final seed must be the serial derivation's over edge seeds and launch sizes with
// more, as many and fewer threads than elements.
TEST(DbuffRand, SeedsAndLaunchSizesMatchTheSerialDerivation)
{
    const std::int32_t seeds[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 15, 156125487,
                                  std::numeric_limits<std::int32_t>::max()};
    struct fill_case {
        int n, blocks, threads;
    };
    const fill_case cases[] = {{1, 1, 1},   {7, 1, 8},         {4096, 1, 4096 / 4}, {10000, 256, 512},
                               {3, 64, 64}, {100003, 4, 1000}, {5000, 2, 1024},     {65536, 8, 1024}};
    for (const fill_case& c : cases) {
        for (std::int32_t start : seeds) {
            for (bool normal : {false, true}) {
                device_buffer b(c.n);
                std::int32_t seed = start;
                std::int32_t host_seed = start;
                (normal ? dbuff_rand_dpr32n : dbuff_rand_dpr32)(b.get(), c.n, &seed, c.blocks, c.threads);
                const std::vector<float> want = expected_fill(&host_seed, c.n, c.blocks * c.threads, normal);
                ASSERT_EQ(seed, host_seed) << "start " << start << ", n " << c.n;
                SCOPED_TRACE("start " + std::to_string(start) + ", n " + std::to_string(c.n) + ", launch " +
                             std::to_string(c.blocks) + " x " + std::to_string(c.threads));
                expect_fill(want, b.values(), normal ? 4 : 0);
            }
        }
    }
}

// The largest launches the operations take, 2^31 - 1 threads for a few elements: each element is
// its thread's first draw, and the caller's seed is the last thread's, by the jump (whose equality
// with the serial derivation at any distance the generator suite shows).
TEST(DbuffRand, HugeLaunchesDeriveOnlyTheSeedsTheyUse)
{
    struct huge_case {
        int n, blocks, threads;
    };
    for (const huge_case c : {huge_case{10, 2147483647, 1}, huge_case{1000, 2097151, 1024}}) {
        device_buffer b(c.n);
        std::int32_t seed = 15;
        dbuff_rand_dpr32(b.get(), c.n, &seed, c.blocks, c.threads);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        const long long threads = static_cast<long long>(c.blocks) * c.threads;
        EXPECT_EQ(seed, detail::dpr32_thread_seed(15, std::uint32_t(threads - 1)));
        std::int32_t host_seed = 15;
        const std::vector<float> want = expected_fill(&host_seed, c.n, c.n, false);
        EXPECT_EQ(b.values(), want) << c.blocks << " x " << c.threads;
    }
}

TEST(DbuffRand, InvalidLaunchSizesAndEmptyBuffers)
{
    device_buffer b(8);
    std::int32_t seed = 99;
    const std::string expected =
        std::string("didad::dbuff_rand_dpr32 error: ") + cudaGetErrorString(cudaErrorInvalidConfiguration) + "\n";
    struct bad_launch {
        int blocks, threads;
    };
    for (const bad_launch c :
         {bad_launch{0, 4}, bad_launch{4, 0}, bad_launch{65536, 65536}, bad_launch{-65536, 65536}}) {
        for (auto fill : {dbuff_rand_dpr32, dbuff_rand_dpr32n}) {
            EXPECT_EQ(testkit::captured_stdout([&] { fill(b.get(), 8, &seed, c.blocks, c.threads); }), expected);
        }
    }
    EXPECT_EQ(seed, 99) << "zero and out-of-range products derive no seed";
    for (float x : b.values()) EXPECT_EQ(x, -1.0f);
    std::int32_t advanced = 5;
    testkit::captured_stdout([&] { dbuff_rand_dpr32(b.get(), 8, &advanced, 1, 2048); });
    EXPECT_NE(advanced, 5) << "a rejected launch of a valid product still derives the seeds";
    EXPECT_THROW(dbuff_rand_dpr32(b.get(), 8, &seed, -1, 4), std::bad_array_new_length);
    EXPECT_EQ(testkit::captured_stdout([&] { dbuff_rand_dpr32(nullptr, 8, &seed, 1, 1); }), "");
    dbuff_rand_dpr32(b.get(), 0, &seed, 1, 1);
    dbuff_rand_dpr32n(b.get(), -1, &seed, 1, 1);
    EXPECT_EQ(seed, 99);
    std::int64_t seed64 = 42;
    dbuff_rand_dpr64(b.get(), 8, &seed64, 1, 1);
    EXPECT_EQ(seed64, 42);
    for (float x : b.values()) EXPECT_EQ(x, -1.0f);
}

// The kernels launched as plain kernels leave what the operations built on them produce.
TEST(DbuffKernels, DirectLaunchesMatchTheOperations)
{
    const int n = 10007;
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) values[std::size_t(j)] = float((j * 7919) % 1009) * 0.01f - 3.0f;
    device_buffer input(values);
    const int blocks = 10;
    const int threads = int(std::sqrt(float(n / 10)));
    const int partials = blocks * threads;
    device_buffer sums(partials);
    launch(dbuff_sum_kf<float>, dim3(blocks), dim3(threads), input.get(), n, sums.get());
    float total = 0;
    for (float p : sums.values()) total = total + p;
    EXPECT_EQ(total, dbuff_sum(input.get(), n));

    device_buffer maxima(25 * 20);
    device_buffer minima(25 * 20);
    launch(dbuff_minmax_kf<float>, dim3(25), dim3(20), input.get(), n, maxima.get(), minima.get());
    float lo = 0;
    float hi = 0;
    dbuff_minmax(input.get(), n, &lo, &hi);
    const std::vector<float> mx = maxima.values();
    const std::vector<float> mn = minima.values();
    EXPECT_EQ(*std::max_element(mx.begin(), mx.end()), hi);
    EXPECT_EQ(*std::min_element(mn.begin(), mn.end()), lo);

    std::vector<std::int32_t> seeds(static_cast<std::size_t>(3 * 64));
    std::int32_t s = 77;
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        s = std::int32_t(std::uint32_t(s) + std::uint32_t(k) + 1u);
        dpr32_nextseed(&s);
        seeds[k] = s;
    }
    // The whole table, and one seed per element for a launch with more threads than elements:
    // threads with no element read no seed.
    for (const int elements : {n, 100}) {
        const std::size_t table = elements < int(seeds.size()) ? std::size_t(elements) : seeds.size();
        const testkit::device_array<std::int32_t> device_seeds(
            std::vector<std::int32_t>(seeds.begin(), seeds.begin() + std::ptrdiff_t(table)));
        for (bool normal : {false, true}) {
            device_buffer direct(elements);
            device_buffer through_operation(elements);
            launch(normal ? dbuff_rand_dpr32n_kf : dbuff_rand_dpr32_kf, dim3(3), dim3(64), direct.get(), elements,
                   device_seeds.get());
            std::int32_t seed = 77;
            (normal ? dbuff_rand_dpr32n : dbuff_rand_dpr32)(through_operation.get(), elements, &seed, 3, 64);
            EXPECT_EQ(direct.values(), through_operation.values()) << elements << " elements, normal " << normal;
        }
    }
    device_buffer filled(n);
    launch(dbuff_setall_kf<float>, dim3(7), dim3(3), filled.get(), n, 4.5f);
    for (float x : filled.values()) ASSERT_EQ(x, 4.5f);
}

// Runs the self-check in a scratch directory holding test_scripts/.
class RandomFillSelfCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = std::filesystem::current_path();
        scratch_ = std::filesystem::temp_directory_path() / ("zudediv-selfcheck-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_ / "test_scripts");
        std::filesystem::current_path(scratch_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(scratch_);
    }
    std::filesystem::path saved_;
    std::filesystem::path scratch_;
};

TEST_F(RandomFillSelfCheck, WritesBothFillsAsTwoArrays)
{
    const std::string out = testkit::captured_stdout(test_dbuff_rand_dpr32);
    EXPECT_EQ(out.rfind("Tests of dbuff_rand_dpr32...\ndbuff_rand_dpr32 exec time: ", 0), 0u) << out;
    EXPECT_NE(out.find("\ndbuff_rand_dpr32n exec time: "), std::string::npos);
    EXPECT_NE(out.find("\ncopy (5000,5000) to host time: "), std::string::npos);
    const auto path = scratch_ / "test_scripts" / "test_dbuff_rand_dpr32.bin";
    ASSERT_EQ(std::filesystem::file_size(path), 200000024u);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const int n = 25000000;
    const int threads_total = 256 * 512;
    std::int32_t seed = 15;
    for (bool normal : {false, true}) {
        int header[3] = {};
        ASSERT_EQ(std::fread(header, sizeof(int), 3, f), 3u);
        EXPECT_EQ(header[0], 2);
        EXPECT_EQ(header[1], 5000);
        EXPECT_EQ(header[2], 5000);
        std::vector<float> data(static_cast<std::size_t>(n));
        ASSERT_EQ(std::fread(data.data(), sizeof(float), data.size(), f), data.size());
        const std::vector<float> want = expected_fill(&seed, n, threads_total, normal);
        // Every thread's first and last element, and a stride through the rest.
        for (int t = 0; t < threads_total; ++t) {
            const int last = t + (n - 1 - t) / threads_total * threads_total;
            for (int j : {t, last})
                testkit::expect_bits(want[std::size_t(j)], data[std::size_t(j)], normal ? 4 : 0, "sample");
        }
        for (int j = 0; j < n; j += 9973)
            testkit::expect_bits(want[std::size_t(j)], data[std::size_t(j)], normal ? 4 : 0, "stride");
    }
    std::fclose(f);
}

TEST_F(RandomFillSelfCheck, ReportsAMissingDirectory)
{
    std::filesystem::remove_all(scratch_ / "test_scripts");
    EXPECT_EQ(
        testkit::captured_stdout(test_dbuff_rand_dpr32),
        "Tests of dbuff_rand_dpr32...\nError: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for writing.\n");
}

// A stream that takes at most `capacity` bytes and then refuses every write, as a filling disk
// does; unbuffered, so that each fwrite reaches it at once.
struct limited_sink {
    std::size_t capacity;
    std::vector<unsigned char> taken;
};

ssize_t limited_write(void* cookie, const char* bytes, std::size_t size)
{
    auto* sink = static_cast<limited_sink*>(cookie);
    const std::size_t n = std::min(size, sink->capacity - sink->taken.size());
    sink->taken.insert(sink->taken.end(), bytes, bytes + n);
    return ssize_t(n);  // 0 is the stream's error
}

std::FILE* open_limited(limited_sink* sink)
{
    std::FILE* f = fopencookie(sink, "w", cookie_io_functions_t{nullptr, limited_write, nullptr, nullptr});
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// The record fwrite_ndarray makes of shape and data, read back from a stream that takes it all.
std::vector<unsigned char> whole_record(const cuarray<int>& shape, const cuarray<float>& data)
{
    limited_sink sink{std::size_t(-1) / 2, {}};
    std::FILE* f = open_limited(&sink);
    EXPECT_EQ(fwrite_ndarray(f, &shape, &data), fwrite_ndarray_ok);
    std::fclose(f);
    return sink.taken;
}

TEST(NdarrayWriterFailures, AStreamThatStopsTakingBytesIsReported)
{
    cuarray<int> shape;
    shape.resize(2);
    shape.data[0] = 3;
    shape.data[1] = 4;
    cuarray<float> data;
    data.resize(12);
    for (int i = 0; i < 12; ++i) data.data[i] = float(i) - 0.25f;
    cuarray<int> no_dims;
    cuarray<float> one;
    one.resize(1);
    one.data[0] = 9;
    struct capacity_case {
        const cuarray<int>* shape;
        const cuarray<float>* data;
        std::size_t capacity;
        int status;
    };
    // 60 bytes in three writes (4, 8, 48), or the single 4-byte count of a shape without sizes.
    const capacity_case cases[] = {
        {&shape, &data, 0, fwrite_ndarray_write_failed},  {&shape, &data, 3, fwrite_ndarray_write_failed},
        {&shape, &data, 4, fwrite_ndarray_write_failed},  {&shape, &data, 11, fwrite_ndarray_write_failed},
        {&shape, &data, 12, fwrite_ndarray_write_failed}, {&shape, &data, 59, fwrite_ndarray_write_failed},
        {&shape, &data, 60, fwrite_ndarray_ok},           {&shape, &data, 1000, fwrite_ndarray_ok},
        {&no_dims, &one, 3, fwrite_ndarray_write_failed}, {&no_dims, &one, 4, fwrite_ndarray_ok},
    };
    for (const capacity_case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.shape->length) + " sizes");
        const std::vector<unsigned char> whole = whole_record(*c.shape, *c.data);
        limited_sink sink{c.capacity, {}};
        std::FILE* f = open_limited(&sink);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fwrite_ndarray(f, c.shape, c.data), c.status);
        std::fclose(f);
        // What the stream took is the record's beginning, byte for byte.
        ASSERT_EQ(sink.taken.size(), std::min(c.capacity, whole.size()));
        EXPECT_TRUE(std::equal(sink.taken.begin(), sink.taken.end(), whole.begin()));
    }
}

TEST(NdarrayWriterFailures, FullDevicesClosedPipesAndReadOnlyStreams)
{
    cuarray<int> shape;
    shape.resize(1);
    cuarray<float> small;
    small.resize(3);
    cuarray<float> large;  // more than any stdio buffer, so the write reaches the file at once
    large.resize(1 << 20);
    struct stream_case {
        const char* what;
        std::FILE* (*open)();
        bool unbuffered;
        const cuarray<float>* data;
        int status;
        bool refused_at_close;  // the refusal shows only when the stream is flushed
    };
    static int pipe_ends[2];
    const auto open_full = [] { return std::fopen("/dev/full", "w"); };
    const auto open_read_only = [] { return std::fopen("/dev/null", "r"); };
    const auto open_closed_pipe = []() -> std::FILE* {
        if (pipe(pipe_ends) != 0) return nullptr;
        close(pipe_ends[0]);
        return fdopen(pipe_ends[1], "w");
    };
    const stream_case cases[] = {
        {"/dev/full, unbuffered", open_full, true, &small, fwrite_ndarray_write_failed, false},
        {"/dev/full, a large array", open_full, false, &large, fwrite_ndarray_write_failed, false},
        // A buffered stream takes a small array whole; the device's refusal shows at fclose.
        {"/dev/full, a small array buffered", open_full, false, &small, fwrite_ndarray_ok, true},
        {"closed pipe, unbuffered", open_closed_pipe, true, &small, fwrite_ndarray_write_failed, false},
        {"closed pipe, a large array", open_closed_pipe, false, &large, fwrite_ndarray_write_failed, false},
        {"stream open for reading", open_read_only, false, &small, fwrite_ndarray_write_failed, false},
    };
    // A closed pipe raises SIGPIPE unless it is ignored, as programs that write to pipes do.
    struct sigaction ignore = {};
    struct sigaction saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        shape.data[0] = c.data->length;
        std::FILE* f = c.open();
        ASSERT_NE(f, nullptr);
        if (c.unbuffered) std::setvbuf(f, nullptr, _IONBF, 0);
        EXPECT_EQ(fwrite_ndarray(f, &shape, c.data), c.status);
        const int closed = std::fclose(f);
        if (c.refused_at_close) {
            EXPECT_NE(closed, 0);
        }
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
