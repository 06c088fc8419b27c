// Test entry point shared by every suite. A CUDA test binary on a machine without a usable GPU
// exits with the skip code, so CTest shows it as skipped rather than passed.
#include "zudediv/platform.h"

#include <gtest/gtest.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    if (status != cudaSuccess || count == 0) {
        printf("no %s device answers (%s): skipping\n", zudediv::platform::backend_name,
               status != cudaSuccess ? cudaGetErrorString(status) : "no devices");
        return 77;
    }
    return RUN_ALL_TESTS();
}
