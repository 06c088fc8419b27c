// The scalar helpers' self-check; the helpers themselves are inline in the header.
#include "zudediv/kivcumath.h"

#include <stdio.h>

namespace zudediv {

void test_kivcumath1() { printf("pi = %1.16f\n", pi); }

}  // namespace zudediv
