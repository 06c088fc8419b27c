// Four-vectors and 4x4 matrices in double precision.
#include "zudediv/cuvect4.h"

#include "detail/vect4_impl.h"

namespace zudediv {

template struct basic_vect4<double>;
template struct basic_mat4<double>;

__host__ __device__ cumat4 minverse(cumat4 m) { return detail::inverse4(m.m); }
__host__ __device__ double cuvect4_dot(cuvect4 a, cuvect4 b) { return detail::dot4(a, b); }
__host__ __device__ double cuvect4_norm(cuvect4 a) { return detail::norm4(a); }
__host__ __device__ cuvect4 cuvect4_normalize(cuvect4 a) { return detail::normalize4(a); }
__host__ __device__ cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) { return detail::proj4(a, b); }
__host__ __device__ cuvect4 operator-(cuvect4 a) { return detail::negate4(a); }
__host__ __device__ cumat4 operator-(cumat4 a) { return detail::negate4(a); }

}  // namespace zudediv
