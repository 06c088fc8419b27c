// The CUDA runtime as nvcc gives it to a .cu source, for the CPU device: the runtime's C interface,
// the built-in indices, the vector types, the device functions, the C++ forms of the runtime calls
// that take a kernel (cudaLaunchKernel, the occupancy calculator, ...), and the C library headers
// nvcc's runtime header brings with it. What the CPU device leaves out (textures and surfaces,
// graphs, interprocess memory) is refused by name where a program calls it.
//
// The CPU device's build puts this directory before the compiler's own search path, so that a
// toolkit installed where the compiler looks by default is never read.
#pragma once

#include "cuda_runtime_api.h"
#include "device_launch_parameters.h"

// Ours only: a path through this directory's own name, which no toolkit directory matches.
#if __has_include("../cuda-include/vector_types.h")
#include "../cuda-include/vector_types.h"
#endif
#if __has_include("zudediv/cpudevice/device_functions.h")
#include "zudediv/cpudevice/device_functions.h"
#endif

#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zudediv/launch.h"
#include "zudediv/cpudevice/kernel_functions.h"
#include "zudediv/cpudevice/unsupported.h"
