// Module didad_comp128.
#include "zudediv/didad_comp128.h"
