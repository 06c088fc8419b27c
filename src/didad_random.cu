// Module didad_random.
#include "zudediv/didad_random.h"
