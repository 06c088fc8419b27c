// Double-precision complex numbers and their elementary functions.
#include "zudediv/didad_comp128.h"

#include "detail/complex_impl.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {

template struct basic_complex<double>;

__host__ __device__ cucomp128 operator-(const cucomp128& z) { return detail::negate(z); }
__host__ __device__ double arg(cucomp128 z) { return z.arg(); }
__host__ __device__ double abs(cucomp128 z) { return z.mag(); }
__host__ __device__ double real(cucomp128 z) { return z.re; }
__host__ __device__ double imag(cucomp128 z) { return z.im; }
__host__ __device__ cucomp128 conj(cucomp128 z) { return z.conj(); }
__host__ __device__ cucomp128 dtocomp(double a, double b) { return detail::make(a, b); }

__host__ __device__ cucomp128 exp(cucomp128 z) { return detail::exp(z); }
__host__ __device__ cucomp128 log(cucomp128 z) { return detail::log(z); }
__host__ __device__ cucomp128 sin(cucomp128 z) { return detail::sin(z); }
__host__ __device__ cucomp128 cos(cucomp128 z) { return detail::cos(z); }
__host__ __device__ cucomp128 tan(cucomp128 z) { return detail::sin(z) / detail::cos(z); }
__host__ __device__ cucomp128 sinh(cucomp128 z) { return detail::sinh(z); }
__host__ __device__ cucomp128 cosh(cucomp128 z) { return detail::cosh(z); }
__host__ __device__ cucomp128 tanh(cucomp128 z) { return detail::sinh(z) / detail::cosh(z); }
__host__ __device__ cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }

void test_cucomp128_1()
{
    const long double_bits = long(sizeof(double) * 8);
    printf("sizeof double=%ld\n", double_bits);
    printf("sizeof double=%ld\n", double_bits);
    printf("sizeof complex=%ld\n", long(2 * sizeof(double) * 8));
    printf("sizeof cucomp128=%ld\n", long(sizeof(cucomp128) * 8));
    detail::print_arithmetic_check(dtocomp(1, 1), dtocomp(1, -1));
}

}  // namespace cmp
}  // namespace zudediv
