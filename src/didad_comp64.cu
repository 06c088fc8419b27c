// Single-precision complex numbers and their elementary functions.
#include "zudediv/didad_comp64.h"

#include "detail/complex_impl.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {

template struct basic_complex<float>;

__host__ __device__ cucomp64 operator-(const cucomp64& z) { return detail::negate(z); }
__host__ __device__ float arg(cucomp64 z) { return z.arg(); }
__host__ __device__ float abs(cucomp64 z) { return z.mag(); }
__host__ __device__ float real(cucomp64 z) { return z.re; }
__host__ __device__ float imag(cucomp64 z) { return z.im; }
__host__ __device__ cucomp64 conj(cucomp64 z) { return z.conj(); }
__host__ __device__ cucomp64 dtocomp64(float a, float b) { return detail::make(a, b); }

__host__ __device__ cucomp64 exp(cucomp64 z) { return detail::exp(z); }
__host__ __device__ cucomp64 log(cucomp64 z) { return detail::log(z); }
__host__ __device__ cucomp64 sin(cucomp64 z) { return detail::sin(z); }
__host__ __device__ cucomp64 cos(cucomp64 z) { return detail::cos(z); }
__host__ __device__ cucomp64 tan(cucomp64 z) { return detail::sin(z) / detail::cos(z); }
__host__ __device__ cucomp64 sinh(cucomp64 z) { return detail::sinh(z); }
__host__ __device__ cucomp64 cosh(cucomp64 z) { return detail::cosh(z); }
__host__ __device__ cucomp64 tanh(cucomp64 z) { return detail::sinh(z) / detail::cosh(z); }
__host__ __device__ cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }

void test_cucomp64_1()
{
    printf("sizeof double=%ld\n", long(sizeof(double) * 8));
    printf("sizeof complex=%ld\n", long(2 * sizeof(float) * 8));
    detail::print_arithmetic_check(dtocomp64(1, 1), dtocomp64(1, -1));
}

}  // namespace cmp
}  // namespace zudediv
