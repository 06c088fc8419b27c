// Module kivcuarray_dops.
#include "zudediv/kivcuarray_dops.h"
