// The value headers alone, as a plain .cpp of a program that links zudediv::values and nothing
// else reads them: no runtime, no CUDA toolkit, a strict user's warnings. A value header that
// starts to need a runtime's names breaks this build. Nothing here runs.
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_comp64.h"
#include "zudediv/didad_random.h"
#include "zudediv/exact_sum.h"
#include "zudediv/kivcugeom.h"
#include "zudediv/kivcumath.h"
#include "zudediv/vuzivuza2.h"

namespace value_headers {

constexpr bool same_text(const char* a, const char* b) { return *a == *b && (*a == '\0' || same_text(a + 1, b + 1)); }

}  // namespace value_headers

static_assert(!zudediv::platform::is_cuda, "no runtime: not the CUDA backend");
static_assert(value_headers::same_text(zudediv::platform::backend_name, "none"), "no runtime: backend \"none\"");

template struct zudediv::basic_vect<3, double>;
template struct zudediv::basic_mat<4, float>;
template struct zudediv::cmp::basic_complex<double>;

namespace value_headers {

float draw_and_normalise(std::int32_t* seed)
{
    const zudediv::cuvect3f v(zudediv::dpr32_randf(seed), 1.0f, 2.0f);
    return zudediv::cuvect3f_norm(zudediv::cuvect3f_normalize(v));
}

}  // namespace value_headers
