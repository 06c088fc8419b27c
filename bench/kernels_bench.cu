// Users' kernels on the CPU device beside OpenMP loops that do the same work in the same order, in
// one run: a tiled matrix product and a shared-memory tree reduction (barriers), a histogram
// (shared and global atomics), saxpy and an empty launch (plain launches), and a barrier and a
// warp-shuffle round alone. Each pair is checked to compute the same bits before it is timed.
#include "ratio_report.h"
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace cpudevice = zudediv::cpudevice;

// Device memory holding a copy of host data, freed with the benchmark.
template <typename T>
struct device_copy {
    T* p = nullptr;
    std::size_t n = 0;
    explicit device_copy(const std::vector<T>& host) : n(host.size())
    {
        cudaMalloc(&p, sizeof(T) * n);
        cudaMemcpy(p, host.data(), sizeof(T) * n, cudaMemcpyHostToDevice);
    }
    ~device_copy() { cudaFree(p); }
    device_copy(const device_copy&) = delete;
    device_copy& operator=(const device_copy&) = delete;
    std::vector<T> host() const
    {
        std::vector<T> out(n);
        cudaMemcpy(out.data(), p, sizeof(T) * n, cudaMemcpyDeviceToHost);
        return out;
    }
};

template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

// Stops the whole run: a pair that computes different bits measures nothing.
void require_same(bool same, const char* what)
{
    if (same) return;
    std::fprintf(stderr, "kernels_bench: %s: the kernel and the OpenMP loop differ\n", what);
    std::exit(1);
}

std::vector<float> small_integers(std::size_t n, int seed)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(int((i * 7 + std::size_t(seed)) % 9) - 4);
    return v;
}

// ---- tiled matrix product ----

constexpr int tile = 16;
constexpr int matrix_side = 1024;

__global__ void matmul_tiled(const float* a, const float* b, float* c, int n)
{
    __shared__ float a_tile[tile][tile];
    __shared__ float b_tile[tile][tile];
    const int tx = int(threadIdx.x);
    const int ty = int(threadIdx.y);
    const int row = int(blockIdx.y) * tile + ty;
    const int col = int(blockIdx.x) * tile + tx;
    float sum = 0;
    for (int base = 0; base < n; base += tile) {
        a_tile[ty][tx] = a[row * n + base + tx];
        b_tile[ty][tx] = b[(base + ty) * n + col];
        __syncthreads();
        for (int j = 0; j < tile; ++j) sum += a_tile[ty][j] * b_tile[j][tx];
        __syncthreads();
    }
    c[row * n + col] = sum;
}

// Every entry's sum runs over j in order, as the kernel's does; the j-outer loop vectorises over columns.
void omp_matmul(const float* a, const float* b, float* c, int n)
{
#pragma omp parallel for schedule(static)
    for (int r = 0; r < n; ++r) {
        float* out = c + std::size_t(r) * n;
        for (int col = 0; col < n; ++col) out[col] = 0;
        for (int j = 0; j < n; ++j) {
            const float x = a[std::size_t(r) * n + j];
            const float* row = b + std::size_t(j) * n;
            for (int col = 0; col < n; ++col) out[col] += x * row[col];
        }
    }
}

struct matmul_data {
    std::vector<float> a = small_integers(std::size_t(matrix_side) * matrix_side, 1);
    std::vector<float> b = small_integers(std::size_t(matrix_side) * matrix_side, 5);
};

void BM_kernel_matmul(benchmark::State& state)
{
    const matmul_data data;
    const device_copy<float> a(data.a), b(data.b), c{std::vector<float>(data.a.size())};
    const dim3 grid(matrix_side / tile, matrix_side / tile);
    const auto run = [&] { matmul_tiled<<<grid, dim3(tile, tile)>>>(a.p, b.p, c.p, matrix_side); };
    run();
    std::vector<float> want(data.a.size());
    omp_matmul(data.a.data(), data.b.data(), want.data(), matrix_side);
    require_same(same_bits(c.host(), want), "matmul");
    for (auto _ : state) run();
}

void BM_omp_matmul(benchmark::State& state)
{
    const matmul_data data;
    std::vector<float> c(data.a.size());
    for (auto _ : state) {
        omp_matmul(data.a.data(), data.b.data(), c.data(), matrix_side);
        benchmark::ClobberMemory();
    }
}

// ---- block reduction ----

constexpr int reduce_block = 256;
constexpr int reduce_n = 1 << 24;

__global__ void block_reduce(const float* x, float* partial, int n)
{
    __shared__ float s[reduce_block];
    const int t = int(threadIdx.x);
    const int i = int(blockIdx.x) * reduce_block + t;
    s[t] = i < n ? x[i] : 0.0f;
    __syncthreads();
    for (int half = reduce_block / 2; half > 0; half /= 2) {
        if (t < half) s[t] += s[t + half];
        __syncthreads();
    }
    if (t == 0) partial[blockIdx.x] = s[0];
}

// The same tree over the same 256 elements of each block.
void omp_block_reduce(const float* x, float* partial, int n)
{
    const int blocks = (n + reduce_block - 1) / reduce_block;
#pragma omp parallel for schedule(static)
    for (int blk = 0; blk < blocks; ++blk) {
        float s[reduce_block];
        for (int t = 0; t < reduce_block; ++t) {
            const int i = blk * reduce_block + t;
            s[t] = i < n ? x[i] : 0.0f;
        }
        for (int half = reduce_block / 2; half > 0; half /= 2) {
            for (int t = 0; t < half; ++t) s[t] += s[t + half];
        }
        partial[blk] = s[0];
    }
}

void BM_kernel_block_reduce(benchmark::State& state)
{
    const std::vector<float> host = small_integers(reduce_n, 3);
    const device_copy<float> x(host), partial{std::vector<float>(reduce_n / reduce_block)};
    const auto run = [&] { block_reduce<<<reduce_n / reduce_block, reduce_block>>>(x.p, partial.p, reduce_n); };
    run();
    std::vector<float> want(reduce_n / reduce_block);
    omp_block_reduce(host.data(), want.data(), reduce_n);
    require_same(same_bits(partial.host(), want), "block reduction");
    for (auto _ : state) run();
}

void BM_omp_block_reduce(benchmark::State& state)
{
    const std::vector<float> host = small_integers(reduce_n, 3);
    std::vector<float> partial(reduce_n / reduce_block);
    for (auto _ : state) {
        omp_block_reduce(host.data(), partial.data(), reduce_n);
        benchmark::ClobberMemory();
    }
}

// ---- histogram ----

constexpr int bins = 256;
constexpr int histogram_n = 1 << 24;
constexpr int histogram_blocks = 1024;

__global__ void histogram(const unsigned char* bytes, unsigned* counts, int n)
{
    __shared__ unsigned local[bins];
    const int t = int(threadIdx.x);
    local[t] = 0;
    __syncthreads();
    for (int i = int(blockIdx.x) * bins + t; i < n; i += int(gridDim.x) * bins) atomicAdd(&local[bytes[i]], 1u);
    __syncthreads();
    atomicAdd(&counts[t], local[t]);
}

void omp_histogram(const unsigned char* bytes, unsigned* counts, int n)
{
    std::memset(counts, 0, sizeof(unsigned) * bins);
#pragma omp parallel
    {
        unsigned local[bins] = {};
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) ++local[bytes[i]];
        for (int k = 0; k < bins; ++k) {
#pragma omp atomic
            counts[k] += local[k];
        }
    }
}

std::vector<unsigned char> random_bytes()
{
    std::vector<unsigned char> v(histogram_n);
    std::uint32_t h = 12345;
    for (unsigned char& b : v) {
        h = h * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(h >> 24);
    }
    return v;
}

void BM_kernel_histogram(benchmark::State& state)
{
    const std::vector<unsigned char> host = random_bytes();
    const device_copy<unsigned char> bytes(host);
    const device_copy<unsigned> counts{std::vector<unsigned>(bins)};
    const auto run = [&] {
        cudaMemset(counts.p, 0, sizeof(unsigned) * bins);
        histogram<<<histogram_blocks, bins>>>(bytes.p, counts.p, histogram_n);
    };
    run();
    std::vector<unsigned> want(bins);
    omp_histogram(host.data(), want.data(), histogram_n);
    require_same(same_bits(counts.host(), want), "histogram");
    for (auto _ : state) run();
}

void BM_omp_histogram(benchmark::State& state)
{
    const std::vector<unsigned char> host = random_bytes();
    std::vector<unsigned> counts(bins);
    for (auto _ : state) {
        omp_histogram(host.data(), counts.data(), histogram_n);
        benchmark::ClobberMemory();
    }
}

// ---- saxpy ----

constexpr int saxpy_n = 1 << 22;

__global__ void saxpy(float* y, const float* x, float a, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) y[i] = a * x[i] + y[i];
}

void omp_saxpy(float* y, const float* x, float a, int n)
{
#pragma omp parallel for simd schedule(static)
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
}

// Plain launches as CUDA programs write them (<<<>>>, where the kernel's body can be inlined into
// the loop over a block's threads), and through zudediv::launch with the kernel's address (one
// call through the pointer per GPU thread).
enum class launched { chevrons, by_address };

template <launched how>
void launch_saxpy(float* y, const float* x)
{
    if constexpr (how == launched::chevrons) {
        saxpy<<<saxpy_n / 256, 256>>>(y, x, 0.5f, saxpy_n);
    } else {
        zudediv::launch(saxpy, dim3(saxpy_n / 256), dim3(256), y, x, 0.5f, saxpy_n);
    }
}

template <launched how>
void BM_kernel_saxpy(benchmark::State& state)
{
    const std::vector<float> hx = small_integers(saxpy_n, 2), hy = small_integers(saxpy_n, 4);
    const device_copy<float> x(hx), y(hy);
    launch_saxpy<how>(y.p, x.p);
    std::vector<float> want = hy;
    omp_saxpy(want.data(), hx.data(), 0.5f, saxpy_n);
    require_same(same_bits(y.host(), want), "saxpy");
    for (auto _ : state) launch_saxpy<how>(y.p, x.p);
}

void BM_omp_saxpy(benchmark::State& state)
{
    const std::vector<float> x = small_integers(saxpy_n, 2);
    std::vector<float> y = small_integers(saxpy_n, 4);
    for (auto _ : state) {
        omp_saxpy(y.data(), x.data(), 0.5f, saxpy_n);
        benchmark::ClobberMemory();
    }
}

// ---- empty launch ----

__global__ void empty_kernel(int) {}

template <launched how>
void BM_kernel_empty_100x256(benchmark::State& state)
{
    for (auto _ : state) {
        if constexpr (how == launched::chevrons) {
            empty_kernel<<<100, 256>>>(0);
        } else {
            zudediv::launch(empty_kernel, dim3(100), dim3(256), 0);
        }
    }
}

void BM_omp_empty_100x256(benchmark::State& state)
{
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 100 * 256; ++i) benchmark::DoNotOptimize(i);
    }
}

// ---- a barrier alone, a shuffle round alone ----

constexpr int meeting_blocks = 256;
constexpr int meeting_threads = 256;
constexpr int meeting_rounds = 32;

// Each round a thread adds its neighbour's value, so the barrier cannot be dropped on a GPU.
__global__ void barrier_rounds(int* out)
{
    __shared__ int s[meeting_threads];
    const int t = int(threadIdx.x);
    int v = t + int(blockIdx.x);
    for (int r = 0; r < meeting_rounds; ++r) {
        s[t] = v;
        __syncthreads();
        v += s[(t + 1) % meeting_threads];
        __syncthreads();
    }
    out[blockIdx.x * meeting_threads + t] = v;
}

void omp_barrier_rounds(int* out)
{
#pragma omp parallel for schedule(static)
    for (int blk = 0; blk < meeting_blocks; ++blk) {
        int v[meeting_threads];
        int s[meeting_threads];
        for (int t = 0; t < meeting_threads; ++t) v[t] = t + blk;
        for (int r = 0; r < meeting_rounds; ++r) {
            for (int t = 0; t < meeting_threads; ++t) s[t] = v[t];
            for (int t = 0; t < meeting_threads; ++t) v[t] += s[(t + 1) % meeting_threads];
        }
        for (int t = 0; t < meeting_threads; ++t) out[blk * meeting_threads + t] = v[t];
    }
}

__global__ void shuffle_rounds(int* out)
{
    const int t = int(threadIdx.x);
    int v = t + int(blockIdx.x);
    for (int r = 0; r < meeting_rounds; ++r) v += __shfl_xor_sync(0xffffffffu, v, 1 + r % 31);
    out[blockIdx.x * meeting_threads + t] = v;
}

void omp_shuffle_rounds(int* out)
{
#pragma omp parallel for schedule(static)
    for (int warp = 0; warp < meeting_blocks * meeting_threads / 32; ++warp) {
        int v[32];
        int w[32];
        const int blk = warp * 32 / meeting_threads;
        for (int lane = 0; lane < 32; ++lane) v[lane] = (warp * 32 + lane) % meeting_threads + blk;
        for (int r = 0; r < meeting_rounds; ++r) {
            for (int lane = 0; lane < 32; ++lane) w[lane] = v[lane ^ (1 + r % 31)];
            for (int lane = 0; lane < 32; ++lane) v[lane] += w[lane];
        }
        for (int lane = 0; lane < 32; ++lane) out[warp * 32 + lane] = v[lane];
    }
}

template <void (*Kernel)(int*), void (*Loop)(int*)>
void meeting_kernel(benchmark::State& state, int meetings, const char* what)
{
    const std::size_t n = std::size_t(meeting_blocks) * meeting_threads;
    const device_copy<int> out{std::vector<int>(n)};
    Kernel<<<meeting_blocks, meeting_threads>>>(out.p);
    std::vector<int> want(n);
    Loop(want.data());
    require_same(same_bits(out.host(), want), what);
    for (auto _ : state) Kernel<<<meeting_blocks, meeting_threads>>>(out.p);
    // Nanoseconds per GPU thread per meeting point.
    state.counters["ns_per_meeting"] = benchmark::Counter(double(n) * meetings * double(state.iterations()) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <void (*Loop)(int*)>
void meeting_loop(benchmark::State& state)
{
    std::vector<int> out(std::size_t(meeting_blocks) * meeting_threads);
    for (auto _ : state) {
        Loop(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_kernel_barrier(benchmark::State& state)
{
    meeting_kernel<barrier_rounds, omp_barrier_rounds>(state, 2 * meeting_rounds, "barrier");
}
void BM_omp_barrier(benchmark::State& state) { meeting_loop<omp_barrier_rounds>(state); }
void BM_kernel_shuffle(benchmark::State& state)
{
    meeting_kernel<shuffle_rounds, omp_shuffle_rounds>(state, meeting_rounds, "shuffle");
}
void BM_omp_shuffle(benchmark::State& state) { meeting_loop<omp_shuffle_rounds>(state); }

}  // namespace

BENCHMARK(BM_kernel_matmul)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_omp_matmul)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_kernel_block_reduce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_omp_block_reduce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kernel_histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_omp_histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kernel_saxpy<launched::chevrons>)->Name("BM_kernel_saxpy")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_kernel_saxpy<launched::by_address>)
    ->Name("BM_kernel_saxpy_by_address")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_omp_saxpy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_kernel_empty_100x256<launched::chevrons>)
    ->Name("BM_kernel_empty_100x256")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_kernel_empty_100x256<launched::by_address>)
    ->Name("BM_kernel_empty_100x256_by_address")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_omp_empty_100x256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_kernel_barrier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_omp_barrier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kernel_shuffle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_omp_shuffle)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string load_before = benchkit::load_average();
    benchkit::recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU device with %u workers, OpenMP with %d threads; load average %s before the run, %s after\n",
                cpudevice::worker_count(), omp_get_max_threads(), load_before.c_str(),
                benchkit::load_average().c_str());
    const std::vector<benchkit::cost_limit> lines = {
        {"tiled 1024^2 matrix product", "BM_kernel_matmul", "BM_omp_matmul", 10, ""},
        {"block reduction of 2^24 floats", "BM_kernel_block_reduce", "BM_omp_block_reduce", 3, ""},
        {"256-bin histogram of 2^24 bytes", "BM_kernel_histogram", "BM_omp_histogram", 4, ""},
        {"saxpy, 4M elements", "BM_kernel_saxpy", "BM_omp_saxpy", 1.3, ""},
        {"empty 100 x 256 launch", "BM_kernel_empty_100x256", "BM_omp_empty_100x256", 2, ""},
        {"saxpy, zudediv::launch(&kernel)", "BM_kernel_saxpy_by_address", "BM_omp_saxpy", 0, ""},
        {"empty launch, zudediv::launch(&kernel)", "BM_kernel_empty_100x256_by_address", "BM_omp_empty_100x256", 0, ""},
        {"barrier rounds, 256 x 256", "BM_kernel_barrier", "BM_omp_barrier", 0, ""},
        {"shuffle rounds, 256 x 256", "BM_kernel_shuffle", "BM_omp_shuffle", 0, ""},
    };
    const int missed = benchkit::print_cost_limits(reporter, lines);
    benchmark::Shutdown();
    std::printf("%d limit(s) missed\n", missed);
    return 0;
}
