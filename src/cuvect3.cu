// Module cuvect3.
#include "zudediv/cuvect3.h"
