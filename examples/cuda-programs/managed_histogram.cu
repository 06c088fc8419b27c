// A histogram of bytes in managed memory, each block counting into its own bins in dynamic shared
// memory first, with a launch sized by the occupancy calculator and a __managed__ total that host
// code reads directly after the device is done.
#include "check_cuda.h"

#include <cstdio>
#include <vector>

constexpr int bins = 64;
__device__ __managed__ unsigned long long counted;

__global__ void histogram(const unsigned char* data, int n, unsigned int* global_bins)
{
    extern __shared__ unsigned int block_bins[];
    for (int b = threadIdx.x; b < bins; b += blockDim.x) block_bins[b] = 0;
    __syncthreads();
    unsigned int mine = 0;
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) {
        atomicAdd(&block_bins[data[i] % bins], 1u);
        ++mine;
    }
    __syncthreads();
    for (int b = threadIdx.x; b < bins; b += blockDim.x) atomicAdd(&global_bins[b], block_bins[b]);
    atomicAdd(&counted, static_cast<unsigned long long>(mine));
}

int main()
{
    if (!have_device()) return 77;
    constexpr int n = 300001;
    unsigned char* data = nullptr;
    unsigned int* global_bins = nullptr;
    CHECK_CUDA(cudaMallocManaged(&data, n));
    CHECK_CUDA(cudaMallocManaged(&global_bins, bins * sizeof(unsigned int)));
    for (int i = 0; i < n; ++i) data[i] = static_cast<unsigned char>((i * 7919u) >> 3);
    for (int b = 0; b < bins; ++b) global_bins[b] = 0;
    counted = 0;

    int min_grid = 0, block = 0;
    const size_t shared = bins * sizeof(unsigned int);
    CHECK_CUDA(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, histogram, shared, 256));
    int per_sm = 0;
    CHECK_CUDA(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&per_sm, histogram, block, shared));
    int sms = 0;
    CHECK_CUDA(cudaDeviceGetAttribute(&sms, cudaDevAttrMultiProcessorCount, 0));
    if (block < 1 || block > 256 || per_sm < 1 || min_grid != per_sm * sms) {
        std::printf("occupancy: block %d, %d per multiprocessor, grid %d: inconsistent\n", block, per_sm, min_grid);
        return 1;
    }
    histogram<<<min_grid, block, shared>>>(data, n, global_bins);
    CHECK_CUDA(cudaGetLastError());
    CHECK_CUDA(cudaDeviceSynchronize());

    std::vector<unsigned int> expected(bins, 0);
    for (int i = 0; i < n; ++i) ++expected[data[i] % bins];
    int wrong = 0;
    for (int b = 0; b < bins; ++b) wrong += global_bins[b] != expected[b];
    cudaPointerAttributes attributes;
    CHECK_CUDA(cudaPointerGetAttributes(&attributes, data));
    if (attributes.type != cudaMemoryTypeManaged) ++wrong;
    std::printf("%llu bytes counted into %d bins: %d wrong\n", counted, bins, wrong);
    if (counted != static_cast<unsigned long long>(n)) ++wrong;
    CHECK_CUDA(cudaFree(data));
    CHECK_CUDA(cudaFree(global_bins));
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
