// Module kivcuarray_dops.
#pragma once

#include "zudediv/common.h"
