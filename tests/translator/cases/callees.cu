// Kernels named every way a launch may name them: a template-id, qualified names, a function
// pointer, a subscript of a table of them, a parenthesised dereference.
#include <cstdio>

namespace work {
template <typename T, int N>
__global__ void scaled(T* out, T v) { out[threadIdx.x] = v * N; }
template <typename T>
struct box {
    T v;
};
template <typename B>
__global__ void unbox(int* out, B b) { out[threadIdx.x] = b.v; }
}  // namespace work

__global__ void add(int* out, int v) { out[threadIdx.x] += v; }
__global__ void twice(int* out, int v) { out[threadIdx.x] += 2 * v; }

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 2 * sizeof(int));
    work::scaled<int, 4><<<1, 2>>>(out, 10);
    ::add<<<1, 2>>>(out, 1);
    void (*fp)(int*, int) = add;
    fp<<<1, 2>>>(out, 1);
    (*fp)<<<1, 2>>>(out, 1);
    void (*table[2])(int*, int) = {add, twice};
    table[1]<<<1, 2>>>(out, 1);
    int host[2] = {};
    cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost);
    work::unbox<work::box<int>><<<1, 1>>>(out, work::box<int>{7});
    int boxed = 0;
    cudaMemcpy(&boxed, out, sizeof boxed, cudaMemcpyDeviceToHost);
    cudaFree(out);
    const bool ok = host[0] == 45 && host[1] == 45 && boxed == 7;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
