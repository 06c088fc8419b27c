// Array element types the library is not built with. As types they stay usable: their layout is
// fixed and a kernel may walk one through a pointer. Each FAIL_ case calls one host operation that
// exists only for the provided types and must stop the build with a message naming them, instead
// of failing at link time. Without a case the file compiles.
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
#if defined(FAIL_FLAT_RESIZE)
    flat->resize(3);
#elif defined(FAIL_FLAT_SEND)
    flat->device_send(copy);
#elif defined(FAIL_FLAT_OVERWRITE)
    flat->_device_send_overwrite(copy);
#elif defined(FAIL_FLAT_FREE)
    flat->device_free(copy);
#elif defined(FAIL_RAGGED_OBJECT)
    curarray<float> owned;
#elif defined(FAIL_RAGGED_INIT)
    ragged->init(0, 2);
#elif defined(FAIL_RAGGED_RESIZE)
    ragged->resize(0, 2);
#elif defined(FAIL_RAGGED_DEVICE_NEW)
    zudediv::curarray_device_new(ragged);
#elif defined(FAIL_RAGGED_PUSH)
    zudediv::curarray_push(ragged);
#elif defined(FAIL_RAGGED_PULL)
    zudediv::curarray_pull(ragged);
#elif defined(FAIL_RAGGED_DEVICE_DELETE)
    zudediv::curarray_device_delete(ragged);
#endif
}

}  // namespace element_types
