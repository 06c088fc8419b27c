// Four-vectors and 4x4 matrices in single precision.
#include "zudediv/cuvect4f.h"

#include "detail/vect4_impl.h"

namespace zudediv {

template struct basic_vect4<float>;
template struct basic_mat4<float>;

__host__ __device__ cumat4f minverse(cumat4f m) { return detail::inverse4(m.m); }
__host__ __device__ float cuvect4f_dot(cuvect4f a, cuvect4f b) { return detail::dot4(a, b); }
__host__ __device__ float cuvect4f_norm(cuvect4f a) { return detail::norm4(a); }
__host__ __device__ cuvect4f cuvect4f_normalize(cuvect4f a) { return detail::normalize4(a); }
__host__ __device__ cuvect4f cuvect4f_proj(cuvect4f a, cuvect4f b) { return detail::proj4(a, b); }
__host__ __device__ cuvect4f operator-(cuvect4f a) { return detail::negate4(a); }
__host__ __device__ cumat4f operator-(cumat4f a) { return detail::negate4(a); }

}  // namespace zudediv
