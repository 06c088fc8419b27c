// Two-vectors, 2x2 matrices and raw 2x2 routines in single precision.
#include "zudediv/cuvect2f.h"

namespace zudediv {

void test_cuvect2f_1() {}

}  // namespace zudediv
