// The value templates exist for float and double only, and say so. As it stands this file compiles:
// it uses both precisions. Each ZUDEDIV_COMPILE_FAIL_<case> instantiates one template with
// long double, which must stop the build with the template's message.
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect4.h"
#include "zudediv/didad_comp128.h"

#if defined(ZUDEDIV_COMPILE_FAIL_vect2)
zudediv::basic_vect2<long double> rejected(1, 2);
#elif defined(ZUDEDIV_COMPILE_FAIL_mat2)
zudediv::basic_mat2<long double> rejected;
#elif defined(ZUDEDIV_COMPILE_FAIL_vect3)
zudediv::basic_vect3<long double> rejected(1, 2, 3);
#elif defined(ZUDEDIV_COMPILE_FAIL_mat3)
zudediv::basic_mat3<long double> rejected;
#elif defined(ZUDEDIV_COMPILE_FAIL_vect4)
zudediv::basic_vect4<long double> rejected(1, 2, 3, 4);
#elif defined(ZUDEDIV_COMPILE_FAIL_mat4)
zudediv::basic_mat4<long double> rejected;
#elif defined(ZUDEDIV_COMPILE_FAIL_complex)
zudediv::cmp::basic_complex<long double> rejected(1);
#else
zudediv::basic_vect3<double> accepted(1, 2, 3);
zudediv::cmp::basic_complex<float> accepted_float(1);
#endif
