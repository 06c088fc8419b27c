// Must not compile: the value templates exist for float and double only, and say so. The build
// defines ZUDEDIV_REJECTED to pick the template that is instantiated with long double.
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect4.h"
#include "zudediv/didad_comp128.h"

#if ZUDEDIV_REJECTED == 1
zudediv::basic_vect3<long double> rejected(1, 2, 3);
#elif ZUDEDIV_REJECTED == 2
zudediv::basic_mat3<long double> rejected;
#elif ZUDEDIV_REJECTED == 3
zudediv::basic_vect4<long double> rejected(1, 2, 3, 4);
#elif ZUDEDIV_REJECTED == 4
zudediv::basic_mat4<long double> rejected;
#elif ZUDEDIV_REJECTED == 5
zudediv::cmp::basic_complex<long double> rejected(1);
#else
#error "ZUDEDIV_REJECTED names no template"
#endif
