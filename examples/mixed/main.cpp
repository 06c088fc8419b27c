// A plain C++ file of a program whose kernels live in kernels.cu. The host compiler reads the
// zudediv headers against the backend the program links: the CUDA runtime for zudediv::cuda, the
// CPU device for zudediv::host.
#include "kernels.h"

#include <zudediv/zudediv.h>

#include <cstdio>

int main()
{
    const int n = 1000;
    float* buffer = nullptr;
    if (cudaMalloc(&buffer, n * sizeof(float)) != cudaSuccess) {
        std::printf("no device memory: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    zudediv::launch(turn_and_draw, dim3(4), dim3(256), buffer, n);
    cudaDeviceSynchronize();
    if (zudediv::cuda_errortrap("turn_and_draw") != 0) return 1;
    float lo = 0;
    float hi = 0;
    zudediv::dbuff_minmax(buffer, n, &lo, &hi);
    std::printf("%s: %d values, all in [1, 2]: %s\n", zudediv::platform::backend_name, n,
                lo >= 1.0f && hi <= 2.0f ? "yes" : "no");
    std::int32_t seed = 42;
    const float first = zudediv::dpr32_randf(&seed);
    float on_device = 0;
    cudaMemcpy(&on_device, buffer + 42, sizeof(float), cudaMemcpyDeviceToHost);
    // Thread 42 turned a unit vector (by 21 half turns) and drew first from seed 42, as the host does.
    std::printf("thread 42 stored %.6f; 1 + the host's draw from seed 42: %.6f\n", double(on_device),
                double(1.0f + first));
    cudaFree(buffer);
    return 0;
}
