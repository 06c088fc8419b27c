// Two-vectors, 2x2 matrices and raw 2x2 routines in double precision.
#include "zudediv/cuvect2.h"

namespace zudediv {

void test_cuvect2_1() {}

}  // namespace zudediv
