// The CUDA runtime's C interface, as the CPU device provides it: CUDART_VERSION, the types and the
// runtime calls. The declarations are the CPU device's own (zudediv/cpudevice/runtime.h and the
// headers it includes); this header gives them the name CUDA programs include.
#pragma once

#if !defined(ZUDEDIV_CPU_DEVICE)
#error "this cuda_runtime_api.h belongs to the zudediv CPU device: link zudediv::host (or zudediv::cpudevice)"
#endif

// CUDART_VERSION comes with the declarations.
#include "zudediv/platform.h"
