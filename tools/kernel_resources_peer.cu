// A peer for the resource report: the same uniform fill as dbuff_rand_dpr32_kf written with
// cuRAND's device API (XORWOW, header-only), built and device-linked beside the library's kernels.
#include <curand_kernel.h>

__global__ void curand_xorwow_fill_kf(float* buf, int n, unsigned long long seed)
{
    const long long i = (long long)blockIdx.x * blockDim.x + threadIdx.x;
    const long long stride = (long long)blockDim.x * gridDim.x;
    curandState state;
    curand_init(seed, (unsigned long long)i, 0, &state);
    for (long long j = i; j < n; j += stride) buf[j] = curand_uniform(&state);
}
