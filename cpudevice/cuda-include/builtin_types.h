// The runtime's types and the vector types, as CUDA's header of this name gives them.
#pragma once

#include "driver_types.h"
// Ours only: a path through this directory's own name, which no toolkit directory matches.
#if __has_include("../cuda-include/vector_types.h")
#include "../cuda-include/vector_types.h"
#endif
