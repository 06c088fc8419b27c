// What a call accepts, a launch accepts: default arguments, 0, NULL and nullptr for pointers,
// conversions of the arguments, braced lists, template arguments deduced from them; each argument
// evaluated once.
#include <cstddef>
#include <cstdio>

__global__ void fill(int* out, const float* unused, int v = 5, int count = 2)
{
    if (unused == nullptr && threadIdx.x < unsigned(count)) out[threadIdx.x] = v;
}

__global__ void extent(int* out, dim3 e) { out[0] = int(e.x * e.y); }

template <typename T>
__global__ void store(T* out, T v)
{
    if (blockIdx.x == 0 && threadIdx.x == 0) out[0] = v;  // one writer: the others would race
}

int next(int& calls) { return ++calls; }

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 4 * sizeof(int));
    cudaMemset(out, 0, 4 * sizeof(int));
    fill<<<1, 4>>>(out, 0);
    const double scale = 1.0;
    fill<<<1, 4>>>(out + 2, NULL, scale * 7.9, std::size_t(1));  // 7.9 to int, as in a call
    fill<<<1, 4>>>(out + 3, nullptr, -1, 1);
    int host[4] = {};
    cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost);
    extent<<<1, 1>>>(out + 1, {2, 3});
    int product = 0;
    cudaMemcpy(&product, out + 1, sizeof product, cudaMemcpyDeviceToHost);
    int calls = 0;
    store<<<2, 32>>>(out, next(calls));
    int stored = 0;
    cudaMemcpy(&stored, out, sizeof stored, cudaMemcpyDeviceToHost);
    cudaFree(out);
    const bool ok =
        host[0] == 5 && host[1] == 5 && host[2] == 7 && host[3] == -1 && stored == 1 && calls == 1 && product == 6;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
