// A kernel that checks its input with assert: valid input runs through, and an out-of-range index
// stops the kernel, prints the failed assertion (file, line, function, block and thread) and makes
// the next synchronising call return cudaErrorAssert, which the program reports and expects.
// Built with NDEBUG, where assert does nothing, it checks the valid run only.
#include "check_cuda.h"

#include <cassert>
#include <cstdio>

__global__ void gather(const float* table, int table_size, const int* indices, float* out, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= n) return;
    const int at = indices[i];
    assert(at >= 0 && at < table_size);
    out[i] = table[at];
}

int main()
{
    if (!have_device()) return 77;
    const int table_size = 100, n = 256;
    float* table = nullptr;
    int* indices = nullptr;
    float* out = nullptr;
    CHECK_CUDA(cudaMallocManaged(&table, table_size * sizeof(float)));
    CHECK_CUDA(cudaMallocManaged(&indices, n * sizeof(int)));
    CHECK_CUDA(cudaMallocManaged(&out, n * sizeof(float)));
    for (int k = 0; k < table_size; ++k) table[k] = 0.5f * k;
    for (int i = 0; i < n; ++i) indices[i] = (i * 37) % table_size;

    gather<<<(n + 63) / 64, 64>>>(table, table_size, indices, out, n);
    CHECK_CUDA(cudaGetLastError());
    CHECK_CUDA(cudaDeviceSynchronize());
    int wrong = 0;
    for (int i = 0; i < n; ++i) wrong += out[i] != 0.5f * ((i * 37) % table_size);
    std::printf("valid indices: %d wrong\n", wrong);

#if !defined(NDEBUG)
    indices[77] = table_size;  // one bad index: block 1, thread 13
    gather<<<(n + 63) / 64, 64>>>(table, table_size, indices, out, n);
    const cudaError_t error = cudaDeviceSynchronize();
    std::printf("bad index: %s (%s)\n", cudaGetErrorName(error), cudaGetErrorString(error));
    wrong += error != cudaErrorAssert;
    // The device is unusable after a failed assert: no more kernels, as on a GPU.
#endif
    // After a failed assert these return its error again; the memory goes all the same.
    cudaFree(table);
    cudaFree(indices);
    cudaFree(out);
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
