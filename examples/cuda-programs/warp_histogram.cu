// A histogram of small keys with warp-aggregated atomics: the lanes of a warp that hold the same
// key find each other with __match_any_sync, and only the lowest of them adds their count to the
// block's bins in shared memory (a block-scoped atomic). Each warp also sums its keys, with
// __reduce_add_sync where the architecture has it and shuffles where it does not; clock64()
// times the kernel's main loop on thread 0.
#include "check_cuda.h"

#include <cstdio>
#include <vector>

constexpr int key_count = 16;

__global__ void histogram_by_warps(const int* keys, int n, unsigned int* bins, unsigned long long* key_sum,
                                   long long* cycles)
{
    __shared__ unsigned int block_bins[key_count];
    if (threadIdx.x < key_count) block_bins[threadIdx.x] = 0;
    __syncthreads();
    const long long started = clock64();
    const unsigned int lane = threadIdx.x % warpSize;
    const int warps_in_grid = gridDim.x * blockDim.x / warpSize;
    const int warp = (blockIdx.x * blockDim.x + threadIdx.x) / warpSize;
    unsigned int sum = 0;
    // Whole warps step together, so every lane takes part in every match.
    for (int base = warp * warpSize; base < n; base += warps_in_grid * warpSize) {
        const int i = base + lane;
        const int key = i < n ? keys[i] : -1;
        const unsigned int peers = __match_any_sync(0xFFFFFFFFu, key);
        if (key >= 0 && lane == unsigned(__ffs(peers) - 1)) atomicAdd_block(&block_bins[key], __popc(peers));
        sum += key >= 0 ? unsigned(key) : 0u;
    }
#if __CUDA_ARCH__ >= 800 || !defined(__CUDA_ARCH__)
    sum = __reduce_add_sync(0xFFFFFFFFu, sum);
#else
    for (int offset = warpSize / 2; offset > 0; offset /= 2) sum += __shfl_down_sync(0xFFFFFFFFu, sum, offset);
    sum = __shfl_sync(0xFFFFFFFFu, sum, 0);
#endif
    if (lane == 0) atomicAdd(key_sum, static_cast<unsigned long long>(sum));
    __syncthreads();
    if (threadIdx.x < key_count) atomicAdd(&bins[threadIdx.x], block_bins[threadIdx.x]);
    if (blockIdx.x == 0 && threadIdx.x == 0) *cycles = clock64() - started;
}

int main()
{
    if (!have_device()) return 77;
    const int n = 100003;
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = static_cast<int>((i * 40503u) >> 7) % key_count;
    int* d_keys = nullptr;
    unsigned int* d_bins = nullptr;
    unsigned long long* d_sum = nullptr;
    long long* d_cycles = nullptr;
    CHECK_CUDA(cudaMalloc(&d_keys, n * sizeof(int)));
    CHECK_CUDA(cudaMalloc(&d_bins, key_count * sizeof(unsigned int)));
    CHECK_CUDA(cudaMalloc(&d_sum, sizeof(unsigned long long)));
    CHECK_CUDA(cudaMalloc(&d_cycles, sizeof(long long)));
    CHECK_CUDA(cudaMemcpy(d_keys, keys.data(), n * sizeof(int), cudaMemcpyHostToDevice));
    CHECK_CUDA(cudaMemset(d_bins, 0, key_count * sizeof(unsigned int)));
    CHECK_CUDA(cudaMemset(d_sum, 0, sizeof(unsigned long long)));
    histogram_by_warps<<<24, 128>>>(d_keys, n, d_bins, d_sum, d_cycles);
    CHECK_CUDA(cudaGetLastError());
    CHECK_CUDA(cudaDeviceSynchronize());

    unsigned int bins[key_count];
    unsigned long long sum = 0;
    long long cycles = 0;
    CHECK_CUDA(cudaMemcpy(bins, d_bins, sizeof bins, cudaMemcpyDeviceToHost));
    CHECK_CUDA(cudaMemcpy(&sum, d_sum, sizeof sum, cudaMemcpyDeviceToHost));
    CHECK_CUDA(cudaMemcpy(&cycles, d_cycles, sizeof cycles, cudaMemcpyDeviceToHost));
    unsigned int want[key_count] = {};
    unsigned long long want_sum = 0;
    for (int k : keys) {
        ++want[k];
        want_sum += static_cast<unsigned long long>(k);
    }
    int wrong = sum != want_sum;
    for (int k = 0; k < key_count; ++k) wrong += bins[k] != want[k];
    std::printf("%d keys in %d bins, key sum %llu: %d wrong (block 0's loop: %s clock)\n", n, key_count, sum, wrong,
                cycles >= 0 ? "a forward" : "a backward");
    wrong += cycles < 0;
    CHECK_CUDA(cudaFree(d_keys));
    CHECK_CUDA(cudaFree(d_bins));
    CHECK_CUDA(cudaFree(d_sum));
    CHECK_CUDA(cudaFree(d_cycles));
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
