// The make_ functions of the vector types, which the CPU device declares with the types themselves.
#pragma once

#include "cuda_runtime_api.h"
#if __has_include("vector_types.h")
#include "vector_types.h"
#endif
