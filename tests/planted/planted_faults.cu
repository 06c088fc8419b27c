// Kernels with one planted fault each, for the sanitizer builds to catch: the test passes when the
// sanitizer's report names the fault, the kernel and the allocation (tests/CMakeLists.txt). Run
// with the fault's name: read_past_end, read_after_free, past_dynamic_shared, race_between_blocks.
#include "zudediv/launch.h"

#include <cstdio>
#include <cstring>

namespace {

// Adds each element's right neighbour, staged through shared memory: the classic off-by-one, the
// last thread of the grid reads one element past the end.
__global__ void read_past_end(const int* in, int* out, int n)
{
    __shared__ int tile[256];
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    tile[threadIdx.x] = in[i];
    __syncthreads();
    out[i] = tile[threadIdx.x] + in[i + 1];
}

__global__ void read_after_free(const int* in, int* out) { out[threadIdx.x] = in[threadIdx.x]; }

// Asks for 64 bytes of dynamic shared memory and writes past them.
__global__ void past_dynamic_shared(int* out)
{
    ZUDEDIV_DYNAMIC_SHARED(int, words);
    words[threadIdx.x] = int(threadIdx.x);
    __syncthreads();
    out[threadIdx.x] = words[(threadIdx.x + 1) % blockDim.x];
}

// Every block adds to one cell without an atomic.
__global__ void race_between_blocks(int* cell)
{
    if (threadIdx.x == 0) *cell += 1;
}

int* device_ints(int n)
{
    int* p = nullptr;
    if (cudaMalloc(&p, sizeof(int) * std::size_t(n)) != cudaSuccess) std::abort();
    cudaMemset(p, 0, sizeof(int) * std::size_t(n));
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* fault = argc > 1 ? argv[1] : "";
    if (std::strcmp(fault, "read_past_end") == 0) {
        const int n = 1000;
        int* in = device_ints(n);
        int* out = device_ints(n);
        zudediv::launch(read_past_end, dim3(4), dim3(250), static_cast<const int*>(in), out, n);
    } else if (std::strcmp(fault, "read_after_free") == 0) {
        int* in = device_ints(64);
        int* out = device_ints(64);
        cudaFree(in);
        zudediv::launch(read_after_free, dim3(1), dim3(64), static_cast<const int*>(in), out);
    } else if (std::strcmp(fault, "past_dynamic_shared") == 0) {
        int* out = device_ints(17);
        zudediv::launch(past_dynamic_shared, dim3(2), dim3(17), zudediv::launch_options{64}, out);
    } else if (std::strcmp(fault, "race_between_blocks") == 0) {
        int* cell = device_ints(1);
        for (int round = 0; round < 20; ++round) zudediv::launch(race_between_blocks, dim3(256), dim3(32), cell);
    } else {
        std::printf("unknown fault '%s'\n", fault);
        return 2;
    }
    std::printf("%s ran to its end: no sanitizer reported it\n", fault);
    return 0;
}
