// The runtime's types (errors, copy kinds, streams, events, device properties) under the name CUDA
// programs include them by; all of them come with the runtime's declarations.
#pragma once

#include "cuda_runtime_api.h"
