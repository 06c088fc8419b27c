// A host file of the CUDA program, built by the host compiler: the toolkit's runtime header and a
// value header side by side (neither declares what the other does).
#include <cuda_runtime.h>

#include <zudediv/cuvect3.h>

#include <cstdio>

#include "host.h"

bool print_cross_on_host()
{
    const zudediv::cuvect3 c = zudediv::cuvect3_cross(zudediv::cuvect3(1, 0, 0), zudediv::cuvect3(0, 1, 0));
    std::printf("cross on the host: (%g, %g, %g)\n", c.x, c.y, c.z);
    return cudaGetLastError() == cudaSuccess;
}
