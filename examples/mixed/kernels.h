// The kernels of the mixed example, defined in kernels.cu and launched from main.cpp, which the
// host compiler builds.
#pragma once

#include <zudediv/common.h>

/// Thread i stores into out[i] the length of the vector (1, 0, 0) turned about z by i quarter
/// turns, plus one uniform draw from seed i: a value in [1, 2].
__global__ void turn_and_draw(float* out, int n);
