// What a plain zudediv::launch costs on the CPU device, for kernels that never reach a barrier or a
// warp intrinsic: empty grids of several shapes (the cost of reaching every GPU thread), a light
// kernel over a large buffer, and a heavy kernel in a grid of few blocks (whether the pool's
// workers share the threads of a block). The same figures before and after a change to the grid
// runner show whether plain kernels kept their speed.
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

}  // namespace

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
