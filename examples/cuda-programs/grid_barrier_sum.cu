// A sum in one launch: each block adds its share, every block waits at a barrier of the whole grid
// made of an atomic counter, and block 0 adds the blocks' partial sums. Such a barrier is sound
// only when every block of the grid runs at once, which a cooperative launch guarantees: the grid
// is sized from the occupancy calculator and launched with cudaLaunchCooperativeKernel, through
// its untyped form, as programs commonly call it.
#include "check_cuda.h"

#include <cstdio>
#include <vector>

__device__ unsigned int arrived;

__global__ void sum_in_one_launch(const int* values, int n, long long* partials, long long* total)
{
    extern __shared__ long long block_sums[];
    long long mine = 0;
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) mine += values[i];
    block_sums[threadIdx.x] = mine;
    __syncthreads();
    for (unsigned int half = blockDim.x / 2; half > 0; half /= 2) {
        if (threadIdx.x < half) block_sums[threadIdx.x] += block_sums[threadIdx.x + half];
        __syncthreads();
    }
    if (threadIdx.x == 0) {
        partials[blockIdx.x] = block_sums[0];
        __threadfence();
        atomicAdd(&arrived, 1u);
        while (atomicAdd(&arrived, 0u) < gridDim.x) {}
        if (blockIdx.x == 0) {
            long long sum = 0;
            for (unsigned int b = 0; b < gridDim.x; ++b) sum += partials[b];
            *total = sum;
        }
    }
}

int main()
{
    if (!have_device()) return 77;
    int device = 0, cooperative = 0, sms = 0;
    CHECK_CUDA(cudaGetDevice(&device));
    CHECK_CUDA(cudaDeviceGetAttribute(&cooperative, cudaDevAttrCooperativeLaunch, device));
    CHECK_CUDA(cudaDeviceGetAttribute(&sms, cudaDevAttrMultiProcessorCount, device));
    if (!cooperative) {
        std::printf("no cooperative launches on this device: skipping\n");
        return 77;
    }
    constexpr int threads = 128;  // a power of two, for the tree in shared memory
    const size_t shared = threads * sizeof(long long);
    int per_sm = 0;
    CHECK_CUDA(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&per_sm, sum_in_one_launch, threads, shared));
    int blocks = per_sm * sms;
    if (blocks > 8) blocks = 8;  // enough to show it; every block spins while it waits

    constexpr int n = 1 << 20;
    std::vector<int> host(n);
    long long expected = 0;
    for (int i = 0; i < n; ++i) {
        host[i] = (i * 37) % 1001 - 500;
        expected += host[i];
    }
    int* values = nullptr;
    long long *partials = nullptr, *total = nullptr;
    CHECK_CUDA(cudaMalloc(&values, n * sizeof(int)));
    CHECK_CUDA(cudaMalloc(&partials, blocks * sizeof(long long)));
    CHECK_CUDA(cudaMalloc(&total, sizeof(long long)));
    CHECK_CUDA(cudaMemcpy(values, host.data(), n * sizeof(int), cudaMemcpyHostToDevice));
    const unsigned int zero = 0;
    CHECK_CUDA(cudaMemcpyToSymbol(arrived, &zero, sizeof zero));

    int count = n;
    void* args[] = {&values, &count, &partials, &total};
    CHECK_CUDA(cudaLaunchCooperativeKernel((void*)sum_in_one_launch, blocks, threads, args, shared, 0));
    CHECK_CUDA(cudaDeviceSynchronize());
    long long sum = 0;
    CHECK_CUDA(cudaMemcpy(&sum, total, sizeof sum, cudaMemcpyDeviceToHost));

    // More blocks than fit at once are refused, as the barrier could never complete.
    const cudaError_t too_large =
        cudaLaunchCooperativeKernel((void*)sum_in_one_launch, per_sm * sms + 1, threads, args, shared, 0);
    std::printf("%d blocks summed %d values: %lld (expected %lld); %d blocks: %s\n", blocks, n, sum, expected,
                per_sm * sms + 1, cudaGetErrorName(too_large));
    const bool recorded = cudaGetLastError() == too_large;  // a refusal is also the thread's last error
    const bool ok = sum == expected && too_large == cudaErrorCooperativeLaunchTooLarge && recorded;
    CHECK_CUDA(cudaFree(values));
    CHECK_CUDA(cudaFree(partials));
    CHECK_CUDA(cudaFree(total));
    std::printf("%s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
