// Dynamic shared memory: several declarations alias one buffer, in templates, with alignment
// attributes, with an array element type, and declared at namespace scope.
#include <cstdio>

extern __shared__ float file_scope[];

template <typename T>
__global__ void reverse(T* out)
{
    extern __shared__ __align__(16) T staged[];
    extern __shared__ unsigned char bytes[];
    staged[threadIdx.x] = out[threadIdx.x];
    __syncthreads();
    out[threadIdx.x] = staged[blockDim.x - 1 - threadIdx.x] + (bytes == reinterpret_cast<unsigned char*>(staged));
}

__global__ void rows(int* out)
{
    alignas(8) extern __shared__ int tile[][4];
    extern __shared__ int flat[] __attribute__((aligned(16)));
    tile[threadIdx.x / 4][threadIdx.x % 4] = int(threadIdx.x);
    __syncthreads();
    out[threadIdx.x] = flat[(threadIdx.x + 4) % blockDim.x] + int(static_cast<void*>(file_scope) == flat);
}

// A parameter of the array's name is the parameter in the function's body.
__device__ float second(const float* file_scope) { return file_scope[1]; }

__global__ void via_file_scope(float* out)
{
    file_scope[threadIdx.x] = float(threadIdx.x) + 0.5f;
    __syncthreads();
    out[threadIdx.x] = second(file_scope);
}

int main()
{
    int* out = nullptr;
    cudaMalloc(&out, 8 * sizeof(int));
    const int start[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cudaMemcpy(out, start, sizeof start, cudaMemcpyHostToDevice);
    reverse<int><<<1, 8, 8 * sizeof(int)>>>(out);
    int reversed[8] = {};
    cudaMemcpy(reversed, out, sizeof reversed, cudaMemcpyDeviceToHost);
    rows<<<1, 8, 8 * sizeof(int)>>>(out);
    int rotated[8] = {};
    cudaMemcpy(rotated, out, sizeof rotated, cudaMemcpyDeviceToHost);
    float* halves = nullptr;
    cudaMalloc(&halves, 2 * sizeof(float));
    via_file_scope<<<1, 2, 2 * sizeof(float)>>>(halves);
    float got[2] = {};
    cudaMemcpy(got, halves, sizeof got, cudaMemcpyDeviceToHost);
    cudaFree(halves);
    cudaFree(out);
    bool ok = got[0] == 1.5f && got[1] == 1.5f;
    for (int i = 0; i < 8; ++i) ok = ok && reversed[i] == 9 - i && rotated[i] == (i + 4) % 8 + 1;
    std::printf("%s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
