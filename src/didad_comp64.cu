// Single-precision complex numbers and their elementary functions.
#include "zudediv/didad_comp64.h"

#include "detail/complex_selfcheck.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {

void test_cucomp64_1()
{
    printf("sizeof double=%ld\n", long(sizeof(double) * 8));
    printf("sizeof complex=%ld\n", long(2 * sizeof(float) * 8));
    detail::print_arithmetic_check(dtocomp64(1, 1), dtocomp64(1, -1));
}

}  // namespace cmp
}  // namespace zudediv
