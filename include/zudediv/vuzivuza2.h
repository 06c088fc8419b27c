// Module vuzivuza2: carries the library's shared constants and nothing else yet.
#pragma once

#include "zudediv/common.h"
