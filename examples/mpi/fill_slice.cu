#include "fill_slice.h"

__global__ void fill_slice_kf(float* slice, long long first, int count, std::int32_t start, long long threads)
{
    const long long t = zudediv::grid_thread_index();
    if (t >= threads) return;
    // This thread's first element at or after `first`, and how many draws it made before it.
    const long long behind = first > t ? (first - t + threads - 1) / threads : 0;
    long long j = t + behind * threads;
    std::int32_t seed = zudediv::dpr32_fill_seed(start, static_cast<std::uint32_t>(t));
    zudediv::dpr32_skipahead(&seed, static_cast<unsigned long long>(behind));
    for (; j < first + count; j += threads) slice[j - first] = zudediv::dpr32_randf(&seed);
}

void fill_slice(float* slice, long long first, int count, std::int32_t start, int nblocks, int nthreads)
{
    const long long threads = static_cast<long long>(nblocks) * nthreads;
    zudediv::launch(fill_slice_kf, dim3(static_cast<unsigned>(nblocks)), dim3(static_cast<unsigned>(nthreads)), slice,
                    first, count, start, threads);
}
