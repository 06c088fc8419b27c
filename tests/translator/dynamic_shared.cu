// Dynamic shared memory declared either way builds and runs on the CPU device: as CUDA writes it,
// `extern __shared__ T name[];` (the translator makes it the block's buffer), or with
// ZUDEDIV_DYNAMIC_SHARED. CUDA_SPELLING picks the first.
#include "zudediv/launch.h"

__global__ void uses_dynamic_shared(int* out)
{
#if defined(CUDA_SPELLING)
    extern __shared__ int dynamic_words[];
#else
    ZUDEDIV_DYNAMIC_SHARED(int, dynamic_words);
#endif
    dynamic_words[threadIdx.x] = int(threadIdx.x) + 1;
    __syncthreads();
    out[threadIdx.x] = dynamic_words[(threadIdx.x + 1) % blockDim.x];
}

int main()
{
    int out[4] = {};
    zudediv::launch(uses_dynamic_shared, dim3(1), dim3(4), zudediv::launch_options{4 * sizeof(int)}, out);
    return out[0] == 2 && out[3] == 1 ? 0 : 1;
}
