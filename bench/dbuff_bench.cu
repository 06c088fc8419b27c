// Device-buffer operations on the CPU device, 2^25 floats, against a single-thread loop computing
// the same result and a multi-threaded fill and copy of the same bytes (the streaming limit).
#include "ratio_report.h"
#include "zudediv/didad_random.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zudediv;

constexpr int n = 1 << 25;
constexpr std::int64_t bytes = std::int64_t(n) * sizeof(float);

float* device_buffer()
{
    static float* buffer = [] {
        float* b = nullptr;
        cudaMalloc(&b, bytes);
        dbuff_setall(b, n, 0.25f, didad_defnblocks, didad_defnthreads);
        return b;
    }();
    return buffer;
}

std::vector<float>& host_buffer()
{
    static std::vector<float> buffer(static_cast<std::size_t>(n), 0.25f);
    return buffer;
}

void count(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Splits [0, n) over the hardware threads, as a plain parallel loop would.
template <typename F>
void parallel_chunks(F f)
{
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        const std::size_t begin = std::size_t(n) * w / workers;
        const std::size_t end = std::size_t(n) * (w + 1) / workers;
        threads.emplace_back([=] { f(begin, end); });
    }
    for (std::thread& t : threads) t.join();
}

void BM_stream_fill_threads(benchmark::State& state)
{
    float* out = host_buffer().data();
    for (auto _ : state) {
        parallel_chunks([=](std::size_t b, std::size_t e) { std::fill(out + b, out + e, 0.5f); });
        benchmark::ClobberMemory();
    }
    count(state);
}

void BM_stream_copy_threads(benchmark::State& state)
{
    static std::vector<float> source(static_cast<std::size_t>(n), 1.0f);
    float* out = host_buffer().data();
    const float* in = source.data();
    for (auto _ : state) {
        parallel_chunks([=](std::size_t b, std::size_t e) { std::memcpy(out + b, in + b, (e - b) * sizeof(float)); });
        benchmark::ClobberMemory();
    }
    count(state);
}

void BM_dbuff_setall(benchmark::State& state)
{
    for (auto _ : state) dbuff_setall(device_buffer(), n, 0.5f, didad_defnblocks, didad_defnthreads);
    count(state);
}

void BM_loop_setall(benchmark::State& state)
{
    float* out = host_buffer().data();
    for (auto _ : state) {
        for (int j = 0; j < n; ++j) out[j] = 0.5f;
        benchmark::ClobberMemory();
    }
    count(state);
}

void BM_dbuff_sum(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_sum(device_buffer(), n));
    count(state);
}

void BM_loop_sum(benchmark::State& state)
{
    const float* in = host_buffer().data();
    for (auto _ : state) {
        float sum = 0;
        for (int j = 0; j < n; ++j) sum += in[j];
        benchmark::DoNotOptimize(sum);
    }
    count(state);
}

void BM_dbuff_minmax(benchmark::State& state)
{
    float lo = 0;
    float hi = 0;
    for (auto _ : state) {
        dbuff_minmax(device_buffer(), n, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    count(state);
}

void BM_loop_minmax(benchmark::State& state)
{
    const float* in = host_buffer().data();
    for (auto _ : state) {
        float lo = in[0];
        float hi = in[0];
        for (int j = 1; j < n; ++j) {
            if (in[j] > hi) hi = in[j];
            if (in[j] < lo) lo = in[j];
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    count(state);
}

void BM_dbuff_rand_dpr32(benchmark::State& state)
{
    std::int32_t seed = 15;
    for (auto _ : state) dbuff_rand_dpr32(device_buffer(), n, &seed, didad_defnblocks, didad_defnthreads);
    count(state);
}

void BM_dbuff_rand_dpr32n(benchmark::State& state)
{
    std::int32_t seed = 15;
    for (auto _ : state) dbuff_rand_dpr32n(device_buffer(), n, &seed, didad_defnblocks, didad_defnthreads);
    count(state);
}

// The same fill on one thread: one generator walked over the buffer in the kernel's order.
template <float (*draw)(std::int32_t*)>
void BM_loop_rand(benchmark::State& state)
{
    float* out = host_buffer().data();
    std::int32_t seed = 15;
    for (auto _ : state) {
        for (int j = 0; j < n; ++j) out[j] = draw(&seed);
        benchmark::ClobberMemory();
    }
    count(state);
}

__global__ void empty_kernel(int) {}

void BM_launch_empty_1x1(benchmark::State& state)
{
    for (auto _ : state) launch(empty_kernel, dim3(1), dim3(1), 0);
}

void BM_launch_empty_2x64(benchmark::State& state)
{
    for (auto _ : state) launch(empty_kernel, dim3(2), dim3(64), 0);
}

}  // namespace

BENCHMARK(BM_launch_empty_1x1);
BENCHMARK(BM_launch_empty_2x64);
BENCHMARK(BM_stream_fill_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_stream_copy_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_setall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loop_setall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loop_sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_minmax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loop_minmax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_rand_dpr32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loop_rand<dpr32_randf>)->Name("BM_loop_rand_dpr32")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dbuff_rand_dpr32n)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loop_rand<dpr32_randnf>)->Name("BM_loop_rand_dpr32n")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double threads = double(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()),
                                                     unsigned(didad_defnblocks * didad_defnthreads)));
    std::printf("\nCPU device, %d floats, %u hardware threads\n", n, std::thread::hardware_concurrency());
    const std::string stride =
        "a store-bound fill is limited by the memory bandwidth all workers share; where a machine has few memory "
        "channels per core, the speed-up saturates below the core count";
    const std::string clock =
        "the normal fill is bound by logf and cosf, so its speed-up follows the all-core clock, which on most "
        "machines is below the single-core clock the one-thread loop runs at";
    const int missed = benchkit::print_ratios(
        reporter, {
                      {"dbuff_setall as a fraction of the multi-threaded fill", "BM_stream_fill_threads",
                       "BM_dbuff_setall", 0.6, stride},
                      {"dbuff_sum speed-up over a single-thread loop", "BM_loop_sum", "BM_dbuff_sum", 1.0, ""},
                      {"dbuff_minmax speed-up over a single-thread loop", "BM_loop_minmax", "BM_dbuff_minmax", 1.0, ""},
                      {"dbuff_rand_dpr32 speed-up (>= 0.7 x threads)", "BM_loop_rand_dpr32", "BM_dbuff_rand_dpr32",
                       0.7 * threads, stride},
                      {"dbuff_rand_dpr32n speed-up (>= 0.7 x threads)", "BM_loop_rand_dpr32n", "BM_dbuff_rand_dpr32n",
                       0.7 * threads, clock},
                  });
    const double launch_ns = reporter.time_of("BM_launch_empty_1x1");
    const bool launch_met = launch_ns > 0 && launch_ns <= 5000;
    std::printf("%-58s %9.0f %9s  %s\n", "empty 1x1 launch, ns (runs inline)", launch_ns, "5000",
                launch_met ? "met" : "missed");
    std::printf("%-58s %9.0f %9s  %s\n", "empty 2x64 launch on the pool, ns", reporter.time_of("BM_launch_empty_2x64"),
                "-", "(no target)");
    benchmark::Shutdown();
    std::printf("%d target(s) missed\n", missed + (launch_met ? 0 : 1));
    return 0;
}
