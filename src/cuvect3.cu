// Three-vectors, 3x3 matrices, raw 3x3 routines, Hodge dual and rotations in double precision.
#include "zudediv/cuvect3.h"

#include "detail/vect3_impl.h"
#include "detail/vect3_selfcheck.h"

namespace zudediv {

template struct basic_vect3<double>;
template struct basic_mat3<double>;
template __host__ __device__ basic_mat3<double> operator-(const basic_mat3<double>&);

__host__ __device__ double cuvect3_dot(const cuvect3& a, const cuvect3& b) { return detail::dot3(a, b); }
__host__ __device__ cuvect3 cuvect3_cross(const cuvect3& a, const cuvect3& b) { return detail::cross3(a, b); }
__host__ __device__ double cuvect3_norm(const cuvect3& a) { return detail::norm3(a); }
__host__ __device__ cuvect3 cuvect3_normalize(const cuvect3& a) { return detail::normalize3(a); }
__host__ __device__ cuvect3 cuvect3_proj(const cuvect3& a, const cuvect3& b) { return detail::proj3(a, b); }

__host__ __device__ void mat3f_transpose(double* m) { detail::raw_transpose3(m); }
__host__ __device__ void mat3f_copy(double* dst, const double* src) { detail::copy_elements<9>(dst, src); }
__host__ __device__ double mat3f_det(const double* m) { return detail::raw_det3(m); }
__host__ __device__ void mat3f_inverse(double* m) { detail::raw_inverse3(m); }
__host__ __device__ cuvect3 mat3f_mult(const double* m, const cuvect3& v) { return detail::product_from_zero<3>(m, v); }
__host__ __device__ void mat3f_mult(const double* a, const double* b, double* out)
{
    detail::product_from_zero<3>(a, b, out);
}
__host__ __device__ void mat3f_hodgedual(const cuvect3& v, double* out) { detail::raw_hodge3(v, out); }
__host__ __device__ void mat3f_hodgedual(const double* m, cuvect3& v) { v = detail::raw_vector_of3(m); }
__host__ __device__ void mat3f_rot_from_axisangle(cuvect3 axis, const double& angle, double* out)
{
    detail::raw_rot_from_axisangle3(axis, angle, out);
}
__host__ __device__ cumat3 hodge_dual(const cuvect3& v) { return detail::hodge3(v); }
__host__ __device__ cuvect3 hodge_dual(const cumat3& m) { return detail::raw_vector_of3(m.data()); }
__host__ __device__ cumat3 rotmat_from_axisangle(const cuvect3& axis, const double& angle)
{
    return detail::rotmat3(axis, angle);
}
__host__ __device__ cumat3 cumat3_eye() { return detail::eye3<double>(); }
__host__ __device__ cumat3 cumat3_zeros() { return cumat3(); }

void test_cudavect_logic1()
{
    // rand() / (2^31 - 1), in double: 1 only for rand()'s maximum.
    detail::vect3_selfcheck<double>([](int r) { return double(r) / 2147483647.0; });
}

}  // namespace zudediv
