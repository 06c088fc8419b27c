// Launches inside templates (a dependent template-id) and lambdas, and a launch from a header.
#include <cstdio>

#include "scopes.cuh"

template <typename T, int N>
__global__ void times(T* out) { out[threadIdx.x] *= N; }

template <int N, typename T>
void scale(T* out, int threads)
{
    times<T, N><<<1, threads>>>(out);
}

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 2 * sizeof(int));
    fill_from_header(out, 3);
    scale<2>(out, 2);
    auto again = [&](int threads) { times<int, 5><<<1, threads>>>(out); };
    again(2);
    int host[2] = {};
    cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost);
    cudaFree(out);
    const bool ok = host[0] == 30 && host[1] == 30;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
