// Three-vectors, 3x3 matrices, raw 3x3 routines, Hodge dual and rotations in double precision.
#include "zudediv/cuvect3.h"

#include "detail/vect3_selfcheck.h"

namespace zudediv {

void test_cudavect_logic1()
{
    // rand() / (2^31 - 1), in double: 1 only for rand()'s maximum.
    detail::vect3_selfcheck<double>([](int r) { return double(r) / 2147483647.0; });
}

}  // namespace zudediv
