// A histogram of bytes with atomics, on a stream. Each block counts into its own histogram in
// shared memory (atomic adds among its threads), then adds its counts to the global histogram
// (atomic adds among blocks). The data are skewed, so some bins take many more hits than others.
#include "check.h"

namespace {

constexpr int bins = 256;

__global__ void histogram(const unsigned char* data, int n, unsigned* counts)
{
    __shared__ unsigned local[bins];
    for (int b = int(threadIdx.x); b < bins; b += int(blockDim.x)) local[b] = 0;
    __syncthreads();
    const int stride = int(blockDim.x * gridDim.x);
    for (int i = int(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride) atomicAdd(&local[data[i]], 1u);
    __syncthreads();
    for (int b = int(threadIdx.x); b < bins; b += int(blockDim.x)) {
        if (local[b] != 0) atomicAdd(&counts[b], local[b]);
    }
}

}  // namespace

int main()
{
    if (!example::device_present("histogram")) return example::skipped;
    const int n = 3000000;
    std::vector<unsigned char> data(n);
    std::vector<unsigned> want(bins, 0);
    unsigned state = 12345;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const unsigned r = state >> 24;
        data[i] = static_cast<unsigned char>(r < 128 ? r % 8 : r);  // half of the bytes in 8 bins
        ++want[data[i]];
    }
    const example::device_vector<unsigned char> in(data);
    unsigned* counts = nullptr;
    example::check(cudaMalloc(&counts, bins * sizeof(unsigned)), "cudaMalloc");
    cudaStream_t stream = nullptr;
    example::check(cudaStreamCreate(&stream), "cudaStreamCreate");
    example::check(cudaMemsetAsync(counts, 0, bins * sizeof(unsigned), stream), "cudaMemsetAsync");
    zudediv::launch(histogram, dim3(64), dim3(256), zudediv::launch_options{0, stream},
                    static_cast<const unsigned char*>(in.get()), n, counts);
    example::check(cudaGetLastError(), "the histogram launch");
    std::vector<unsigned> got(bins);
    example::check(cudaMemcpyAsync(got.data(), counts, bins * sizeof(unsigned), cudaMemcpyDeviceToHost, stream),
                   "cudaMemcpyAsync");
    example::check(cudaStreamSynchronize(stream), "the histogram kernel");
    example::check(cudaStreamDestroy(stream), "cudaStreamDestroy");
    cudaFree(counts);
    if (example::compare("histogram", got, want) != 0) return 1;
    std::printf("histogram: %d bytes in %d bins, as on the host (bin 3 holds %u)\n", n, bins, want[3]);
    return 0;
}
