// One rank's slice of a random fill: elements [first, first + count) of what
// zudediv::dbuff_rand_dpr32 writes into a buffer filled with the same seed and launch size.
#pragma once

#include "zudediv/zudediv.h"

#include <cstdint>

/// Writes elements [first, first + count) of the uniform fill of `threads` GPU threads from the
/// caller's seed `start` into slice[0 .. count). Launched with the fill's own launch size: each
/// thread jumps its generator to its first element of the slice (element j is draw j / threads + 1
/// of thread j % threads) and draws from there.
__global__ void fill_slice_kf(float* slice, long long first, int count, std::int32_t start, long long threads);

/// Launches fill_slice_kf with nblocks x nthreads, the launch size of the fill it reproduces.
void fill_slice(float* slice, long long first, int count, std::int32_t start, int nblocks, int nthreads);
