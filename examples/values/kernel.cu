// The value types inside a kernel of a CUDA program that links no zudediv library: they are inline,
// so nvcc compiles them into this kernel and no device link with the library is needed.
#include <zudediv/cuvect3.h>

#include <cstdio>

#include "host.h"

__global__ void normalise(zudediv::cuvect3* v, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = zudediv::cuvect3_normalize(v[i]);
}

int main()
{
    normalise<<<1, 1>>>(nullptr, 0);
    const cudaError_t status = cudaDeviceSynchronize();
    if (status != cudaSuccess) {
        std::fprintf(stderr, "values-cuda: %s\n", cudaGetErrorString(status));
        return 1;
    }
    return print_cross_on_host() ? 0 : 1;
}
