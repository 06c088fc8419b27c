// The runtime's types and the vector types, as CUDA's header of this name gives them.
#pragma once

#include "driver_types.h"
#if __has_include("vector_types.h")
#include "vector_types.h"
#endif
