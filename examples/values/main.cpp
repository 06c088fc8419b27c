// Only the value types: zudediv::values is headers alone, so this program links no zudediv
// library and, built by a host compiler, needs no CUDA toolkit.
#include <zudediv/cuvect3.h>
#include <zudediv/didad_comp128.h>
#include <zudediv/didad_random.h>
#include <zudediv/kivcumath.h>

#include <cstdio>

int main()
{
    const zudediv::cuvect3 a(1, 2, 3);
    const zudediv::cuvect3 b(4, 5, 6);
    const zudediv::cuvect3 c = zudediv::cuvect3_cross(a, b);
    std::printf("cross: (%g, %g, %g)\n", c.x, c.y, c.z);
    const zudediv::cmp::cucomp128 z = zudediv::cmp::exp(zudediv::cmp::dtocomp(0, zudediv::pi));
    std::printf("exp(i pi): (%.3f, %.3f)\n", z.re, z.im);
    std::printf("mod(-7, 3) = %d, arg(-1, 0) = %.6f\n", zudediv::mod(-7, 3), zudediv::arg(-1.0, 0.0));
    std::int32_t seed = 133;
    const float u = zudediv::dpr32_randf(&seed);
    std::printf("dpr32_randf from 133: %.7f, seed now %d\n", double(u), seed);
    return 0;
}
