// Prints what the device says about itself and checks that its attributes and its properties agree.
#include "check_cuda.h"

#include <cstdio>

int main()
{
    if (!have_device()) return 77;
    int runtime = 0, driver = 0;
    CHECK_CUDA(cudaRuntimeGetVersion(&runtime));
    CHECK_CUDA(cudaDriverGetVersion(&driver));
    std::printf("CUDA runtime %d.%d, driver %d.%d (headers: %d)\n", runtime / 1000, runtime % 1000 / 10,
                driver / 1000, driver % 1000 / 10, CUDART_VERSION);

    int device = 0;
    CHECK_CUDA(cudaGetDevice(&device));
    cudaDeviceProp prop;
    CHECK_CUDA(cudaGetDeviceProperties(&prop, device));
    std::printf("device %d: %s, compute capability %d.%d, %d multiprocessors, %zu MiB\n", device, prop.name,
                prop.major, prop.minor, prop.multiProcessorCount, prop.totalGlobalMem >> 20);

    struct {
        cudaDeviceAttr attr;
        int expected;
        const char* name;
    } const checks[] = {
        {cudaDevAttrMultiProcessorCount, prop.multiProcessorCount, "multiprocessors"},
        {cudaDevAttrComputeCapabilityMajor, prop.major, "major"},
        {cudaDevAttrComputeCapabilityMinor, prop.minor, "minor"},
        {cudaDevAttrMaxThreadsPerBlock, prop.maxThreadsPerBlock, "threads per block"},
        {cudaDevAttrMaxBlockDimX, prop.maxThreadsDim[0], "block x"},
        {cudaDevAttrMaxGridDimX, prop.maxGridSize[0], "grid x"},
        {cudaDevAttrWarpSize, prop.warpSize, "warp size"},
        {cudaDevAttrMaxSharedMemoryPerBlock, static_cast<int>(prop.sharedMemPerBlock), "shared per block"},
        {cudaDevAttrMaxSharedMemoryPerBlockOptin, static_cast<int>(prop.sharedMemPerBlockOptin), "opt-in shared"},
        {cudaDevAttrMaxThreadsPerMultiProcessor, prop.maxThreadsPerMultiProcessor, "threads per SM"},
        {cudaDevAttrManagedMemory, prop.managedMemory, "managed memory"},
        {cudaDevAttrCanMapHostMemory, prop.canMapHostMemory, "mapped host memory"},
        {cudaDevAttrCooperativeLaunch, prop.cooperativeLaunch, "cooperative launch"},
        {cudaDevAttrUnifiedAddressing, prop.unifiedAddressing, "unified addressing"},
    };
    int mismatches = 0;
    for (const auto& c : checks) {
        int value = -1;
        CHECK_CUDA(cudaDeviceGetAttribute(&value, c.attr, device));
        if (value != c.expected) {
            std::printf("mismatch: %s is %d as an attribute, %d as a property\n", c.name, value, c.expected);
            ++mismatches;
        }
    }
    int clock_khz = 0;
    CHECK_CUDA(cudaDeviceGetAttribute(&clock_khz, cudaDevAttrClockRate, device));
    std::printf("clock %d MHz\n", clock_khz / 1000);

    // A failing call is named, and the error is the calling thread's until read.
    int bogus = 0;
    const cudaError_t error = cudaDeviceGetAttribute(&bogus, cudaDevAttrWarpSize, -1);
    std::printf("an invalid device: %s\n", cudaGetErrorName(error));
    if (error != cudaErrorInvalidDevice || cudaGetLastError() != cudaErrorInvalidDevice ||
        cudaGetLastError() != cudaSuccess) {
        ++mismatches;
    }
    std::printf("%s\n", mismatches == 0 ? "PASSED" : "FAILED");
    return mismatches == 0 ? 0 : 1;
}
