// The public headers under a strict user's warnings: this file includes everything and instantiates
// the value templates in both precisions (an explicit instantiation compiles every member), so a
// conversion, shadowing or old-style cast in any header breaks the build. It is compiled against
// the CPU device and, by a host compiler, against the CUDA runtime (the toolkit's own headers are
// system headers there). Nothing here runs.
#include "zudediv/zudediv.h"

#include <cstdint>

template struct zudediv::basic_vect<2, double>;
template struct zudediv::basic_vect<2, float>;
template struct zudediv::basic_mat<2, double>;
template struct zudediv::basic_mat<2, float>;
template struct zudediv::basic_vect<3, double>;
template struct zudediv::basic_vect<3, float>;
template struct zudediv::basic_mat<3, double>;
template struct zudediv::basic_mat<3, float>;
template struct zudediv::basic_vect<4, double>;
template struct zudediv::basic_vect<4, float>;
template struct zudediv::basic_mat<4, double>;
template struct zudediv::basic_mat<4, float>;
template struct zudediv::cmp::basic_complex<double>;
template struct zudediv::cmp::basic_complex<float>;

namespace strict_headers {

__global__ void scale(float* data, int n, float factor)
{
    for (long long i = zudediv::grid_thread_index(); i < n; i += zudediv::grid_thread_count()) {
        data[i] = data[i] * factor;
    }
}

// Free functions and templates that an explicit instantiation of the types does not reach.
double uses(float* device_buffer, int n)
{
    using namespace zudediv;
    const cuvect3 a(1, 2, 3);
    const cuvect3f b(1, 2, 3);
    cumat3 r = rotmat_from_axisangle(a, pi / 4);
    cumat3f rf = rotmat_from_axisangle(b, pif / 4);
    double raw[9];
    mat3f_rot_from_axisangle(a, 0.5, raw);
    mat3f_inverse(raw);
    const cuvect2 u = cuvect2_normalize(cuvect2(3, 4));
    const cuvect2f uf = cuvect2f_proj(cuvect2f(1, 2), cuvect2f(3, 0));
    const cumat4 m4 = minverse(cumat4());
    const cumat4f m4f = minverse(cumat4f());
    const cmp::cucomp128 z = cmp::pow(cmp::dtocomp(0, 1), cmp::dtocomp(2, 0));
    const cmp::cucomp64 zf = cmp::tan(cmp::dtocomp64(-3, 3.5f));
    std::int32_t seed32 = 15;
    std::int64_t seed64 = 15;
    dpr32_skipahead(&seed32, 1000);
    dpr64_skipahead(&seed64, 1000);
    const float h = fhash4d_su(dpr32_randf(&seed32), dpr32_randnf(&seed32), 0.5f, float(dpr64_randd(&seed64)));
    double az = 0;
    double el = 0;
    get_azel(1.0, 2.0, 3.0, az, el);
    float azf = 0;
    float elf = 0;
    get_azelf(1.0f, 2.0f, 3.0f, azf, elf);
    exact_accumulator sum;
    sum.add(h);
    sum.add(uf.x);
    exact_dot_accumulator dot;
    dot.add_product(zf.re, elf);
    sum.merge(sum);
    zudediv::launch(scale, dim3(2), dim3(64), device_buffer, n, 2.0f);
    float lo = 0;
    float hi = 0;
    dbuff_minmax(device_buffer, n, &lo, &hi);
    return r.det() + double(rf.det()) + raw[0] + u.x + m4.m[0] + double(m4f.m[0]) + z.re + az + double(azf) +
           double(sum.to_float()) + dot.to_double() + double(mod(-7, 3)) + double(truediv(-7, 2)) +
           min(zudediv::nan, 1.0) + double(max(finf, 1.0f)) + arg(-1.0, 0.0) + argf(1.0f, 0.0f) + double(lo + hi) +
           double(dbuff_sum(device_buffer, n)) + double(dbuff_sum_exact(device_buffer, n));
}

}  // namespace strict_headers
