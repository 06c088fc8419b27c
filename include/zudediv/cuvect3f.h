// Module cuvect3f.
#pragma once

#include "zudediv/common.h"
