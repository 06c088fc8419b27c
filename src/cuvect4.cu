// Module cuvect4.
#include "zudediv/cuvect4.h"
