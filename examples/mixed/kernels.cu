// Kernels of the mixed example: device code that uses zudediv's value types per GPU thread.
#include "kernels.h"

#include <zudediv/cuvect3.h>
#include <zudediv/didad_random.h>
#include <zudediv/launch.h>

__global__ void turn_and_draw(float* out, int n)
{
    const long long i = zudediv::grid_thread_index();
    if (i >= n) return;
    const zudediv::cuvect3 axis(0, 0, 1);
    const zudediv::cumat3 r = zudediv::rotmat_from_axisangle(axis, zudediv::pi / 2 * double(i));
    const zudediv::cuvect3 v = r * zudediv::cuvect3(1, 0, 0);
    std::int32_t seed = std::int32_t(i);
    out[i] = float(zudediv::cuvect3_norm(v)) + zudediv::dpr32_randf(&seed);
}
