// Exact sums on the CPU device at n = 1e4, 1e6 and 1e8 floats: dbuff_sum_exact and dbuff_dot_exact
// against the large superaccumulator (one integer counter per exponent, carries resolved at the
// end; peers.h), merged across OpenMP threads, against an OpenMP loop that reads the same bytes
// and adds them as integers (the read-bandwidth limit), against dbuff_sum over the same buffer,
// and against an OpenMP loop feeding the library's accumulator element by element. Run it on 1
// core, 2 cores and all (taskset): every line of one run uses the same cores.
#include "peers.h"
#include "ratio_report.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/exact_sum.h"
#include "zudediv/kivcuarray_dops.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zudediv;

constexpr int sizes[] = {10000, 1000000, 100000000};

std::string size_name(int n) { return n == 10000 ? "1e4" : (n == 1000000 ? "1e6" : "1e8"); }

// Two device buffers of the largest size, filled with uniform draws once; smaller sizes use their
// first elements. On the CPU device, device memory is host memory, so the peer loops read the
// very bytes the device operations read.
float* device_input(int which)
{
    static float* buffers[2] = {};
    if (buffers[which] == nullptr) {
        const int n = sizes[2];
        cudaMalloc(&buffers[which], std::size_t(n) * sizeof(float));
        std::int32_t seed = 15 + which;
        dbuff_rand_dpr32(buffers[which], n, &seed, didad_defnblocks, didad_defnthreads);
    }
    return buffers[which];
}

void count(benchmark::State& state, int n, int buffers)
{
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * std::int64_t(n) * std::int64_t(sizeof(float)) * buffers);
}

void dbuff_sum_exact_run(benchmark::State& state, int n)
{
    const float* buf = device_input(0);
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_sum_exact(buf, n));
    count(state, n, 1);
}

// The cost of an element on one core, which other load on the machine hardly changes.
void dbuff_sum_exact_one_worker_run(benchmark::State& state, int n)
{
    const float* buf = device_input(0);
    zudediv::cpudevice::set_worker_count(1);
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_sum_exact(buf, n, 2, 512));
    zudediv::cpudevice::set_worker_count(0);
    count(state, n, 1);
}

void dbuff_dot_exact_run(benchmark::State& state, int n)
{
    const float* a = device_input(0);
    const float* b = device_input(1);
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_dot_exact(a, b, n));
    count(state, n, 2);
}

void dbuff_sum_run(benchmark::State& state, int n)
{
    float* buf = device_input(0);
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_sum(buf, n));
    count(state, n, 1);
}

// Reads every byte once on every core: 32-bit integer sums vectorise, so memory is the limit.
void bandwidth_read_run(benchmark::State& state, int n, int buffers)
{
    const std::uint32_t* words[2] = {reinterpret_cast<const std::uint32_t*>(device_input(0)),
                                     reinterpret_cast<const std::uint32_t*>(device_input(1))};
    for (auto _ : state) {
        std::uint32_t total = 0;
        for (int b = 0; b < buffers; ++b) {
            const std::uint32_t* in = words[b];
#pragma omp parallel for reduction(+ : total) schedule(static)
            for (int j = 0; j < n; ++j) total += in[j];
        }
        benchmark::DoNotOptimize(total);
    }
    count(state, n, buffers);
}

// The large superaccumulator, one per OpenMP thread, merged at the end.
void superaccumulator_run(benchmark::State& state, int n)
{
    const float* in = device_input(0);
    for (auto _ : state) benchmark::DoNotOptimize(peers::superaccumulator_sum(in, n));
    count(state, n, 1);
}

void dot_superaccumulator_run(benchmark::State& state, int n)
{
    const float* a = device_input(0);
    const float* b = device_input(1);
    for (auto _ : state) benchmark::DoNotOptimize(peers::dot_superaccumulator_sum(a, b, n));
    count(state, n, 2);
}

// A user's own parallel loop: one accumulator per OpenMP thread, merged at the end.
void openmp_accumulator_run(benchmark::State& state, int n)
{
    const float* in = device_input(0);
    for (auto _ : state) {
        exact_accumulator total;
#pragma omp parallel
        {
            exact_accumulator mine;
#pragma omp for schedule(static) nowait
            for (int j = 0; j < n; ++j) mine.add(in[j]);
#pragma omp critical
            total.merge(mine);
        }
        benchmark::DoNotOptimize(total.to_float());
    }
    count(state, n, 1);
}

template <typename... Args>
void add(const std::string& name, Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void register_all()
{
    for (int n : sizes) {
        const std::string s = "/" + size_name(n);
        add("dbuff_sum_exact" + s, dbuff_sum_exact_run, n);
        add("superaccumulator" + s, superaccumulator_run, n);
        add("dbuff_dot_exact" + s, dbuff_dot_exact_run, n);
        add("dot_superaccumulator" + s, dot_superaccumulator_run, n);
        add("bandwidth_read" + s, bandwidth_read_run, n, 1);
        add("bandwidth_read_two_buffers" + s, bandwidth_read_run, n, 2);
        add("dbuff_sum" + s, dbuff_sum_run, n);
        add("openmp_exact_accumulator" + s, openmp_accumulator_run, n);
        if (n == sizes[2]) add("dbuff_sum_exact_one_worker" + s, dbuff_sum_exact_one_worker_run, n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_all();
    const std::string load_before = benchkit::load_average();
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU device with %u workers, %d OpenMP threads; load average %s before the run, %s after\n",
                cpudevice::worker_count(), omp_get_max_threads(), load_before.c_str(),
                benchkit::load_average().c_str());
    std::vector<benchkit::cost_limit> lines;
    for (int n : sizes) {
        const std::string s = "/" + size_name(n);
        const bool large = n == sizes[2];
        lines.push_back({"dbuff_sum_exact n=" + size_name(n), "dbuff_sum_exact" + s, "superaccumulator" + s, 1.0, ""});
        lines.push_back(
            {"dbuff_dot_exact n=" + size_name(n), "dbuff_dot_exact" + s, "dot_superaccumulator" + s, 1.0, ""});
        lines.push_back({"dbuff_sum_exact n=" + size_name(n) + " / bandwidth", "dbuff_sum_exact" + s,
                         "bandwidth_read" + s, large ? 1.3 : 0.0, ""});
        lines.push_back({"dbuff_dot_exact n=" + size_name(n) + " / bandwidth", "dbuff_dot_exact" + s,
                         "bandwidth_read_two_buffers" + s, large ? 1.3 : 0.0, ""});
        lines.push_back(
            {"dbuff_sum_exact n=" + size_name(n) + " / dbuff_sum", "dbuff_sum_exact" + s, "dbuff_sum" + s, 0.0, ""});
        lines.push_back({"dbuff_sum_exact n=" + size_name(n) + " / OpenMP loop of add()", "dbuff_sum_exact" + s,
                         "openmp_exact_accumulator" + s, 0.0, ""});
    }
    const int missed = benchkit::print_cost_limits(reporter, lines);
    const double one_worker = reporter.time_of("dbuff_sum_exact_one_worker/1e8");
    if (one_worker > 0) {
        std::printf("dbuff_sum_exact on one worker: %.2f ns per element\n",
                    one_worker * 1e9 / sizes[2]);  // the reporter's times are in seconds
    }
    benchmark::Shutdown();
    std::printf("%d limit(s) missed\n", missed);
    return 0;
}
