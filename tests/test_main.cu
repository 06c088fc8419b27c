// Test entry point shared by every suite. It exits with the skip code, which CTest reports as
// skipped rather than passed, where the suite can show nothing: a CUDA test binary on a machine
// without a usable GPU, or a binary whose every test that ran skipped itself (GTEST_SKIP).
#include "zudediv/platform.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace {

constexpr int skip_code = 77;

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    if (status != cudaSuccess || count == 0) {
        printf("no %s device answers (%s): skipping\n", zudediv::platform::backend_name,
               status != cudaSuccess ? cudaGetErrorString(status) : "no devices");
        return skip_code;
    }
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) {
        printf("every test that ran was skipped: reporting the suite as skipped\n");
        return skip_code;
    }
    return result;
}
