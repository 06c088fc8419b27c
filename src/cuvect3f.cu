// Module cuvect3f.
#include "zudediv/cuvect3f.h"
