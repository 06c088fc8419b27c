// Transposes a pitched image on the device, writes a per-row checksum straight into mapped host
// memory, and hears from a host function on the stream when the work is done.
#include "check_cuda.h"

#include <cstdio>
#include <cstring>

__global__ void transpose(const float* in, size_t in_pitch, float* out, size_t out_pitch, int width, int height)
{
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;
    const float* row = reinterpret_cast<const float*>(reinterpret_cast<const char*>(in) + y * in_pitch);
    float* column = reinterpret_cast<float*>(reinterpret_cast<char*>(out) + x * out_pitch);
    column[y] = row[x];
}

__global__ void row_sums(const float* image, size_t pitch, int width, int height, float* sums)
{
    const int y = blockIdx.x * blockDim.x + threadIdx.x;
    if (y >= height) return;
    const float* row = reinterpret_cast<const float*>(reinterpret_cast<const char*>(image) + y * pitch);
    float s = 0;
    for (int x = 0; x < width; ++x) s += row[x];
    sums[y] = s;
}

void CUDART_CB mark_done(void* flag) { *static_cast<int*>(flag) = 1; }

int main()
{
    if (!have_device()) return 77;
    unsigned int flags = 0;
    CHECK_CUDA(cudaGetDeviceFlags(&flags));
    CHECK_CUDA(cudaSetDeviceFlags(flags | cudaDeviceMapHost));

    constexpr int width = 37, height = 21;
    static float image[height][width];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image[y][x] = static_cast<float>(y * 64 + x);  // small integers: exact sums
    }
    size_t free_before = 0, total = 0;
    CHECK_CUDA(cudaMemGetInfo(&free_before, &total));

    float *d_in = nullptr, *d_out = nullptr;
    size_t in_pitch = 0, out_pitch = 0;
    CHECK_CUDA(cudaMallocPitch(&d_in, &in_pitch, width * sizeof(float), height));
    CHECK_CUDA(cudaMallocPitch(&d_out, &out_pitch, height * sizeof(float), width));
    CHECK_CUDA(cudaMemcpy2D(d_in, in_pitch, image, sizeof image[0], width * sizeof(float), height,
                            cudaMemcpyHostToDevice));

    float* sums = nullptr;
    CHECK_CUDA(cudaHostAlloc(&sums, width * sizeof(float), cudaHostAllocMapped));
    float* d_sums = nullptr;
    CHECK_CUDA(cudaHostGetDevicePointer(&d_sums, sums, 0));

    cudaStream_t stream;
    CHECK_CUDA(cudaStreamCreate(&stream));
    const dim3 block(16, 8);
    const dim3 grid((width + block.x - 1) / block.x, (height + block.y - 1) / block.y);
    transpose<<<grid, block, 0, stream>>>(d_in, in_pitch, d_out, out_pitch, width, height);
    row_sums<<<1, 64, 0, stream>>>(d_out, out_pitch, height, width, d_sums);
    int done = 0;
    CHECK_CUDA(cudaLaunchHostFunc(stream, mark_done, &done));
    CHECK_CUDA(cudaStreamSynchronize(stream));

    static float back[width][height];
    CHECK_CUDA(cudaMemcpy2DAsync(back, sizeof back[0], d_out, out_pitch, height * sizeof(float), width,
                                 cudaMemcpyDeviceToHost, stream));
    CHECK_CUDA(cudaStreamSynchronize(stream));
    int wrong = done == 1 ? 0 : 1;
    for (int x = 0; x < width; ++x) {
        float expected = 0;
        for (int y = 0; y < height; ++y) {
            wrong += back[x][y] != image[y][x];
            expected += image[y][x];
        }
        wrong += sums[x] != expected;
    }
    size_t free_during = 0;
    CHECK_CUDA(cudaMemGetInfo(&free_during, &total));
    if (free_during > free_before) ++wrong;
    std::printf("transposed %d x %d through pitches %zu and %zu: %d wrong\n", width, height, in_pitch, out_pitch,
                wrong);

    CHECK_CUDA(cudaStreamDestroy(stream));
    CHECK_CUDA(cudaFreeHost(sums));
    CHECK_CUDA(cudaFree(d_in));
    CHECK_CUDA(cudaFree(d_out));
    CHECK_CUDA(cudaDeviceReset());
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
