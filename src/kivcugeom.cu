// Module kivcugeom: its own copy of the shared constants, nothing more.
#include "zudediv/kivcugeom.h"
