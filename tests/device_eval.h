// A small device-side harness shared by the suites: evaluates a functor over an input array inside
// a kernel, launched through zudediv::launch, so value code is checked on the device (the CPU
// device here, a GPU where one answers) with the very inputs used on the host.
#pragma once

#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace testkit {

template <typename F, typename In, typename Out>
__global__ void eval_kernel(F f, const In* in, Out* out, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = f(in[i]);
}

/// Runs f over in on the device, one GPU thread per element, and returns the results.
template <typename Out, typename In, typename F>
std::vector<Out> on_device(F f, const std::vector<In>& in)
{
    const int n = int(in.size());
    std::vector<Out> out(in.size());
    In* din = nullptr;
    Out* dout = nullptr;
    EXPECT_EQ(cudaMalloc(&din, sizeof(In) * in.size()), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&dout, sizeof(Out) * in.size()), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(din, in.data(), sizeof(In) * in.size(), cudaMemcpyHostToDevice), cudaSuccess);
    const unsigned threads = 64;
    zudediv::launch(eval_kernel<F, In, Out>, dim3((unsigned(n) + threads - 1) / threads), dim3(threads), f,
                    static_cast<const In*>(din), dout, n);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(out.data(), dout, sizeof(Out) * in.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(din);
    cudaFree(dout);
    return out;
}

/// Runs f over in on the host.
template <typename Out, typename In, typename F>
std::vector<Out> on_host(F f, const std::vector<In>& in)
{
    std::vector<Out> out;
    for (const In& x : in) out.push_back(f(x));
    return out;
}

/// True when a and b hold the same bytes (bit-for-bit equality, -0 and NaN payloads included).
template <typename T>
bool same_bits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

/// Bits of a double or a float, for readable failure messages.
inline unsigned long long bits(double v)
{
    unsigned long long b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
inline unsigned bits(float v)
{
    unsigned b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// Distance in units in the last place between two finite values of the same sign class.
template <typename T>
long long ulp_distance(T a, T b)
{
    using I = typename std::conditional<sizeof(T) == 8, long long, int>::type;
    I ia;
    I ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // Map the sign-magnitude encoding onto a monotonic integer line.
    const long long la = ia < 0 ? (long long)(std::numeric_limits<I>::min()) - ia : ia;
    const long long lb = ib < 0 ? (long long)(std::numeric_limits<I>::min()) - ib : ib;
    return la > lb ? la - lb : lb - la;
}

/// Expects got to equal want bit for bit (any NaN matches a NaN: its sign and payload are not
/// part of any result). On a GPU, where the compiler may fuse products into sums and the math
/// library rounds its own way, gpu_ulps units in the last place are allowed: of want itself, or of
/// scale when that is larger, for a value that cancels from terms of about that size (a fused
/// product moves such a value by the terms' last bits, not by its own).
template <typename T>
void expect_bits(T want, T got, int gpu_ulps, const std::string& what, T scale = 0)
{
    if (want != want) {
        EXPECT_NE(got, got) << what << ": want NaN got " << got;
    } else if (!zudediv::platform::is_cuda || gpu_ulps == 0 || got != got) {
        EXPECT_TRUE(same_bits(want, got)) << what << ": want " << want << " got " << got;
    } else if (std::fabs(scale) > std::fabs(want) && std::isfinite(scale) && std::isfinite(want)) {
        const T size = std::fabs(scale);
        const T ulp = std::nextafter(size, std::numeric_limits<T>::infinity()) - size;
        EXPECT_LE(std::fabs(double(want) - double(got)), double(gpu_ulps) * double(ulp))
            << what << ": want " << want << " got " << got << " (terms of size " << size << ")";
    } else {
        EXPECT_LE(ulp_distance(want, got), gpu_ulps) << what << ": want " << want << " got " << got;
    }
}

/// What an evaluator computes for one input, for expect_kernel_matches_host: up to N values of
/// each precision, in the order they are put, each with the size of the terms it cancels from
/// (0 where it does not cancel). A plain aggregate: start from results<N>{}.
template <int N>
struct results {
    double d[N];
    float f[N];
    double d_scale[N];
    float f_scale[N];
    int nd;
    int nf;

    __host__ __device__ void put(double v, double scale = 0)
    {
        if (nd < N) {
            d[nd] = v;
            d_scale[nd] = scale;
        }
        ++nd;
    }
    __host__ __device__ void put(float v, float scale = 0)
    {
        if (nf < N) {
            f[nf] = v;
            f_scale[nf] = scale;
        }
        ++nf;
    }
};

/// Evaluates f over inputs on the host and through a kernel and compares every value: bit for bit
/// on the CPU device, within gpu_ulps (of the value or of its scale) on a GPU. The scales are the
/// host's.
template <int N, typename In, typename F>
void expect_kernel_matches_host(F f, const std::vector<In>& inputs, int gpu_ulps)
{
    const std::vector<results<N>> host = on_host<results<N>>(f, inputs);
    const std::vector<results<N>> device = on_device<results<N>>(f, inputs);
    for (std::size_t s = 0; s < inputs.size(); ++s) {
        const results<N>& h = host[s];
        const results<N>& g = device[s];
        ASSERT_LE(h.nd, N) << "input " << s << ": more double values than the bundle holds";
        ASSERT_LE(h.nf, N) << "input " << s << ": more float values than the bundle holds";
        ASSERT_EQ(h.nd, g.nd) << "input " << s;
        ASSERT_EQ(h.nf, g.nf) << "input " << s;
        const std::string where = "input " + std::to_string(s);
        for (int k = 0; k < h.nd; ++k)
            expect_bits(h.d[k], g.d[k], gpu_ulps, where + " double " + std::to_string(k), h.d_scale[k]);
        for (int k = 0; k < h.nf; ++k)
            expect_bits(h.f[k], g.f[k], gpu_ulps, where + " float " + std::to_string(k), h.f_scale[k]);
    }
}

/// Captures what a self-check routine prints on standard output.
template <typename F>
std::string captured_stdout(F routine)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    routine();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace testkit
