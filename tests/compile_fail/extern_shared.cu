// Dynamic shared memory declared as CUDA writes it, `extern __shared__ T name[];`, cannot be
// given a definition by a host compiler: on the CPU device such a program fails to link, naming
// the array. ZUDEDIV_DYNAMIC_SHARED is the declaration both backends take. As it stands this file
// builds and runs with that macro; ZUDEDIV_COMPILE_FAIL_extern_shared declares the array as CUDA
// writes it instead.
#include "zudediv/launch.h"

__global__ void uses_dynamic_shared(int* out)
{
#if defined(ZUDEDIV_COMPILE_FAIL_extern_shared)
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
