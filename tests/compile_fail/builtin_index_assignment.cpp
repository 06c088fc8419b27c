// Kernels read the built-in indices and must not be able to write them, on the CPU device as under
// nvcc. As it stands this file compiles: it reads each index as kernels do. Each
// ZUDEDIV_COMPILE_FAIL_<case> adds one write that must be rejected.
#include "zudediv/launch.h"

__global__ void uses_built_in_indices(unsigned* out)
{
    const uint3 thread = threadIdx;
    const dim3 grid = gridDim;
    const unsigned* address = &blockIdx.x;
    out[0] = thread.x + blockIdx.y + blockDim.z + grid.x + *address;
#if defined(ZUDEDIV_COMPILE_FAIL_thread_index)
    threadIdx.x = 3;
#elif defined(ZUDEDIV_COMPILE_FAIL_block_index)
    blockIdx.y = 1;
#elif defined(ZUDEDIV_COMPILE_FAIL_block_extent)
    blockDim.x += 2;
#elif defined(ZUDEDIV_COMPILE_FAIL_grid_extent)
    gridDim = dim3(4);
#elif defined(ZUDEDIV_COMPILE_FAIL_whole_index)
    threadIdx = uint3{1, 2, 3};
#elif defined(ZUDEDIV_COMPILE_FAIL_increment)
    ++threadIdx.z;
#endif
}
