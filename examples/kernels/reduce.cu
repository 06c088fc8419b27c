// A block reduction in two passes. Each thread adds its grid-stride share; each warp adds its
// threads' sums with shuffles; the warps' partials meet in dynamic shared memory, where a tree adds
// them, halving the active threads with a barrier between levels. The first pass leaves one sum
// per block, the second adds those in one block. Integers, so the result is exact.
#include "check.h"

namespace {

constexpr unsigned threads = 256;  // a power of two: the tree halves the warps' partials
constexpr unsigned warps = threads / 32;

__device__ long long warp_sum(long long v)
{
    for (int offset = warpSize / 2; offset > 0; offset /= 2) v += __shfl_down_sync(0xffffffffu, v, unsigned(offset));
    return v;
}

template <typename T>
__global__ void block_sums(const T* in, int n, long long* sums)
{
    ZUDEDIV_DYNAMIC_SHARED(long long, warp_partial);  // one per warp: the launch asks for them
    long long v = 0;
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) v += in[i];
    v = warp_sum(v);
    const unsigned lane = threadIdx.x % warpSize;
    const unsigned warp = threadIdx.x / warpSize;
    if (lane == 0) warp_partial[warp] = v;
    __syncthreads();
    for (unsigned half = blockDim.x / warpSize / 2; half > 0; half /= 2) {
        if (threadIdx.x < half) warp_partial[threadIdx.x] += warp_partial[threadIdx.x + half];
        __syncthreads();
    }
    if (threadIdx.x == 0) sums[blockIdx.x] = warp_partial[0];
}

}  // namespace

int main()
{
    if (!example::device_present("reduce")) return example::skipped;
    const int n = 1000003;
    std::vector<int> values(n);
    long long want = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = (i * 37) % 201 - 100 + (i % 1000 == 0 ? 1000000 : 0);
        want += values[i];
    }
    const unsigned blocks = 120;
    const example::device_vector<int> in(values);
    const example::device_vector<long long> partial(std::vector<long long>(blocks, 0));
    const example::device_vector<long long> total(std::vector<long long>(1, 0));
    const zudediv::launch_options shared{warps * sizeof(long long)};
    zudediv::launch(block_sums<int>, dim3(blocks), dim3(threads), shared, static_cast<const int*>(in.get()), n,
                    partial.get());
    zudediv::launch(block_sums<long long>, dim3(1), dim3(threads), shared, static_cast<const long long*>(partial.get()),
                    int(blocks), total.get());
    example::check(cudaGetLastError(), "the reduce launches");
    example::check(cudaDeviceSynchronize(), "the reduce kernels");
    if (example::compare("reduce", total.host(), std::vector<long long>{want}) != 0) return 1;
    std::printf("reduce: the sum of %d integers is %lld, as on the host\n", n, want);
    return 0;
}
