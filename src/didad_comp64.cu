// Module didad_comp64.
#include "zudediv/didad_comp64.h"
