// What every example kernel's program shares: whether a device answers (a CUDA build on a machine
// without a GPU has nothing to run, and says so with the skip code CTest knows), and a comparison
// with the host's result that prints the first difference.
#pragma once

#include <zudediv/launch.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace example {

/// Exit code of a program that had no device to run on.
constexpr int skipped = 77;

/// True when a device answers; otherwise says why on standard output.
inline bool device_present(const char* name)
{
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    if (status == cudaSuccess && count > 0) return true;
    std::printf("%s: no %s device answers (%s): skipped\n", name, zudediv::platform::backend_name,
                status != cudaSuccess ? cudaGetErrorString(status) : "no devices");
    return false;
}

/// Stops the program with a message when a runtime call failed.
inline void check(cudaError_t status, const char* what)
{
    if (status == cudaSuccess) return;
    std::printf("%s failed: %s\n", what, cudaGetErrorString(status));
    std::exit(1);
}

/// 0 when got equals want element for element; else prints the first difference and returns 1.
template <typename T>
int compare(const char* name, const std::vector<T>& got, const std::vector<T>& want)
{
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (got[k] != want[k]) {
            std::printf("%s: element %zu is %.17g, the host reference says %.17g\n", name, k, double(got[k]),
                        double(want[k]));
            return 1;
        }
    }
    return 0;
}

/// A device copy of host values, released at scope end.
template <typename T>
class device_vector {
public:
    explicit device_vector(const std::vector<T>& host) : n_(host.size())
    {
        check(cudaMalloc(&data_, n_ * sizeof(T)), "cudaMalloc");
        check(cudaMemcpy(data_, host.data(), n_ * sizeof(T), cudaMemcpyHostToDevice), "cudaMemcpy to the device");
    }
    ~device_vector() { cudaFree(data_); }
    device_vector(const device_vector&) = delete;
    device_vector& operator=(const device_vector&) = delete;
    T* get() const { return data_; }
    std::vector<T> host() const
    {
        std::vector<T> out(n_);
        check(cudaMemcpy(out.data(), data_, n_ * sizeof(T), cudaMemcpyDeviceToHost), "cudaMemcpy to the host");
        return out;
    }

private:
    T* data_ = nullptr;
    std::size_t n_;
};

}  // namespace example
