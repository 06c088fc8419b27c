// Module cuvect2.
#pragma once

#include "zudediv/common.h"
