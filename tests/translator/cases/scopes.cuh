// Real programs launch from their headers too.
#pragma once

__global__ void fill_kernel(int* out, int v) { out[threadIdx.x] = v; }

inline void fill_from_header(int* out, int v) { fill_kernel<<<1, 2>>>(out, v); }
