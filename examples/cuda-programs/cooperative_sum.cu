// Sums of integers, block by block, the way cooperative-groups code writes them: each warp-sized
// tile reduces its threads' partial sums with cg::reduce, the tiles' results meet in dynamic shared
// memory, and one kernel template serves two element types and two tile sizes. A second kernel
// counts odd values with one atomic per group of coalesced threads.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>

#include "check_cuda.h"

#include <cstdio>
#include <vector>

namespace cg = cooperative_groups;

template <typename T, unsigned TileSize>
__global__ void block_sums(const int* in, int n, T* sums)
{
    extern __shared__ unsigned char scratch[];
    T* tile_sums = reinterpret_cast<T*>(scratch);
    cg::thread_block block = cg::this_thread_block();
    cg::thread_block_tile<TileSize> tile = cg::tiled_partition<TileSize>(block);

    T mine = 0;
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) mine += T(in[i]);
    const T tile_sum = cg::reduce(tile, mine, cg::plus<T>());
    if (tile.thread_rank() == 0) tile_sums[tile.meta_group_rank()] = tile_sum;
    block.sync();
    if (block.thread_rank() == 0) {
        T total = 0;
        for (unsigned k = 0; k < tile.meta_group_size(); ++k) total += tile_sums[k];
        sums[blockIdx.x] = total;
        if (blockIdx.x == 0)
            printf("block 0 of %u: %u tiles of %u threads\n", gridDim.x, tile.meta_group_size(), TileSize);
    }
}

__global__ void count_odd(const int* in, int n, unsigned int* count)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n && in[i] % 2 != 0) {
        cg::coalesced_group odd = cg::coalesced_threads();
        if (odd.thread_rank() == 0) atomicAdd(count, static_cast<unsigned int>(odd.num_threads()));
    }
}

template <typename T, unsigned TileSize>
bool check_sums(const int* d_in, int n, const std::vector<int>& in, int blocks, int threads)
{
    T* d_sums = nullptr;
    CHECK_CUDA(cudaMalloc(&d_sums, blocks * sizeof(T)));
    const size_t shared = (threads / TileSize) * sizeof(T);
    block_sums<T, TileSize><<<blocks, threads, shared>>>(d_in, n, d_sums);
    CHECK_CUDA(cudaGetLastError());
    CHECK_CUDA(cudaDeviceSynchronize());
    std::vector<T> sums(blocks);
    CHECK_CUDA(cudaMemcpy(sums.data(), d_sums, blocks * sizeof(T), cudaMemcpyDeviceToHost));
    CHECK_CUDA(cudaFree(d_sums));
    T total = 0, want = 0;
    for (T s : sums) total += s;
    for (int v : in) want += T(v);
    std::printf("sum over %d blocks of %d threads, tiles of %u: %lld (want %lld)\n", blocks, threads, TileSize,
                static_cast<long long>(total), static_cast<long long>(want));
    return total == want;
}

int main()
{
    if (!have_device()) return 77;
    const int n = 1 << 20;
    std::vector<int> in(n);
    for (int i = 0; i < n; ++i) in[i] = (i * 2654435761u) % 2001 - 1000;
    int* d_in = nullptr;
    CHECK_CUDA(cudaMalloc(&d_in, n * sizeof(int)));
    CHECK_CUDA(cudaMemcpy(d_in, in.data(), n * sizeof(int), cudaMemcpyHostToDevice));

    bool ok = check_sums<int, 32>(d_in, n, in, 40, 256);
    ok = check_sums<long long, 16>(d_in, n, in, 7, 96) && ok;

    unsigned int* d_count = nullptr;
    CHECK_CUDA(cudaMalloc(&d_count, sizeof(unsigned int)));
    CHECK_CUDA(cudaMemset(d_count, 0, sizeof(unsigned int)));
    count_odd<<<(n + 127) / 128, 128>>>(d_in, n, d_count);
    CHECK_CUDA(cudaGetLastError());
    unsigned int count = 0;
    CHECK_CUDA(cudaMemcpy(&count, d_count, sizeof count, cudaMemcpyDeviceToHost));
    unsigned int want = 0;
    for (int v : in) want += v % 2 != 0;
    std::printf("odd values: %u (want %u)\n", count, want);
    ok = ok && count == want;

    CHECK_CUDA(cudaFree(d_count));
    CHECK_CUDA(cudaFree(d_in));
    std::printf("%s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
