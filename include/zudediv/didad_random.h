// Module didad_random.
#pragma once

#include "zudediv/common.h"
