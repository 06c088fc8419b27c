// Launches inside macro definitions, continued over lines, with the kernel a macro argument, and a
// launch written as a macro's argument.
#include <cstdio>

#define CHECK(...)                                                      \
    do {                                                                \
        __VA_ARGS__;                                                    \
        if (cudaGetLastError() != cudaSuccess) std::printf("failed\n"); \
    } while (0)
// clang-format off
#define RUN(kernel, threads, ...) \
    kernel<<<1, threads>>>(       \
        __VA_ARGS__)
// clang-format on

__global__ void set(int* out, int v) { out[threadIdx.x] = v; }
template <typename T, int N>
__global__ void add(T* out, T v)
{
    out[threadIdx.x] += v * N;
}

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 2 * sizeof(int));
    RUN(set, 2, out, 3);
    CHECK(add<int, 2><<<1, 2>>>(out, 1));
    int host[2] = {};
    cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost);
    cudaFree(out);
    const bool ok = host[0] == 5 && host[1] == 5;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
