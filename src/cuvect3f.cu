// Three-vectors, 3x3 matrices, raw 3x3 routines, Hodge dual and rotations in single precision.
#include "zudediv/cuvect3f.h"

#include "detail/vect3_selfcheck.h"

namespace zudediv {

void test_cudavectf_logic1()
{
    // rand() * 2^-31 in float: every integer from 2147483584 up rounds to 2^31 and gives 1.
    detail::vect3_selfcheck<float>([](int r) { return float(r) * 4.656612873077392578125e-10f; });
}

}  // namespace zudediv
