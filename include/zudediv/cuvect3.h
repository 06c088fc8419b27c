// Module cuvect3.
#pragma once

#include "zudediv/common.h"
