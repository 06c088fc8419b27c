// Module kivcurarray.
#include "zudediv/kivcurarray.h"
