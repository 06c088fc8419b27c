// The make_ functions of the vector types, which the CPU device declares with the types themselves.
#pragma once

#include "cuda_runtime_api.h"
// Ours only: a path through this directory's own name, which no toolkit directory matches.
#if __has_include("../cuda-include/vector_types.h")
#include "../cuda-include/vector_types.h"
#endif
