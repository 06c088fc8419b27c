// The built-in indices threadIdx, blockIdx, blockDim, gridDim and warpSize. The CPU device declares
// them with its runtime: read-only views of the GPU thread being run.
#pragma once

#include "cuda_runtime_api.h"
