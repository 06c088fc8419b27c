// Double-precision complex numbers and their elementary functions.
#include "zudediv/didad_comp128.h"

#include "detail/complex_selfcheck.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {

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
