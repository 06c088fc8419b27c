// Module didad_comp64.
#pragma once

#include "zudediv/common.h"
