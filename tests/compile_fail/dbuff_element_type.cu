// The device-buffer reductions and fill exist for float only; another element type must fail to
// compile with a message naming what exists, not at link time. As it stands this file compiles:
// it uses the float forms. Each ZUDEDIV_COMPILE_FAIL_<case> adds one use with another type.
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/launch.h"

void uses_float_forms(float* f, double* d, int* k)
{
    float lo = 0;
    float hi = 0;
    zudediv::dbuff_minmax(f, 4, &lo, &hi);
    zudediv::dbuff_setall(f, 4, zudediv::dbuff_sum(f, 4), 1, 1);
    zudediv::launch(zudediv::dbuff_sum_kf<float>, dim3(1), dim3(1), f, 4, f);
    (void)d;
    (void)k;
#if defined(ZUDEDIV_COMPILE_FAIL_sum_double)
    zudediv::dbuff_sum(d, 4);
#elif defined(ZUDEDIV_COMPILE_FAIL_minmax_double)
    zudediv::dbuff_minmax(d, 4, d, d);
#elif defined(ZUDEDIV_COMPILE_FAIL_setall_int)
    zudediv::dbuff_setall(k, 4, 1, 1, 1);
#elif defined(ZUDEDIV_COMPILE_FAIL_sum_const_float)
    zudediv::dbuff_sum(static_cast<const float*>(f), 4);
#elif defined(ZUDEDIV_COMPILE_FAIL_sum_kernel_double)
    zudediv::launch(zudediv::dbuff_sum_kf<double>, dim3(1), dim3(1), d, 4, d);
#elif defined(ZUDEDIV_COMPILE_FAIL_minmax_kernel_double)
    zudediv::launch(zudediv::dbuff_minmax_kf<double>, dim3(1), dim3(1), d, 4, d, d);
#elif defined(ZUDEDIV_COMPILE_FAIL_setall_kernel_int)
    zudediv::launch(zudediv::dbuff_setall_kf<int>, dim3(1), dim3(1), k, 4, 1);
#endif
}
