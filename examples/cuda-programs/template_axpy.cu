// One axpy kernel template for float, double and int, launched with explicit and with deduced
// template arguments and a default argument, on a grid sized from the element count; the first
// thread of the grid says what it runs with device printf.
#include "check_cuda.h"

#include <cstdio>
#include <vector>

template <typename T, int Unroll = 1>
__global__ void axpy(T a, const T* x, T* y, int n, bool announce = false)
{
    const int first = (blockIdx.x * blockDim.x + threadIdx.x) * Unroll;
    if (announce && first == 0) printf("axpy<%d> over %d elements in %d blocks\n", Unroll, n, gridDim.x);
#pragma unroll
    for (int k = 0; k < Unroll; ++k) {
        const int i = first + k;
        if (i < n) y[i] = a * x[i] + y[i];
    }
}

// Runs axpy<T, Unroll> over n elements and compares with the host, bit for bit for integers and
// within a rounding for floating point (the device may fuse the multiply and the add).
template <typename T, int Unroll>
int check_axpy(int n, T a)
{
    std::vector<T> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<T>(i % 17);
        y[i] = static_cast<T>(3 - i % 5);
    }
    T *d_x = nullptr, *d_y = nullptr;
    CHECK_CUDA(cudaMalloc(&d_x, n * sizeof(T)));
    CHECK_CUDA(cudaMalloc(&d_y, n * sizeof(T)));
    CHECK_CUDA(cudaMemcpy(d_x, x.data(), n * sizeof(T), cudaMemcpyHostToDevice));
    CHECK_CUDA(cudaMemcpy(d_y, y.data(), n * sizeof(T), cudaMemcpyHostToDevice));
    const int threads = 128;
    const int blocks = (n + threads * Unroll - 1) / (threads * Unroll);
    if (Unroll == 1) {
        axpy<<<blocks, threads>>>(a, static_cast<const T*>(d_x), d_y, n);  // deduced T, default announce
    } else {
        axpy<T, Unroll><<<dim3(blocks), dim3(threads)>>>(a, d_x, d_y, n, true);
    }
    CHECK_CUDA(cudaGetLastError());
    std::vector<T> out(n);
    CHECK_CUDA(cudaMemcpy(out.data(), d_y, n * sizeof(T), cudaMemcpyDeviceToHost));
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const T expected = a * x[i] + y[i];
        const T diff = out[i] > expected ? out[i] - expected : expected - out[i];
        if (diff > (expected < 0 ? -expected : expected) * static_cast<T>(1e-6)) ++wrong;
    }
    CHECK_CUDA(cudaFree(d_x));
    CHECK_CUDA(cudaFree(d_y));
    return wrong;
}

int main()
{
    if (!have_device()) return 77;
    int wrong = 0;
    wrong += check_axpy<float, 1>(1000, 2.5f);
    wrong += check_axpy<double, 4>(1001, -0.75);
    wrong += check_axpy<int, 2>(77, 3);
    CHECK_CUDA(cudaDeviceSynchronize());  // the device's printf lines come out by here
    std::printf("%d wrong\n%s\n", wrong, wrong == 0 ? "PASSED" : "FAILED");
    return wrong == 0 ? 0 : 1;
}
