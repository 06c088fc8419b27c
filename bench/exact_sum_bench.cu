// Exact sums on the CPU device at n = 1e6 and 1e8 floats: dbuff_sum_exact and dbuff_dot_exact
// against dbuff_sum over the same buffer, against an OpenMP loop that reads the same bytes and
// adds them as integers (the read-bandwidth limit), and against an OpenMP loop feeding the same
// accumulator (what a user's own parallel loop would cost).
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

constexpr int sizes[] = {1000000, 100000000};

std::string size_name(int n) { return n == 1000000 ? "1e6" : "1e8"; }

// Two device buffers of the largest size, filled with uniform draws once; smaller sizes use their
// first elements. On the CPU device, device memory is host memory, so the peer loops read the
// very bytes the device operations read.
float* device_input(int which)
{
    static float* buffers[2] = {};
    if (buffers[which] == nullptr) {
        const int n = sizes[1];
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

// The cost of an element on one core, which other load on the machine hardly changes: one worker
// runs 2 x 512 GPU threads, whose states stay in its cache while it sweeps the buffer in order.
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
        add("dbuff_sum" + s, dbuff_sum_run, n);
        add("bandwidth_read" + s, bandwidth_read_run, n, 1);
        add("openmp_exact_accumulator" + s, openmp_accumulator_run, n);
        add("dbuff_dot_exact" + s, dbuff_dot_exact_run, n);
        if (n == sizes[1]) add("dbuff_sum_exact_one_worker" + s, dbuff_sum_exact_one_worker_run, n);
        add("bandwidth_read_two_buffers" + s, bandwidth_read_run, n, 2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_all();
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU device, %d OpenMP threads\n", omp_get_max_threads());
    const std::string shared =
        "compute-bound: an element costs about 21 instructions (one float product and a conversion take it "
        "apart, two integer additions go into its thread's accumulator, which the CPU device keeps in memory, "
        "and the runner's loop) against a fraction of one for the vectorised read; see ns per element on one "
        "worker below";
    std::vector<benchkit::ratio> lines;
    for (int n : sizes) {
        const std::string s = "/" + size_name(n);
        const bool large = n == sizes[1];
        lines.push_back({"bandwidth loop / dbuff_sum_exact at " + size_name(n) + (large ? " (at most 1.5x)" : ""),
                         "bandwidth_read" + s, "dbuff_sum_exact" + s, large ? 1.0 / 1.5 : 0.0, shared});
        lines.push_back(
            {"dbuff_sum / dbuff_sum_exact at " + size_name(n), "dbuff_sum" + s, "dbuff_sum_exact" + s, 0.0, ""});
        lines.push_back({"OpenMP loop with the accumulator / dbuff_sum_exact at " + size_name(n),
                         "openmp_exact_accumulator" + s, "dbuff_sum_exact" + s, 0.0, ""});
        lines.push_back({"bandwidth loop over both / dbuff_dot_exact at " + size_name(n),
                         "bandwidth_read_two_buffers" + s, "dbuff_dot_exact" + s, 0.0, ""});
    }
    const int missed = benchkit::print_ratios(reporter, lines);
    const double one_worker = reporter.time_of("dbuff_sum_exact_one_worker/1e8");
    if (one_worker > 0) {
        std::printf("%-58s %9.2f %9s  (no target)\n", "dbuff_sum_exact on one worker, ns per element",
                    one_worker * 1e9 / sizes[1], "-");  // the reporter's times are in seconds
    }
    benchmark::Shutdown();
    std::printf("%d target(s) missed\n", missed);
    return 0;
}
