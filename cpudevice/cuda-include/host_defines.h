// The execution-space keywords (__host__, __device__, __global__, ...), as the CPU device defines them.
#pragma once

#include "cuda_runtime_api.h"
