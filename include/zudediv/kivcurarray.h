// Module kivcurarray.
#pragma once

#include "zudediv/common.h"
