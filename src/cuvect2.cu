// Module cuvect2.
#include "zudediv/cuvect2.h"
