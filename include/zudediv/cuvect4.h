// Module cuvect4.
#pragma once

#include "zudediv/common.h"
