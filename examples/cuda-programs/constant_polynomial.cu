// Evaluates a polynomial whose coefficients live in constant memory, over chunks of a pinned host
// buffer copied in and out on two streams, timed with events. Integer arithmetic (modulo 2^32), so
// that every device computes the host's bits.
#include "check_cuda.h"

#include <cstdio>
#include <vector>

constexpr int degree = 6;
__constant__ unsigned int coefficients[degree + 1];

__global__ void evaluate(const unsigned int* x, unsigned int* y, int n)
{
    for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) {
        unsigned int acc = coefficients[degree];
        for (int k = degree - 1; k >= 0; --k) acc = acc * x[i] + coefficients[k];
        y[i] = acc;
    }
}

int main()
{
    if (!have_device()) return 77;
    const unsigned int host_coefficients[degree + 1] = {7, 3, 0, 11, 2, 5, 1};
    CHECK_CUDA(cudaMemcpyToSymbol(coefficients, host_coefficients, sizeof host_coefficients));

    constexpr int n = 1 << 16, chunks = 4, chunk = n / chunks;
    unsigned int* x = nullptr;
    unsigned int* y = nullptr;
    CHECK_CUDA(cudaMallocHost(&x, n * sizeof(unsigned int)));
    CHECK_CUDA(cudaHostAlloc(reinterpret_cast<void**>(&y), n * sizeof(unsigned int), cudaHostAllocDefault));
    for (int i = 0; i < n; ++i) x[i] = static_cast<unsigned int>(i) * 2654435761u;

    unsigned int *d_x = nullptr, *d_y = nullptr;
    CHECK_CUDA(cudaMalloc(&d_x, n * sizeof(unsigned int)));
    CHECK_CUDA(cudaMalloc(&d_y, n * sizeof(unsigned int)));
    cudaStream_t streams[2];
    for (cudaStream_t& s : streams) CHECK_CUDA(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking));
    cudaEvent_t start, stop;
    CHECK_CUDA(cudaEventCreate(&start));
    CHECK_CUDA(cudaEventCreate(&stop));

    CHECK_CUDA(cudaEventRecord(start, streams[0]));
    for (int c = 0; c < chunks; ++c) {
        cudaStream_t s = streams[c % 2];
        const int first = c * chunk;
        CHECK_CUDA(cudaMemcpyAsync(d_x + first, x + first, chunk * sizeof(unsigned int), cudaMemcpyHostToDevice, s));
        evaluate<<<32, 128, 0, s>>>(d_x + first, d_y + first, chunk);
        CHECK_CUDA(cudaGetLastError());
        CHECK_CUDA(cudaMemcpyAsync(y + first, d_y + first, chunk * sizeof(unsigned int), cudaMemcpyDeviceToHost, s));
    }
    CHECK_CUDA(cudaStreamSynchronize(streams[1]));
    CHECK_CUDA(cudaEventRecord(stop, streams[0]));
    CHECK_CUDA(cudaEventSynchronize(stop));
    float ms = 0;
    CHECK_CUDA(cudaEventElapsedTime(&ms, start, stop));

    unsigned int readback[degree + 1] = {};
    CHECK_CUDA(cudaMemcpyFromSymbol(readback, coefficients, sizeof readback));
    int wrong = 0;
    for (int k = 0; k <= degree; ++k) wrong += readback[k] != host_coefficients[k];
    for (int i = 0; i < n; ++i) {
        unsigned int acc = host_coefficients[degree];
        for (int k = degree - 1; k >= 0; --k) acc = acc * x[i] + host_coefficients[k];
        if (acc != y[i]) ++wrong;
    }
    std::printf("%d values on %d streams: %d wrong (%s)\n", n, 2, wrong, ms >= 0 ? "timed" : "untimed");

    for (cudaStream_t s : streams) CHECK_CUDA(cudaStreamDestroy(s));
    CHECK_CUDA(cudaEventDestroy(start));
    CHECK_CUDA(cudaEventDestroy(stop));
    CHECK_CUDA(cudaFree(d_x));
    CHECK_CUDA(cudaFree(d_y));
    CHECK_CUDA(cudaFreeHost(x));
    CHECK_CUDA(cudaFreeHost(y));
    std::printf("%s\n", wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
