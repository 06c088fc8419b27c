// Device-buffer operations on the CPU device at n = 1e4, 1e6 and 1e8, each beside what a user
// would write instead on the same cores, at its best (peers.h): oneTBB and OpenMP loops with
// vectorised leaves doing the same work on the same buffer, for the sum also one that keeps
// dbuff_sum's per-thread chains and so its bits, and a bandwidth loop moving the same bytes (the
// memory's limit). Also the cost of reaching the pool and of a plain launch per GPU thread,
// against oneTBB.
//
// Run it on 1 core, 2 cores and all (taskset -c 0, taskset -c 0-1, no taskset): the CPU device,
// oneTBB and OpenMP all size themselves from the affinity mask, so every line of one run uses the
// same cores. The table at the end shows medians of the repetitions (--benchmark_repetitions).
#include "peers.h"
#include "ratio_report.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/didad_random.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(ZUDEDIV_BENCH_TBB)
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>
#endif
#if defined(_OPENMP)
#include <omp.h>
#endif

namespace {

using namespace zudediv;

const long long sizes[] = {10000, 1000000, 100000000};

// One device buffer per size, holding values in [-1, 1) so that the extremes change often.
float* buffer(long long n)
{
    static std::map<long long, float*> buffers;
    float*& b = buffers[n];
    if (b == nullptr) {
        cudaMalloc(&b, std::size_t(n) * sizeof(float));
        std::int32_t seed = 3;
        dbuff_rand_dpr32(b, int(n), &seed, didad_defnblocks, didad_defnthreads);
        for (long long j = 0; j < n; ++j) b[j] = b[j] * 2.0f - 1.0f;  // the CPU device's memory is the host's
    }
    return b;
}

void count(benchmark::State& state, long long n)
{
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * std::int64_t(sizeof(float)));
}

// The library.

void BM_dbuff_setall(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    for (auto _ : state) dbuff_setall(b, int(n), 0.5f, didad_defnblocks, didad_defnthreads);
    count(state, n);
}

void BM_dbuff_sum(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    dbuff_rand_dpr32(b, int(n), nullptr, didad_defnblocks, didad_defnthreads);
    for (auto _ : state) benchmark::DoNotOptimize(dbuff_sum(b, int(n)));
    count(state, n);
}

void BM_dbuff_minmax(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    float lo = 0, hi = 0;
    for (auto _ : state) {
        dbuff_minmax(b, int(n), &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    count(state, n);
}

void BM_dbuff_rand(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    std::int32_t seed = 15;
    for (auto _ : state) dbuff_rand_dpr32(b, int(n), &seed, didad_defnblocks, didad_defnthreads);
    count(state, n);
}

void BM_dbuff_randn(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    std::int32_t seed = 15;
    for (auto _ : state) dbuff_rand_dpr32n(b, int(n), &seed, didad_defnblocks, didad_defnthreads);
    count(state, n);
}

// The peers' random fills: each contiguous block of elements jumps one generator to its first
// element and draws from there, the natural parallel form of one stream; per element the same work
// as the library's (one or two steps, a conversion, a product, for the normal draw a logarithm, a
// square root and a cosine).
// The stream starts from a seed of its own in each iteration, far from the last one on the
// generator's cycle, as the library's fills do (the caller's seed moves on by a whole launch):
// redrawing the same numbers, or the same ones shifted by a step, lets the branch predictor learn
// the branches inside logf and cosf (measured: 2.5 times faster at n = 1e4).
template <float (*draw)(std::int32_t*), unsigned long long steps_per_draw>
void draw_block(float* out, long long begin, long long end, std::int32_t start)
{
    std::int32_t s = start;
    dpr32_skipahead(&s, static_cast<unsigned long long>(begin) * steps_per_draw);
    for (long long j = begin; j < end; ++j) out[j] = draw(&s);
}

#if defined(ZUDEDIV_BENCH_TBB)
using range = tbb::blocked_range<long long>;

void BM_tbb_setall(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    for (auto _ : state) {
        tbb::parallel_for(range(0, n), [b](const range& r) { std::fill(b + r.begin(), b + r.end(), 0.5f); });
        benchmark::ClobberMemory();
    }
    count(state, n);
}

// oneTBB's tree reductions with vectorised leaves (peers.h), the fastest form a user writes.
void BM_tbb_sum(benchmark::State& state)
{
    const long long n = state.range(0);
    const float* b = buffer(n);
    for (auto _ : state) {
        const float sum = tbb::parallel_reduce(
            range(0, n), 0.0f,
            [b](const range& r, float acc) { return acc + peers::sum_span(b + r.begin(), r.end() - r.begin()); },
            [](float x, float y) { return x + y; });
        benchmark::DoNotOptimize(sum);
    }
    count(state, n);
}

void BM_tbb_minmax(benchmark::State& state)
{
    const long long n = state.range(0);
    const float* b = buffer(n);
    for (auto _ : state) {
        const peers::extremes e = tbb::parallel_reduce(
            range(0, n), peers::extremes{b[0], b[0]},
            [b](const range& r, peers::extremes acc) {
                const peers::extremes mine = peers::minmax_span(b + r.begin(), r.end() - r.begin());
                return peers::extremes{mine.lo < acc.lo ? mine.lo : acc.lo, mine.hi > acc.hi ? mine.hi : acc.hi};
            },
            [](peers::extremes x, peers::extremes y) {
                return peers::extremes{y.lo < x.lo ? y.lo : x.lo, y.hi > x.hi ? y.hi : x.hi};
            });
        benchmark::DoNotOptimize(e);
    }
    count(state, n);
}

// The bandwidth loops again, on oneTBB's threads: on a loaded machine OpenMP's fixed teams wait
// for their slowest thread, so the faster of the two is the machine's limit.
void BM_tbb_bandwidth_read(benchmark::State& state)
{
    const long long n = state.range(0);
    const std::uint32_t* b = reinterpret_cast<const std::uint32_t*>(buffer(n));
    for (auto _ : state) {
        const std::uint32_t acc = tbb::parallel_reduce(
            range(0, n), 0u,
            [b](const range& r, std::uint32_t a) {
                for (long long j = r.begin(); j < r.end(); ++j) a += b[j];
                return a;
            },
            [](std::uint32_t x, std::uint32_t y) { return x + y; });
        benchmark::DoNotOptimize(acc);
    }
    count(state, n);
}

void BM_tbb_bandwidth_write(benchmark::State& state)
{
    const long long n = state.range(0);
    std::uint32_t* b = reinterpret_cast<std::uint32_t*>(buffer(n));
    for (auto _ : state) {
        tbb::parallel_for(range(0, n), [b](const range& r) {
            for (long long j = r.begin(); j < r.end(); ++j) b[j] = 0x3F000000u;
        });
        benchmark::ClobberMemory();
    }
    count(state, n);
}

void BM_tbb_bandwidth_memset(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    for (auto _ : state) {
        tbb::parallel_for(
            range(0, n), [b](const range& r) { std::memset(b + r.begin(), 0, std::size_t(r.size()) * sizeof(float)); });
        benchmark::ClobberMemory();
    }
    count(state, n);
}

template <float (*draw)(std::int32_t*), unsigned long long steps>
void BM_tbb_rand(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    std::int32_t seed = 15;
    for (auto _ : state) {
        tbb::parallel_for(range(0, n),
                          [b, seed](const range& r) { draw_block<draw, steps>(b, r.begin(), r.end(), seed); });
        seed = std::int32_t(std::uint32_t(seed) + 2654435761u);
        benchmark::ClobberMemory();
    }
    count(state, n);
}
#endif

#if defined(_OPENMP)
void BM_omp_setall(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    for (auto _ : state) {
#pragma omp parallel for simd schedule(static)
        for (long long j = 0; j < n; ++j) b[j] = 0.5f;
        benchmark::ClobberMemory();
    }
    count(state, n);
}

// OpenMP's reductions, each thread's slice in vector lanes (peers.h).
void BM_omp_sum(benchmark::State& state)
{
    const long long n = state.range(0);
    const float* b = buffer(n);
    for (auto _ : state) {
        float sum = 0;
#pragma omp parallel reduction(+ : sum)
        {
            const long long threads = omp_get_num_threads();
            const long long t = omp_get_thread_num();
            const long long begin = n * t / threads;
            sum += peers::sum_span(b + begin, n * (t + 1) / threads - begin);
        }
        benchmark::DoNotOptimize(sum);
    }
    count(state, n);
}

// The same bits as dbuff_sum: its chains, each in its own order, the lanes split among threads.
void BM_omp_chained_sum(benchmark::State& state)
{
    const long long n = state.range(0);
    const float* b = buffer(n);
    for (auto _ : state) benchmark::DoNotOptimize(peers::chained_sum(b, n));
    count(state, n);
}

void BM_omp_minmax(benchmark::State& state)
{
    const long long n = state.range(0);
    const float* b = buffer(n);
    for (auto _ : state) {
        float lo = b[0], hi = b[0];
#pragma omp parallel reduction(min : lo) reduction(max : hi)
        {
            const long long threads = omp_get_num_threads();
            const long long t = omp_get_thread_num();
            const long long begin = n * t / threads;
            const long long end = n * (t + 1) / threads;
            if (end > begin) {
                const peers::extremes e = peers::minmax_span(b + begin, end - begin);
                lo = e.lo < lo ? e.lo : lo;
                hi = e.hi > hi ? e.hi : hi;
            }
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    count(state, n);
}

template <float (*draw)(std::int32_t*), unsigned long long steps>
void BM_omp_rand(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    std::int32_t seed = 15;
    for (auto _ : state) {
#pragma omp parallel
        {
            const long long threads = omp_get_num_threads();
            const long long t = omp_get_thread_num();
            draw_block<draw, steps>(b, n * t / threads, n * (t + 1) / threads, seed);
        }
        seed = std::int32_t(std::uint32_t(seed) + 2654435761u);
        benchmark::ClobberMemory();
    }
    count(state, n);
}

// The memory's limits: every thread streams through its slice, reading with integer additions (no
// dependency the compiler must keep), or writing with plain stores or with memset, which glibc
// turns into string stores that skip reading the lines they overwrite. memset writes a byte
// pattern that is not zero, as the library's fills do: this machine writes zeros faster than
// other bytes (rep stos of zeros: 9 ms for 400 MB on one core; of 0x3F000000: 15 ms).
void BM_bandwidth_read(benchmark::State& state)
{
    const long long n = state.range(0);
    const std::uint32_t* b = reinterpret_cast<const std::uint32_t*>(buffer(n));
    for (auto _ : state) {
        std::uint32_t acc = 0;
#pragma omp parallel for simd reduction(+ : acc) schedule(static)
        for (long long j = 0; j < n; ++j) acc += b[j];
        benchmark::DoNotOptimize(acc);
    }
    count(state, n);
}

void BM_bandwidth_write(benchmark::State& state)
{
    const long long n = state.range(0);
    std::uint32_t* b = reinterpret_cast<std::uint32_t*>(buffer(n));
    for (auto _ : state) {
#pragma omp parallel for simd schedule(static)
        for (long long j = 0; j < n; ++j) b[j] = 0x3F000000u;
        benchmark::ClobberMemory();
    }
    count(state, n);
}

void BM_bandwidth_memset(benchmark::State& state)
{
    const long long n = state.range(0);
    float* b = buffer(n);
    for (auto _ : state) {
#pragma omp parallel
        {
            const long long threads = omp_get_num_threads();
            const long long t = omp_get_thread_num();
            const long long begin = n * t / threads;
            const long long end = n * (t + 1) / threads;
            std::memset(b + begin, 0x3F, std::size_t(end - begin) * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
    count(state, n);
}
#endif

// Reaching the pool: one GPU thread per worker, so every worker takes one run; against one oneTBB
// task per worker. And a plain launch's cost per GPU thread: an empty 1024 x 256 kernel against
// oneTBB's parallel_for over as many indices.
__global__ void empty_kernel(int) {}

void BM_launch_one_thread_per_worker(benchmark::State& state)
{
    const unsigned workers = cpudevice::worker_count();
    for (auto _ : state) launch(empty_kernel, dim3(workers), dim3(1), 0);
}

void BM_launch_empty_1024x256(benchmark::State& state)
{
    for (auto _ : state) launch(empty_kernel, dim3(1024), dim3(256), 0);
}

void BM_launch_empty_1x1(benchmark::State& state)
{
    for (auto _ : state) launch(empty_kernel, dim3(1), dim3(1), 0);
}

#if defined(ZUDEDIV_BENCH_TBB)
void BM_tbb_one_task_per_worker(benchmark::State& state)
{
    const unsigned workers = cpudevice::worker_count();
    for (auto _ : state) {
        tbb::task_group group;
        for (unsigned w = 0; w < workers; ++w) group.run([] {});
        group.wait();
    }
}

void BM_tbb_parallel_for_262144(benchmark::State& state)
{
    for (auto _ : state) tbb::parallel_for(0, 1024 * 256, [](int) {});
}
#endif

#if defined(_OPENMP)
void BM_omp_parallel_region(benchmark::State& state)
{
    for (auto _ : state) {
#pragma omp parallel
        benchmark::ClobberMemory();
    }
}
#endif

void register_all()
{
    const auto sized = [](const char* name, void (*f)(benchmark::State&)) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, f);
        for (long long n : sizes) b->Arg(n);
        b->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    sized("BM_dbuff_setall", BM_dbuff_setall);
    sized("BM_dbuff_sum", BM_dbuff_sum);
    sized("BM_dbuff_minmax", BM_dbuff_minmax);
    sized("BM_dbuff_rand", BM_dbuff_rand);
    sized("BM_dbuff_randn", BM_dbuff_randn);
#if defined(ZUDEDIV_BENCH_TBB)
    sized("BM_tbb_setall", BM_tbb_setall);
    sized("BM_tbb_sum", BM_tbb_sum);
    sized("BM_tbb_minmax", BM_tbb_minmax);
    sized("BM_tbb_rand", BM_tbb_rand<dpr32_randf, 1>);
    sized("BM_tbb_randn", BM_tbb_rand<dpr32_randnf, 2>);
    sized("BM_tbb_bandwidth_read", BM_tbb_bandwidth_read);
    sized("BM_tbb_bandwidth_write", BM_tbb_bandwidth_write);
    sized("BM_tbb_bandwidth_memset", BM_tbb_bandwidth_memset);
#endif
#if defined(_OPENMP)
    sized("BM_omp_setall", BM_omp_setall);
    sized("BM_omp_sum", BM_omp_sum);
    sized("BM_omp_chained_sum", BM_omp_chained_sum);
    sized("BM_omp_minmax", BM_omp_minmax);
    sized("BM_omp_rand", BM_omp_rand<dpr32_randf, 1>);
    sized("BM_omp_randn", BM_omp_rand<dpr32_randnf, 2>);
    sized("BM_bandwidth_read", BM_bandwidth_read);
    sized("BM_bandwidth_write", BM_bandwidth_write);
    sized("BM_bandwidth_memset", BM_bandwidth_memset);
#endif
    benchmark::RegisterBenchmark("BM_launch_empty_1x1", BM_launch_empty_1x1)->UseRealTime();
    benchmark::RegisterBenchmark("BM_launch_one_thread_per_worker", BM_launch_one_thread_per_worker)->UseRealTime();
    benchmark::RegisterBenchmark("BM_launch_empty_1024x256", BM_launch_empty_1024x256)->UseRealTime();
#if defined(ZUDEDIV_BENCH_TBB)
    benchmark::RegisterBenchmark("BM_tbb_one_task_per_worker", BM_tbb_one_task_per_worker)->UseRealTime();
    benchmark::RegisterBenchmark("BM_tbb_parallel_for_262144", BM_tbb_parallel_for_262144)->UseRealTime();
#endif
#if defined(_OPENMP)
    benchmark::RegisterBenchmark("BM_omp_parallel_region", BM_omp_parallel_region)->UseRealTime();
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_all();
    const std::string load_before = benchkit::load_average();
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU device with %u workers; load average %s before the run, %s after\n", cpudevice::worker_count(),
                load_before.c_str(), benchkit::load_average().c_str());
#if !defined(ZUDEDIV_BENCH_TBB)
    std::printf("oneTBB not found (libtbb-dev): its peers are skipped\n");
#endif
#if !defined(_OPENMP)
    std::printf("OpenMP not found: its peers and the bandwidth loops are skipped\n");
#endif
    const std::string strided =
        "the reductions' launch sizes are fixed (10 or 25 blocks of at most 512 threads), so a thread's elements lie "
        "20 or 50 KB apart and its chain must run in its own order to keep the bits: each worker steps tiles of 8 "
        "rows of at most 5120 / workers (12800 / workers) consecutive floats, far apart, where the bandwidth loop "
        "streams";
    const std::string generator =
        "131072 threads whose rows lie 512 KB apart, and a generator step, a conversion and a product per element";
    const std::string per_thread =
        "each GPU thread of a plain launch is a call through the kernel's address with its own copy of the "
        "parameters and its built-in indices set (about 2.3 ns); oneTBB's parallel_for of an empty body compiles "
        "to nothing per index";
    const std::string yielded =
        "on a loaded machine the CPU device's workers, which yield their cores after 50 microseconds of spinning, "
        "wait to be scheduled again, where oneTBB's keep theirs";
    const std::string normal_bound =
        "bound by logf and cosf, which the library and the peers call alike; the bandwidth is not its limit";
    std::vector<benchkit::cost_limit> lines;
    const char* const read_limit = "bandwidth_read|tbb_bandwidth_read";
    const char* const write_limit = "bandwidth_write|bandwidth_memset|tbb_bandwidth_write|tbb_bandwidth_memset";
    // The reductions against the peers that give their bits (the chained sum; the extremes of any
    // visit), at most 1.2 times theirs at every size and 1.3 times the read at 1e8; the sum also
    // beside the peers free to add in any order, without a limit. The fills as before.
    const struct {
        const char* op;
        const char* label;  // how the line names the peers
        const char* peers;
        double limit_small;     // at n = 1e4
        double limit;           // at 1e6 and 1e8
        const char* bandwidth;  // empty: no bandwidth limit
        double bandwidth_limit;
        std::string why;  // why the limits at 1e8 can be missed
    } ops[] = {
        {"setall", "", "tbb_setall|omp_setall", 2.0, 1.2, write_limit, 1.25, ""},
        {"sum", " (same bits)", "omp_chained_sum", 1.2, 1.2, read_limit, 1.3, strided},
        {"sum", " (any order)", "tbb_sum|omp_sum", 0, 0, "", 0, ""},
        {"minmax", "", "tbb_minmax|omp_minmax", 1.2, 1.2, read_limit, 1.3, strided},
        {"rand", "", "tbb_rand|omp_rand", 2.0, 1.2, write_limit, 1.25, generator},
        {"randn", "", "tbb_randn|omp_randn", 2.0, 1.2, "", 0, ""},
    };
    const auto named = [](const std::string& alternatives, long long n) {
        std::string out;
        std::size_t start = 0;
        while (start <= alternatives.size()) {
            const std::size_t end = std::min(alternatives.find('|', start), alternatives.size());
            if (!out.empty()) out += "|";
            out += "BM_" + alternatives.substr(start, end - start) + "/" + std::to_string(n);
            start = end + 1;
        }
        return out;
    };
    for (const auto& op : ops) {
        for (long long n : sizes) {
            const std::string ours = "BM_dbuff_" + std::string(op.op) + "/" + std::to_string(n);
            const std::string what = "dbuff_" + std::string(op.op) + op.label + " n=" + std::to_string(n);
            lines.push_back(
                {what, ours, named(op.peers, n), n <= 10000 ? op.limit_small : op.limit, n >= 100000000 ? op.why : ""});
        }
        if (op.bandwidth[0] != '\0') {
            lines.push_back({"dbuff_" + std::string(op.op) + " n=1e8 / bandwidth",
                             "BM_dbuff_" + std::string(op.op) + "/100000000", named(op.bandwidth, 100000000),
                             op.bandwidth_limit, op.why});
        }
    }
    lines.push_back(
        {"dbuff_randn n=1e8 / bandwidth", "BM_dbuff_randn/100000000", named(write_limit, 100000000), 0, normal_bound});
    lines.push_back({"reaching the pool (one thread per worker)", "BM_launch_one_thread_per_worker",
                     "BM_tbb_one_task_per_worker", 2.0, yielded});
    lines.push_back(
        {"empty 1024 x 256 kernel", "BM_launch_empty_1024x256", "BM_tbb_parallel_for_262144", 1.5, per_thread});
    lines.push_back(
        {"empty 1 x 1 kernel (inline) vs an OpenMP region", "BM_launch_empty_1x1", "BM_omp_parallel_region", 0, ""});
    const int missed = benchkit::print_cost_limits(reporter, lines);
    benchmark::Shutdown();
    std::printf("%d limit(s) missed\n", missed);
    return 0;
}
