// Two-vectors, 2x2 matrices and raw 2x2 routines in double precision.
#include "zudediv/cuvect2.h"

#include "detail/vect2_impl.h"

namespace zudediv {

__host__ __device__ cuvect2 cuvect2::operator+(cuvect2 w) { return cuvect2(x + w.x, y + w.y); }
__host__ __device__ cuvect2 cuvect2::operator-(cuvect2 w) { return cuvect2(x - w.x, y - w.y); }
__host__ __device__ cuvect2 cuvect2::operator*(double s) { return cuvect2(x * s, y * s); }
__host__ __device__ cuvect2 cuvect2::operator/(double s) { return cuvect2(x / s, y / s); }

__host__ __device__ cumat2 cumat2::operator+(cumat2 n)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] + n.m[k];
    return r;
}

__host__ __device__ cumat2 cumat2::operator-(cumat2 n)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] - n.m[k];
    return r;
}

__host__ __device__ cumat2 cumat2::operator*(double s)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] * s;
    return r;
}

__host__ __device__ cumat2 cumat2::operator/(double s)
{
    cumat2 r;
    for (int k = 0; k < 4; ++k) r.m[k] = m[k] / s;
    return r;
}

__host__ __device__ cuvect2 cumat2::operator*(cuvect2 v) { return detail::product_from_zero<2>(m, v); }

__host__ __device__ cumat2 cumat2::operator*(cumat2 n)
{
    cumat2 r;
    detail::product_from_zero<2>(m, n.m, r.m);
    return r;
}

__host__ __device__ double cumat2::det() { return detail::det2(m); }

__host__ __device__ cumat2 cumat2::transpose()
{
    cumat2 r;
    detail::transpose2(m, r.m);
    return r;
}

__host__ __device__ cumat2 cumat2::inverse()
{
    cumat2 r;
    detail::inverse2(m, r.m);
    return r;
}

__host__ __device__ double cuvect2_dot(cuvect2 a, cuvect2 b) { return detail::dot2<cuvect2, double>(a, b); }
__host__ __device__ double cuvect2_cross(cuvect2 a, cuvect2 b) { return detail::cross2<cuvect2, double>(a, b); }
__host__ __device__ double cuvect2_norm(cuvect2 a) { return detail::norm2<cuvect2, double>(a); }
__host__ __device__ cuvect2 cuvect2_normalize(cuvect2 a) { return detail::normalize2<cuvect2, double>(a); }
__host__ __device__ cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) { return detail::proj2<cuvect2, double>(a, b); }
__host__ __device__ cuvect2 operator-(cuvect2 a) { return cuvect2(-a.x, -a.y); }

__host__ __device__ cumat2 operator-(cumat2 a)
{
    cumat2 r;
    detail::negate_elements<4>(a.m, r.m);
    return r;
}

__host__ __device__ void mat2_copy(double* dst, const double* src) { detail::copy_elements<4>(dst, src); }
__host__ __device__ void mat2_transpose(double* m) { detail::raw_transpose2(m); }
__host__ __device__ void mat2_inverse(double* m) { detail::raw_inverse2(m); }
__host__ __device__ void mat2_rot_from_angle(double angle, double* out) { detail::raw_rot2(angle, out); }
__host__ __device__ void mat2_mult(double* a, double* b, double* out) { detail::raw_mult2(a, b, out); }
__host__ __device__ cuvect2 mat2_mult(double* m, cuvect2 v) { return detail::raw_mult2<cuvect2>(m, v); }

void test_cuvect2_1() {}

}  // namespace zudediv
