// The headers under detail/ and the CPU device's grid runner are internal: included on their own
// they stop the build and name a public header to include instead. As it stands this file includes
// the public header and compiles. Each ZUDEDIV_COMPILE_FAIL_<case> includes one internal header
// first.
#if defined(ZUDEDIV_COMPILE_FAIL_complex)
#include "zudediv/detail/complex.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_complex_impl)
#include "zudediv/detail/complex_impl.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_elements)
#include "zudediv/detail/elements.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_real_math)
#include "zudediv/detail/real_math.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_records)
#include "zudediv/detail/records.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_vect)
#include "zudediv/detail/vect.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_vect_impl)
#include "zudediv/detail/vect_impl.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_vect2_impl)
#include "zudediv/detail/vect2_impl.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_vect3_impl)
#include "zudediv/detail/vect3_impl.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_vect4_impl)
#include "zudediv/detail/vect4_impl.h"
#elif defined(ZUDEDIV_COMPILE_FAIL_cpudevice_grid)
#include "zudediv/cpudevice/grid.h"
#endif
#include "zudediv/zudediv.h"
