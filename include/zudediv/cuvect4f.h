// Module cuvect4f.
#pragma once

#include "zudediv/common.h"
