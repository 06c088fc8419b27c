// Module didad_comp128.
#pragma once

#include "zudediv/common.h"
