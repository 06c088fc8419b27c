// Configuration terms with <, >, >> and commas inside calls and template arguments; dim3 or
// integers, a shared memory size and a stream.
#include <algorithm>
#include <cstdio>

__global__ void count(unsigned* out) { atomicAdd(out, 1u); }

template <int A, int B>
struct pick {
    static constexpr int value = A < B ? A : B;
};

int main()
{
    unsigned* out = nullptr;
    cudaMalloc(&out, sizeof(unsigned));
    cudaMemset(out, 0, sizeof(unsigned));
    const int n = 100;
    cudaStream_t stream;
    cudaStreamCreate(&stream);
    count<<<(n + 31) / 32, std::min<int>(n, 32), 0, stream>>>(out);         // 4 x 32
    count<<<dim3(2, 2), n > 50 ? 8 : 4, sizeof(float) * 4>>>(out);           // 4 x 8
    count<<<n >> 5, pick<4, 8>::value>>>(out);                               // 3 x 4
    count<<<std::max(1, 2), (std::min)(n, 3), 0, 0>>>(out);                  // 2 x 3
    cudaStreamSynchronize(stream);
    unsigned host = 0;
    cudaMemcpy(&host, out, sizeof host, cudaMemcpyDeviceToHost);
    cudaStreamDestroy(stream);
    cudaFree(out);
    const bool ok = host == 128 + 32 + 12 + 6;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
