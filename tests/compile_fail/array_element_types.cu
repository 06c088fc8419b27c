// Array element types the library is not built with. As types they stay usable: their layout is
// fixed and a kernel may walk one through a pointer. Each ZUDEDIV_COMPILE_FAIL_<case> calls one host
// operation that exists only for the provided types and must stop the build with a message naming
// them, instead of failing at link time. Without a case the file compiles.
#include "zudediv/kivcuarray.h"
#include "zudediv/kivcurarray.h"

namespace element_types {

using zudediv::cuarray;
using zudediv::curarray;

static_assert(sizeof(cuarray<double>) == 16 && sizeof(curarray<double>) == 48, "the layouts hold for any element");

__global__ void walk(cuarray<double>* flat, curarray<float>* ragged, double* out)
{
    double sum = 0;
    for (int i = 0; i < flat->length; ++i) sum += flat->data[i];
    for (int j = 0; j < ragged->narrays; ++j) {
        for (int k = 0; k < ragged->sizes[j]; ++k) sum += double(ragged->devarrays[j][k]);
    }
    *out = sum;
}

void uses(cuarray<double>* flat, curarray<float>* ragged, cuarray<double>** copy)
{
    (void)flat;
    (void)ragged;
    (void)copy;
#if defined(ZUDEDIV_COMPILE_FAIL_flat_resize)
    flat->resize(3);
#elif defined(ZUDEDIV_COMPILE_FAIL_flat_send)
    flat->device_send(copy);
#elif defined(ZUDEDIV_COMPILE_FAIL_flat_overwrite)
    flat->_device_send_overwrite(copy);
#elif defined(ZUDEDIV_COMPILE_FAIL_flat_free)
    flat->device_free(copy);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_object)
    curarray<float> owned;
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_init)
    ragged->init(0, 2);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_resize)
    ragged->resize(0, 2);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_device_new)
    zudediv::curarray_device_new(ragged);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_push)
    zudediv::curarray_push(ragged);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_pull)
    zudediv::curarray_pull(ragged);
#elif defined(ZUDEDIV_COMPILE_FAIL_ragged_device_delete)
    zudediv::curarray_device_delete(ragged);
#endif
}

}  // namespace element_types
