// A typed device copy of host values for the suites that launch their own kernels: allocated and
// filled on construction, read back with values(), released at scope end.
#pragma once

#include "zudediv/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace testkit {

template <typename T>
class device_array {
public:
    explicit device_array(const std::vector<T>& values) : n_(values.size())
    {
        EXPECT_EQ(cudaMalloc(&ptr_, bytes()), cudaSuccess);
        if (n_ != 0) {
            EXPECT_EQ(cudaMemcpy(ptr_, values.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
        }
    }
    explicit device_array(std::size_t n, T fill = T()) : device_array(std::vector<T>(n, fill)) {}
    ~device_array() { cudaFree(ptr_); }
    device_array(const device_array&) = delete;
    device_array& operator=(const device_array&) = delete;

    T* get() const { return ptr_; }
    std::size_t size() const { return n_; }
    std::size_t bytes() const { return n_ * sizeof(T); }

    std::vector<T> values() const
    {
        std::vector<T> out(n_);
        if (n_ != 0) {
            EXPECT_EQ(cudaMemcpy(out.data(), ptr_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
        }
        return out;
    }

private:
    T* ptr_ = nullptr;
    std::size_t n_;
};

}  // namespace testkit
