// A kernel of our own that uses zudediv's vectors, complex numbers and generators per GPU thread,
// launched with zudediv::launch, followed by the library's device-buffer operations.
#include <zudediv/zudediv.h>

#include <cstdio>

namespace {

// Thread i: rotates (1, 0, 0) about z by i quarter turns, takes |exp(i pi/2 * i)| and one uniform
// draw from seed i, and stores their sum.
__global__ void combine(float* out, int n)
{
    const long long i = zudediv::grid_thread_index();
    if (i >= n) return;
    const zudediv::cumat3 r = zudediv::rotmat_from_axisangle(zudediv::cuvect3(0, 0, 1), 1.5707963267948966 * double(i));
    const zudediv::cuvect3 v = r * zudediv::cuvect3(1, 0, 0);
    const zudediv::cmp::cucomp128 z = zudediv::cmp::exp(zudediv::cmp::dtocomp(0, 1.5707963267948966 * double(i)));
    std::int32_t seed = std::int32_t(i);
    const float u = zudediv::dpr32_randf(&seed);
    out[i] = float(zudediv::cuvect3_norm(v) + zudediv::cmp::abs(z)) + (u >= 0.0f && u <= 1.0f ? 1.0f : 100.0f);
}

}  // namespace

int main()
{
    const int n = 1000;
    float* buffer = nullptr;
    if (cudaMalloc(&buffer, n * sizeof(float)) != cudaSuccess) {
        std::printf("no device memory: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    zudediv::launch(combine, dim3(4), dim3(256), buffer, n);
    cudaDeviceSynchronize();
    if (zudediv::cuda_errortrap("example kernel") != 0) return 1;
    float lo = 0;
    float hi = 0;
    zudediv::dbuff_minmax(buffer, n, &lo, &hi);
    std::printf("kernel: sum %.1f, min %.3f, max %.3f\n", double(zudediv::dbuff_sum(buffer, n)), double(lo),
                double(hi));
    zudediv::dbuff_setall(buffer, n, 0.5f, zudediv::didad_defnblocks, zudediv::didad_defnthreads);
    std::printf("setall: sum %.1f\n", double(zudediv::dbuff_sum(buffer, n)));
    std::int32_t seed = 15;
    zudediv::dbuff_rand_dpr32(buffer, n, &seed, 2, 64);
    zudediv::dbuff_minmax(buffer, n, &lo, &hi);
    std::printf("random fill: within [0, 1]: %s, seed now %d\n", lo >= 0 && hi <= 1 ? "yes" : "no", seed);
    cudaFree(buffer);
    return 0;
}
