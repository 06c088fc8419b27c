// The CUDA error trap.
#include "zudediv/didad_cudafunctions.h"

#include <stdio.h>

namespace zudediv {

int cuda_errortrap(const char* message)
{
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) return 0;
    printf("%s :%s\n", message != nullptr ? message : "", cudaGetErrorString(error));
    return 1;
}

}  // namespace zudediv
