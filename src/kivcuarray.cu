// Module kivcuarray.
#include "zudediv/kivcuarray.h"
