// An RGBA image in uchar4 pixels turned grey and brightened by a 2-D grid of 16 x 16 blocks, with
// the vector types' make_ functions and the integer and conversion intrinsics; a template kernel
// then finds each row's brightest pixel as an int2 (value, column). The host computes the same
// from the same formulas and every pixel must agree exactly. The kernels carry the qualifiers
// tuned code carries: __launch_bounds__, __restrict__, __grid_constant__, __forceinline__,
// __noinline__, __align__.
#include "check_cuda.h"

#include <cmath>
#include <cstdio>
#include <vector>

struct __align__(16) image_shape
{
    int width, height;
    float gain;
};

__host__ __device__ __forceinline__ unsigned int luma(uchar4 p)
{
    // Integer weights summing to 256, rounded: exact on both sides.
    return (77u * p.x + 150u * p.y + 29u * p.z + 128u) >> 8;
}

__global__ void __launch_bounds__(256) grey_and_brighten(const uchar4* __restrict__ in, uchar4* __restrict__ out,
                                                         const __grid_constant__ image_shape shape)
{
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= shape.width || y >= shape.height) return;
    const int at = __umul24(y, shape.width) + x;
    const uchar4 p = in[at];
    const float level = __saturatef(luma(p) / 255.0f * shape.gain);
    const unsigned char q = static_cast<unsigned char>(__float2uint_rn(level * 255.0f));
    out[at] = make_uchar4(q, q, q, p.w);
}

// The brighter of two (value, column) pairs, the first column on a tie.
__device__ __noinline__ int2 brighter(int2 a, int2 b) { return b.x > a.x || (b.x == a.x && b.y < a.y) ? b : a; }

template <typename Pixel, int Threads>
__global__ void brightest_in_row(const Pixel* image, int width, int2* brightest)
{
    __shared__ int2 best[Threads];
    const int row = blockIdx.x;
    int2 mine = make_int2(-1, -1);
    for (int x = threadIdx.x; x < width; x += Threads) {
        const int v = image[row * width + x].x;
        if (v > mine.x) mine = make_int2(v, x);  // the first column wins a tie within a thread
    }
    best[threadIdx.x] = mine;
    __syncthreads();
    for (int stride = Threads / 2; stride > 0; stride /= 2) {
        if (threadIdx.x < stride) best[threadIdx.x] = brighter(best[threadIdx.x], best[threadIdx.x + stride]);
        __syncthreads();
    }
    if (threadIdx.x == 0) brightest[row] = best[0];
}

int main()
{
    if (!have_device()) return 77;
    const int width = 203, height = 77;
    const float gain = 1.37f;
    std::vector<uchar4> image(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned int h = (x * 73856093u) ^ (y * 19349663u);
            image[y * width + x] = make_uchar4(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF, (h >> 24) & 0xFF);
        }
    static_assert(sizeof(uchar4) == 4 && alignof(uchar4) == 4, "uchar4 is CUDA's");
    static_assert(sizeof(int2) == 8 && alignof(int2) == 8, "int2 is CUDA's");

    uchar4 *d_in = nullptr, *d_out = nullptr;
    int2* d_best = nullptr;
    const size_t bytes = image.size() * sizeof(uchar4);
    CHECK_CUDA(cudaMalloc(&d_in, bytes));
    CHECK_CUDA(cudaMalloc(&d_out, bytes));
    CHECK_CUDA(cudaMalloc(&d_best, height * sizeof(int2)));
    CHECK_CUDA(cudaMemcpy(d_in, image.data(), bytes, cudaMemcpyHostToDevice));
    const dim3 block(16, 16);
    const dim3 grid((width + block.x - 1) / block.x, (height + block.y - 1) / block.y);
    grey_and_brighten<<<grid, block>>>(d_in, d_out, image_shape{width, height, gain});
    CHECK_CUDA(cudaGetLastError());
    brightest_in_row<uchar4, 64><<<height, 64>>>(d_out, width, d_best);
    CHECK_CUDA(cudaGetLastError());
    CHECK_CUDA(cudaDeviceSynchronize());

    std::vector<uchar4> out(image.size());
    std::vector<int2> best(height);
    CHECK_CUDA(cudaMemcpy(out.data(), d_out, bytes, cudaMemcpyDeviceToHost));
    CHECK_CUDA(cudaMemcpy(best.data(), d_best, height * sizeof(int2), cudaMemcpyDeviceToHost));
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        int2 want = make_int2(-1, -1);
        for (int x = 0; x < width; ++x) {
            const uchar4 p = image[y * width + x];
            float level = luma(p) / 255.0f * gain;
            level = level > 1.0f ? 1.0f : level;
            const unsigned char q = static_cast<unsigned char>(std::nearbyint(level * 255.0f));
            const uchar4 got = out[y * width + x];
            wrong += got.x != q || got.y != q || got.z != q || got.w != p.w;
            if (q > want.x) want = make_int2(q, x);
        }
        wrong += best[y].x != want.x || best[y].y != want.y;
    }
    std::printf("%d x %d pixels, row 0's brightest %d at column %d: %d wrong\n", width, height, best[0].x, best[0].y,
                wrong);
    CHECK_CUDA(cudaFree(d_in));
    CHECK_CUDA(cudaFree(d_out));
    CHECK_CUDA(cudaFree(d_best));
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
