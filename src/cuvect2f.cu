// Module cuvect2f.
#include "zudediv/cuvect2f.h"
