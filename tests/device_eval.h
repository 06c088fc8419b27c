// A small device-side harness shared by the suites: evaluates a functor over an input array inside
// a kernel, launched through zudediv::launch, so value code is checked on the device (the CPU
// device here, a GPU where one answers) with the very inputs used on the host.
#pragma once

#include "zudediv/launch.h"

#include <gtest/gtest.h>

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
/// part of any result). On a GPU, where the compiler may fuse products into
/// sums and the math library rounds its own way, gpu_ulps units in the last place are allowed.
template <typename T>
void expect_bits(T want, T got, int gpu_ulps, const std::string& what)
{
    if (want != want) {
        EXPECT_NE(got, got) << what << ": want NaN got " << got;
    } else if (!zudediv::platform::is_cuda || gpu_ulps == 0 || got != got) {
        EXPECT_TRUE(same_bits(want, got)) << what << ": want " << want << " got " << got;
    } else {
        EXPECT_LE(ulp_distance(want, got), gpu_ulps) << what << ": want " << want << " got " << got;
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
