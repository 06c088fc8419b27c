// The value types inside a kernel of a CUDA program that links no zudediv library: they are inline,
// so nvcc compiles them into this kernel and no device link with the library is needed.
#include <zudediv/cuvect3.h>

__global__ void normalise(zudediv::cuvect3* v, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) v[i] = zudediv::cuvect3_normalize(v[i]);
}

int main()
{
    normalise<<<1, 1>>>(nullptr, 0);
    return cudaDeviceSynchronize() == cudaSuccess ? 0 : 1;
}
