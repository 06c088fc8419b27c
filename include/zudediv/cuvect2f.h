// Module cuvect2f.
#pragma once

#include "zudediv/common.h"
