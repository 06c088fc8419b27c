// A tiled matrix product C = A B. Each block computes a 16 x 16 tile of C: its threads load the
// matching tiles of A and B into shared memory, wait for each other, multiply out the tiles and
// wait again before the next load overwrites them. The shapes are not multiples of the tile, so
// the edge tiles pad with zeros. The entries are small integers, so every product and sum is
// exact and any backend must give the host's result bit for bit.
#include "check.h"

namespace {

constexpr int tile = 16;

__global__ void matmul(const float* a, const float* b, float* c, int m, int k, int n)
{
    __shared__ float a_tile[tile][tile];
    __shared__ float b_tile[tile][tile];
    const int tx = int(threadIdx.x);
    const int ty = int(threadIdx.y);
    const int row = int(blockIdx.y) * tile + ty;
    const int col = int(blockIdx.x) * tile + tx;
    float sum = 0;
    for (int base = 0; base < k; base += tile) {
        a_tile[ty][tx] = row < m && base + tx < k ? __ldg(&a[row * k + base + tx]) : 0.0f;
        b_tile[ty][tx] = base + ty < k && col < n ? __ldg(&b[(base + ty) * n + col]) : 0.0f;
        __syncthreads();
        for (int j = 0; j < tile; ++j) sum += a_tile[ty][j] * b_tile[j][tx];
        __syncthreads();
    }
    if (row < m && col < n) c[row * n + col] = sum;
}

}  // namespace

int main()
{
    if (!example::device_present("matmul")) return example::skipped;
    const int m = 100;
    const int k = 70;
    const int n = 90;
    std::vector<float> a(m * k);
    std::vector<float> b(k * n);
    for (int i = 0; i < m * k; ++i) a[i] = float((i * 7) % 5 - 2);
    for (int i = 0; i < k * n; ++i) b[i] = float((i * 3) % 7 - 3);
    std::vector<float> want(m * n, 0.0f);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
            float sum = 0;
            for (int j = 0; j < k; ++j) sum += a[r * k + j] * b[j * n + c];
            want[r * n + c] = sum;
        }
    }

    const example::device_vector<float> da(a);
    const example::device_vector<float> db(b);
    const example::device_vector<float> dc(std::vector<float>(m * n, -1.0f));
    const dim3 blocks((n + tile - 1) / tile, (m + tile - 1) / tile);
    zudediv::launch(matmul, blocks, dim3(tile, tile), static_cast<const float*>(da.get()),
                    static_cast<const float*>(db.get()), dc.get(), m, k, n);
    example::check(cudaGetLastError(), "the matmul launch");
    example::check(cudaDeviceSynchronize(), "the matmul kernel");
    if (example::compare("matmul", dc.host(), want) != 0) return 1;
    std::printf("matmul: %dx%d times %dx%d matches the host reference\n", m, k, k, n);
    return 0;
}
