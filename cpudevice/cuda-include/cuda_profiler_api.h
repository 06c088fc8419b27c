// cudaProfilerStart and cudaProfilerStop. The CPU device has no profiler to drive: both succeed
// and change nothing, so programs that bracket a region for a profiler run unchanged.
#pragma once

#include "cuda_runtime_api.h"
