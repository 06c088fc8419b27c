// The CUDA error trap: reports the calling thread's pending error once, after the caller's text.
#include "device_eval.h"
#include "zudediv/didad_cudafunctions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A copy from an address that is no device allocation fails and leaves the device usable.
cudaError_t provoke_invalid_copy()
{
    int host = 0;
    return cudaMemcpy(&host, reinterpret_cast<void*>(0x1000), sizeof host, cudaMemcpyDeviceToHost);
}

TEST(ErrorTrap, ReportsThePendingErrorOnceAfterTheMessage)
{
    int result = -1;
    EXPECT_EQ(testkit::captured_stdout([&] { result = zudediv::cuda_errortrap("quiet"); }), "");
    EXPECT_EQ(result, 0);

    const cudaError_t error = provoke_invalid_copy();
    ASSERT_NE(error, cudaSuccess);
    EXPECT_EQ(testkit::captured_stdout([&] { result = zudediv::cuda_errortrap("dbg1"); }),
              std::string("dbg1 :") + cudaGetErrorString(error) + "\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testkit::captured_stdout([&] { result = zudediv::cuda_errortrap("dbg1"); }), "");
    EXPECT_EQ(result, 0) << "the first call cleared the error";

    for (const char* message : {"", static_cast<const char*>(nullptr)}) {
        ASSERT_NE(provoke_invalid_copy(), cudaSuccess);
        EXPECT_EQ(testkit::captured_stdout([&] { result = zudediv::cuda_errortrap(message); }),
                  std::string(" :") + cudaGetErrorString(error) + "\n");
        EXPECT_EQ(result, 1);
    }
}

}  // namespace
