// What a zudediv::launch costs on the CPU device. For kernels that never reach a barrier or a warp
// intrinsic: empty grids of several shapes (the cost of reaching every GPU thread), a light kernel
// over a large buffer, and heavy kernels in grids of few blocks (whether the pool's workers share
// the threads of a block); the same figures before and after a change to the grid runner show
// whether plain kernels kept their speed. For kernels whose threads meet (one barrier, warp
// shuffles): the cost of the fibers they wait as.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

__global__ void empty_kernel(int) {}

__global__ void saxpy(float* y, const float* x, float a, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) y[i] = a * x[i] + y[i];
}

// About 10 us of dependent integer arithmetic per GPU thread, stored so it cannot be dropped.
__global__ void busy(std::uint32_t* out, int rounds)
{
    std::uint32_t h = blockIdx.x * blockDim.x + threadIdx.x;
    for (int r = 0; r < rounds; ++r) h = h * 1664525u + 1013904223u;
    out[blockIdx.x * blockDim.x + threadIdx.x] = h;
}

void empty_grid(benchmark::State& state, dim3 grid, dim3 block)
{
    for (auto _ : state) zudediv::launch(empty_kernel, grid, block, 0);
    state.SetItemsProcessed(state.iterations() * std::int64_t(grid.x) * grid.y * grid.z * block.x * block.y * block.z);
}

void BM_plain_empty_1x1(benchmark::State& state) { empty_grid(state, dim3(1), dim3(1)); }
void BM_plain_empty_2x64(benchmark::State& state) { empty_grid(state, dim3(2), dim3(64)); }
void BM_plain_empty_1024x256(benchmark::State& state) { empty_grid(state, dim3(1024), dim3(256)); }
void BM_plain_empty_65536x1(benchmark::State& state) { empty_grid(state, dim3(65536), dim3(1)); }
void BM_plain_empty_2d_64x64_16x16(benchmark::State& state) { empty_grid(state, dim3(64, 64), dim3(16, 16)); }

void BM_plain_saxpy_4M(benchmark::State& state)
{
    const int n = 1 << 22;
    float* x = nullptr;
    float* y = nullptr;
    cudaMalloc(&x, sizeof(float) * n);
    cudaMalloc(&y, sizeof(float) * n);
    std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
    cudaMemcpy(x, ones.data(), sizeof(float) * n, cudaMemcpyHostToDevice);
    cudaMemcpy(y, ones.data(), sizeof(float) * n, cudaMemcpyHostToDevice);
    for (auto _ : state) zudediv::launch(saxpy, dim3(unsigned(n) / 256), dim3(256), y, x, 0.5f, n);
    state.SetBytesProcessed(state.iterations() * std::int64_t(n) * 12);
    cudaFree(x);
    cudaFree(y);
}

void busy_grid(benchmark::State& state, dim3 grid, dim3 block)
{
    const unsigned threads = grid.x * block.x;
    std::uint32_t* out = nullptr;
    cudaMalloc(&out, sizeof(std::uint32_t) * threads);
    for (auto _ : state) zudediv::launch(busy, grid, block, out, 5000);
    state.SetItemsProcessed(state.iterations() * threads);
    cudaFree(out);
}

void BM_plain_busy_2x256(benchmark::State& state) { busy_grid(state, dim3(2), dim3(256)); }
void BM_plain_busy_1x1024(benchmark::State& state) { busy_grid(state, dim3(1), dim3(1024)); }
void BM_plain_busy_64x128(benchmark::State& state) { busy_grid(state, dim3(64), dim3(128)); }

__global__ void one_barrier(int* out)
{
    __shared__ int value[1024];
    value[threadIdx.x] = int(threadIdx.x);
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = value[(threadIdx.x + 1) % blockDim.x];
}

__global__ void warp_reduce(int* out)
{
    int v = int(threadIdx.x);
    for (int offset = 16; offset > 0; offset /= 2) v += __shfl_down_sync(0xffffffffu, v, unsigned(offset));
    if (threadIdx.x % 32 == 0) out[(blockIdx.x * blockDim.x + threadIdx.x) / 32] = v;
}

// The meeting kernels on one worker too: the cost of a meeting, apart from the machine's other load.
struct one_worker {
    explicit one_worker(bool only) { zudediv::cpudevice::set_worker_count(only ? 1 : 0); }
    ~one_worker() { zudediv::cpudevice::set_worker_count(0); }
    one_worker(const one_worker&) = delete;
    one_worker& operator=(const one_worker&) = delete;
};

void BM_meeting_one_barrier_1024x256(benchmark::State& state)
{
    const one_worker workers(state.range(0) == 1);
    int* out = nullptr;
    cudaMalloc(&out, sizeof(int) * 1024 * 256);
    for (auto _ : state) zudediv::launch(one_barrier, dim3(1024), dim3(256), out);
    state.SetItemsProcessed(state.iterations() * 1024 * 256);
    cudaFree(out);
}

void BM_meeting_warp_reduce_1024x256(benchmark::State& state)
{
    const one_worker workers(state.range(0) == 1);
    int* out = nullptr;
    cudaMalloc(&out, sizeof(int) * 1024 * 8);
    for (auto _ : state) zudediv::launch(warp_reduce, dim3(1024), dim3(256), out);
    state.SetItemsProcessed(state.iterations() * 1024 * 256);
    cudaFree(out);
}

}  // namespace

// Argument: 1 for one worker, 0 for all.
BENCHMARK(BM_meeting_one_barrier_1024x256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_meeting_warp_reduce_1024x256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_empty_1x1)->UseRealTime();
BENCHMARK(BM_plain_empty_2x64)->UseRealTime();
BENCHMARK(BM_plain_empty_1024x256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_empty_65536x1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_empty_2d_64x64_16x16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_saxpy_4M)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_busy_2x256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_busy_1x1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_plain_busy_64x128)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
