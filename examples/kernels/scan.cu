// An inclusive scan (running sum) of a large array. Each block scans its 512 elements: each warp
// scans its lanes with shuffles up, warp 0 scans the warps' totals from shared memory, and each
// warp adds the totals of the warps before it. The blocks' totals are scanned the same way, one
// level up, until one block holds them all; then each block adds the total of the blocks before it.
#include "check.h"

namespace {

constexpr unsigned threads = 512;

__device__ int warp_inclusive_scan(int v)
{
    const unsigned lane = threadIdx.x % warpSize;
    for (unsigned offset = 1; offset < unsigned(warpSize); offset *= 2) {
        const int below = __shfl_up_sync(0xffffffffu, v, offset);
        if (lane >= offset) v += below;
    }
    return v;
}

__global__ void scan_blocks(const int* in, int* out, int n, int* block_totals)
{
    __shared__ int warp_totals[32];
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    const unsigned lane = threadIdx.x % warpSize;
    const unsigned warp = threadIdx.x / warpSize;
    int v = warp_inclusive_scan(i < n ? in[i] : 0);
    if (lane == unsigned(warpSize) - 1) warp_totals[warp] = v;
    __syncthreads();
    if (warp == 0) {
        const int total = lane < blockDim.x / warpSize ? warp_totals[lane] : 0;
        warp_totals[lane] = warp_inclusive_scan(total);
    }
    __syncthreads();
    if (warp > 0) v += warp_totals[warp - 1];
    if (i < n) out[i] = v;
    if (threadIdx.x == blockDim.x - 1) block_totals[blockIdx.x] = v;
}

__global__ void add_block_offsets(int* out, int n, const int* scanned_totals)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (blockIdx.x > 0 && i < n) out[i] += scanned_totals[blockIdx.x - 1];
}

// Scans n values from in into out, both on the device.
void inclusive_scan(const int* in, int* out, int n)
{
    const unsigned blocks = (unsigned(n) + threads - 1) / threads;
    int* totals = nullptr;
    example::check(cudaMalloc(&totals, blocks * sizeof(int)), "cudaMalloc");
    zudediv::launch(scan_blocks, dim3(blocks), dim3(threads), in, out, n, totals);
    if (blocks > 1) {
        inclusive_scan(totals, totals, int(blocks));
        zudediv::launch(add_block_offsets, dim3(blocks), dim3(threads), out, n, static_cast<const int*>(totals));
    }
    example::check(cudaDeviceSynchronize(), "the scan kernels");
    cudaFree(totals);
}

}  // namespace

int main()
{
    if (!example::device_present("scan")) return example::skipped;
    const int n = 1000001;
    std::vector<int> values(n);
    std::vector<int> want(n);
    int running = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = i % 7 - 3 + (i % 4096 == 0 ? 5 : 0);
        running += values[i];
        want[i] = running;
    }
    const example::device_vector<int> in(values);
    const example::device_vector<int> out(std::vector<int>(n, 0));
    inclusive_scan(in.get(), out.get(), n);
    example::check(cudaGetLastError(), "the scan launches");
    if (example::compare("scan", out.host(), want) != 0) return 1;
    std::printf("scan: the running sums of %d integers match the host (last %d)\n", n, want[n - 1]);
    return 0;
}
