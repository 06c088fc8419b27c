// The device functions, once a header of their own in CUDA: everything cuda_runtime.h gives.
#pragma once

#include "cuda_runtime.h"
