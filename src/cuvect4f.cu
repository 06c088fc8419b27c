// Module cuvect4f.
#include "zudediv/cuvect4f.h"
