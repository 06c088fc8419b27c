// Module vuzivuza2: empty. It declares no function or type of its own and holds only the library's
// shared constants (pi, nan, inf, the launch defaults; see common.h), which every module carries.
// Including it gives exactly those constants.
#pragma once

#include "zudediv/common.h"
