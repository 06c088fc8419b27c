// Three-vectors, 3x3 matrices, raw 3x3 routines, Hodge dual and rotations in single precision.
#include "zudediv/cuvect3f.h"

#include "detail/vect3_impl.h"
#include "detail/vect3_selfcheck.h"

namespace zudediv {

template struct basic_vect3<float>;
template struct basic_mat3<float>;
template __host__ __device__ basic_mat3<float> operator-(const basic_mat3<float>&);

__host__ __device__ float cuvect3f_dot(const cuvect3f& a, const cuvect3f& b) { return detail::dot3(a, b); }
__host__ __device__ cuvect3f cuvect3f_cross(const cuvect3f& a, const cuvect3f& b) { return detail::cross3(a, b); }
__host__ __device__ float cuvect3f_norm(const cuvect3f& a) { return detail::norm3(a); }
__host__ __device__ cuvect3f cuvect3f_normalize(const cuvect3f& a) { return detail::normalize3(a); }
__host__ __device__ cuvect3f cuvect3f_proj(const cuvect3f& a, const cuvect3f& b) { return detail::proj3(a, b); }

__host__ __device__ void mat3f_transpose(float* m) { detail::raw_transpose3(m); }
__host__ __device__ void mat3f_copy(float* dst, const float* src) { detail::copy_elements<9>(dst, src); }
__host__ __device__ float mat3f_det(const float* m) { return detail::raw_det3(m); }
__host__ __device__ void mat3f_inverse(float* m) { detail::raw_inverse3(m); }
__host__ __device__ cuvect3f mat3f_mult(const float* m, const cuvect3f& v)
{
    return detail::product_from_zero<3>(m, v);
}
__host__ __device__ void mat3f_mult(const float* a, const float* b, float* out)
{
    detail::product_from_zero<3>(a, b, out);
}
__host__ __device__ void mat3f_hodgedual(const cuvect3f& v, float* out) { detail::raw_hodge3(v, out); }
__host__ __device__ void mat3f_hodgedual(const float* m, cuvect3f& v) { v = detail::raw_vector_of3(m); }
__host__ __device__ void mat3f_rot_from_axisangle(cuvect3f axis, const float& angle, float* out)
{
    detail::raw_rot_from_axisangle3(axis, angle, out);
}
__host__ __device__ cumat3f hodge_dual(const cuvect3f& v) { return detail::hodge3(v); }
__host__ __device__ cuvect3f hodge_dual(const cumat3f& m) { return detail::raw_vector_of3(m.data()); }
__host__ __device__ cumat3f rotmat_from_axisangle(const cuvect3f& axis, const float& angle)
{
    return detail::rotmat3(axis, angle);
}
__host__ __device__ cumat3f cumat3f_eye() { return detail::eye3<float>(); }
__host__ __device__ cumat3f cumat3f_zeros() { return cumat3f(); }

void test_cudavectf_logic1()
{
    // rand() * 2^-31 in float: every integer from 2147483584 up rounds to 2^31 and gives 1.
    detail::vect3_selfcheck<float>([](int r) { return float(r) * 4.656612873077392578125e-10f; });
}

}  // namespace zudediv
