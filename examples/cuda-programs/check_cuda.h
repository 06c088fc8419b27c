// The error check every program here uses, as CUDA programs commonly write it: the failing call,
// the error's name and description, then exit. Exit code 77 means no device answered (CTest: skipped).
#pragma once

#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>

#define CHECK_CUDA(call)                                                                                 \
    do {                                                                                                 \
        const cudaError_t check_cuda_error_ = (call);                                                    \
        if (check_cuda_error_ != cudaSuccess) {                                                          \
            std::fprintf(stderr, "%s:%d: %s failed: %s (%s)\n", __FILE__, __LINE__, #call,               \
                         cudaGetErrorName(check_cuda_error_), cudaGetErrorString(check_cuda_error_));    \
            std::exit(1);                                                                                \
        }                                                                                                \
    } while (0)

// Returns 77 from main where no device answers, as the test driver expects for "skipped".
inline bool have_device()
{
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) {
        std::printf("no CUDA device: skipping\n");
        return false;
    }
    return true;
}
