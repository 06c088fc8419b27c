// Module kivcuarray.
#pragma once

#include "zudediv/common.h"
