// CUDA's vector types (char1 ... double4, dim3) and their make_ functions, for the CPU device.
#pragma once

#include "zudediv/cpudevice/vector_types.h"
