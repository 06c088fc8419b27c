// The runtime calls ordinary CUDA programs make beyond the library's own: error names, device
// attributes and flags, reset, page-locked, registered, managed and pitched memory, pointer
// attributes, symbol copies, kernel attributes, the occupancy calculator, launches from argument
// arrays, cooperative launches and host functions on streams.
#include <cuda_runtime.h>
#include <cuda_profiler_api.h>

#include "zudediv/cpudevice/controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A translated source sees what nvcc gives a .cu in its host pass, from the CPU device's headers.
#if !defined(__CUDACC__) || !defined(__NVCC__) || defined(__CUDA_ARCH__) || __CUDACC_VER_MAJOR__ != 13
#error "a translated source gets __CUDACC__ and nvcc's version, never __CUDA_ARCH__"
#endif
#if !defined(ZUDEDIV_CPUDEVICE_RUNTIME_H) || CUDART_VERSION != 13000
#error "cuda_runtime.h must be the CPU device's"
#endif

namespace {

namespace cpu = zudediv::cpudevice;

// Sets the worker count (the multiprocessor count) for one test, and restores the default.
struct workers_scope {
    explicit workers_scope(unsigned n) { cpu::set_worker_count(n); }
    ~workers_scope() { cpu::set_worker_count(0); }
    workers_scope(const workers_scope&) = delete;
    workers_scope& operator=(const workers_scope&) = delete;
};

__constant__ float coefficients[8];
__device__ int device_counter;
__device__ __managed__ int managed_total;

__global__ void scale_by_coefficient(float* data, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) data[i] *= coefficients[i % 8];
}

__global__ void add_to_managed(const int* values, int n)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) atomicAdd(&managed_total, values[i]);
}

__global__ void fill_with(int* out, int value, unsigned char offset)
{
    out[blockIdx.x * blockDim.x + threadIdx.x] = value + offset;
}

__global__ void touch_shared(int* out)
{
    ZUDEDIV_DYNAMIC_SHARED(unsigned char, bytes);
    bytes[60 * 1024 - 1] = 7;
    *out = bytes[60 * 1024 - 1];
}

// Each block writes its index, meets the others, then checks that it sees every block's index,
// rounds times over; bad counts the mismatches.
__global__ void meet_every_round(int* slots, int rounds, int* bad)
{
    const unsigned blocks = gridDim.x;
    for (int r = 0; r < rounds; ++r) {
        if (threadIdx.x == 0) slots[blockIdx.x] = int(blockIdx.x) + r * 1000;
        cpu::grid_sync();
        if (threadIdx.x == 0) {
            for (unsigned b = 0; b < blocks; ++b) {
                if (slots[b] != int(b) + r * 1000) atomicAdd(bad, 1);
            }
        }
        cpu::grid_sync();
    }
}

// Block 0 leaves before the others meet.
__global__ void leave_before_meeting(int* out)
{
    if (blockIdx.x == 0) return;
    cpu::grid_sync();
    *out = 1;
}

__global__ void plain_kernel(int* out) { *out = 1; }

TEST(CudaRuntimeErrors, EveryCodeHasItsNameAndADescription)
{
    const struct {
        cudaError_t code;
        const char* name;
    } cases[] = {
        {cudaSuccess, "cudaSuccess"},
        {cudaErrorInvalidValue, "cudaErrorInvalidValue"},
        {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation"},
        {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration"},
        {cudaErrorInvalidDevice, "cudaErrorInvalidDevice"},
        {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer"},
        {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection"},
        {cudaErrorNoDevice, "cudaErrorNoDevice"},
        {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver"},
        {cudaErrorLaunchFailure, "cudaErrorLaunchFailure"},
        {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction"},
        {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle"},
        {cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit"},
        {cudaErrorNotSupported, "cudaErrorNotSupported"},
        {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol"},
        {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue"},
        {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered"},
        {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered"},
        {cudaErrorCooperativeLaunchTooLarge, "cudaErrorCooperativeLaunchTooLarge"},
        {cudaErrorAssert, "cudaErrorAssert"},
        {cudaErrorNotReady, "cudaErrorNotReady"},
        {cudaErrorUnknown, "cudaErrorUnknown"},
    };
    std::vector<std::string> descriptions;
    for (const auto& c : cases) {
        EXPECT_STREQ(cudaGetErrorName(c.code), c.name);
        const std::string description = cudaGetErrorString(c.code);
        EXPECT_NE(description, "unrecognised error code") << c.name;
        for (const std::string& d : descriptions) EXPECT_NE(d, description) << c.name;
        descriptions.push_back(description);
    }
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(9999)), "cudaErrorUnknown");
    EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(9999)), "unrecognised error code");
}

TEST(CudaRuntimeDevice, AttributesAgreeWithTheProperties)
{
    workers_scope workers(3);
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    const struct {
        cudaDeviceAttr attr;
        long long expected;
    } cases[] = {
        {cudaDevAttrMaxThreadsPerBlock, p.maxThreadsPerBlock},
        {cudaDevAttrMaxBlockDimX, p.maxThreadsDim[0]},
        {cudaDevAttrMaxBlockDimY, p.maxThreadsDim[1]},
        {cudaDevAttrMaxBlockDimZ, p.maxThreadsDim[2]},
        {cudaDevAttrMaxGridDimX, p.maxGridSize[0]},
        {cudaDevAttrMaxGridDimY, p.maxGridSize[1]},
        {cudaDevAttrMaxGridDimZ, p.maxGridSize[2]},
        {cudaDevAttrMaxSharedMemoryPerBlock, (long long)p.sharedMemPerBlock},
        {cudaDevAttrMaxSharedMemoryPerBlockOptin, (long long)p.sharedMemPerBlockOptin},
        {cudaDevAttrMaxSharedMemoryPerMultiprocessor, (long long)p.sharedMemPerMultiprocessor},
        {cudaDevAttrTotalConstantMemory, (long long)p.totalConstMem},
        {cudaDevAttrWarpSize, p.warpSize},
        {cudaDevAttrMaxPitch, (long long)p.memPitch},
        {cudaDevAttrMaxRegistersPerBlock, p.regsPerBlock},
        {cudaDevAttrMaxRegistersPerMultiprocessor, p.regsPerMultiprocessor},
        {cudaDevAttrMultiProcessorCount, 3},
        {cudaDevAttrMaxThreadsPerMultiProcessor, p.maxThreadsPerMultiProcessor},
        {cudaDevAttrMaxBlocksPerMultiprocessor, p.maxBlocksPerMultiProcessor},
        {cudaDevAttrComputeCapabilityMajor, 7},
        {cudaDevAttrComputeCapabilityMinor, 5},
        {cudaDevAttrIntegrated, p.integrated},
        {cudaDevAttrCanMapHostMemory, 1},
        {cudaDevAttrManagedMemory, 1},
        {cudaDevAttrConcurrentManagedAccess, p.concurrentManagedAccess},
        {cudaDevAttrUnifiedAddressing, p.unifiedAddressing},
        {cudaDevAttrCooperativeLaunch, 1},
        {cudaDevAttrConcurrentKernels, p.concurrentKernels},
        {cudaDevAttrAsyncEngineCount, p.asyncEngineCount},
        {cudaDevAttrGpuOverlap, 0},
        {cudaDevAttrTexturePitchAlignment, (long long)p.texturePitchAlignment},
        {cudaDevAttrPciDeviceId, p.pciDeviceID},
        {cudaDevAttrClockRate, 1000000},
    };
    for (const auto& c : cases) {
        int value = -1;
        EXPECT_EQ(cudaDeviceGetAttribute(&value, c.attr, 0), cudaSuccess) << c.attr;
        EXPECT_EQ(value, c.expected) << "attribute " << c.attr;
    }
    int value = 42;
    EXPECT_EQ(cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(4242), 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrWarpSize, 0), cudaErrorInvalidValue);
    EXPECT_EQ(value, 42);  // failures leave the output alone
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST(CudaRuntimeDevice, FlagsAreCheckedKeptAndClearedByReset)
{
    const struct {
        unsigned flags;
        cudaError_t error;
    } cases[] = {
        {cudaDeviceScheduleAuto, cudaSuccess},
        {cudaDeviceScheduleSpin | cudaDeviceMapHost, cudaSuccess},
        {cudaDeviceScheduleBlockingSync | cudaDeviceLmemResizeToMax, cudaSuccess},
        {cudaDeviceScheduleSpin | cudaDeviceScheduleYield, cudaErrorInvalidValue},  // two choices
        {0x100, cudaErrorInvalidValue},
    };
    for (const auto& c : cases) {
        unsigned before = 0;
        ASSERT_EQ(cudaGetDeviceFlags(&before), cudaSuccess);
        EXPECT_EQ(cudaSetDeviceFlags(c.flags), c.error) << c.flags;
        unsigned after = 0;
        ASSERT_EQ(cudaGetDeviceFlags(&after), cudaSuccess);
        EXPECT_EQ(after, c.error == cudaSuccess ? c.flags | cudaDeviceMapHost : before) << c.flags;
    }
    ASSERT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleYield), cudaSuccess);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    unsigned flags = 0;
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(flags, cudaDeviceMapHost);
    EXPECT_EQ(cudaGetDeviceFlags(nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimeDevice, VersionsAndProfilerBrackets)
{
    int runtime = 0, driver = 0;
    EXPECT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);
    EXPECT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
    EXPECT_EQ(runtime, CUDART_VERSION);
    EXPECT_EQ(driver, runtime);
    EXPECT_EQ(cudaRuntimeGetVersion(nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDriverGetVersion(nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaProfilerStart(), cudaSuccess);
    EXPECT_EQ(cudaProfilerStop(), cudaSuccess);
    cudaGetLastError();
}

TEST(CudaRuntimeDevice, ResetReleasesMemoryStreamsAndEvents)
{
    const std::size_t before = cpu::live_allocations();
    void* plain = nullptr;
    void* managed = nullptr;
    ASSERT_EQ(cudaMalloc(&plain, 1000), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, 1000), cudaSuccess);
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cpu::live_allocations(), 0u);
    EXPECT_EQ(cpu::live_bytes(), 0u);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventQuery(event), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaFree(plain), cudaErrorInvalidDevicePointer);  // gone with the reset
    cudaGetLastError();
    (void)before;
    // The device works afresh.
    void* again = nullptr;
    EXPECT_EQ(cudaMalloc(&again, 64), cudaSuccess);
    EXPECT_EQ(cudaFree(again), cudaSuccess);
}

TEST(CudaRuntimeHostMemory, AllocationFlagsAndDeviceViews)
{
    const struct {
        unsigned flags;
        cudaError_t error;
    } cases[] = {
        {cudaHostAllocDefault, cudaSuccess},
        {cudaHostAllocMapped, cudaSuccess},
        {cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined, cudaSuccess},
        {0x10, cudaErrorInvalidValue},
    };
    for (const auto& c : cases) {
        int* host = reinterpret_cast<int*>(std::uintptr_t(1));
        EXPECT_EQ(cudaHostAlloc(&host, 64 * sizeof(int), c.flags), c.error) << c.flags;
        if (c.error != cudaSuccess) {
            EXPECT_EQ(cudaGetLastError(), c.error);
            continue;
        }
        int* device = nullptr;
        EXPECT_EQ(cudaHostGetDevicePointer(&device, host + 10, 0), cudaSuccess);
        EXPECT_EQ(device, host + 10);
        unsigned flags = 99;
        EXPECT_EQ(cudaHostGetFlags(&flags, host), cudaSuccess);
        EXPECT_EQ(flags, c.flags);
        // Kernels write through the device view; the host reads its own pointer.
        zudediv::launch(fill_with, 2, 32, device - 10, 5, static_cast<unsigned char>(1));
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        EXPECT_EQ(host[63], 6);
        EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
        EXPECT_EQ(cudaHostGetDevicePointer(&device, host, 0), cudaErrorInvalidValue);  // freed
        cudaGetLastError();
    }
    int on_stack = 0;
    void* device = nullptr;
    EXPECT_EQ(cudaHostGetDevicePointer(&device, &on_stack, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(&on_stack), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimeHostMemory, RegistrationsCannotOverlapAndEndOnlyAtTheirStart)
{
    std::vector<char> buffer(8192);
    char* p = buffer.data();
    const struct {
        std::size_t offset, bytes;
        unsigned flags;
        cudaError_t error;
    } cases[] = {
        {1024, 2048, cudaHostRegisterDefault, cudaSuccess},
        {0, 1025, cudaHostRegisterMapped, cudaErrorHostMemoryAlreadyRegistered},  // reaches into it
        {3071, 10, cudaHostRegisterDefault, cudaErrorHostMemoryAlreadyRegistered},
        {0, 1024, cudaHostRegisterPortable, cudaSuccess},  // just before: no overlap
        {3072, 100, cudaHostRegisterReadOnly, cudaSuccess},
        {4096, 0, cudaHostRegisterDefault, cudaErrorInvalidValue},
        {4096, 10, 0x40, cudaErrorInvalidValue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cudaHostRegister(p + c.offset, c.bytes, c.flags), c.error) << c.offset << "+" << c.bytes;
    }
    EXPECT_EQ(cudaHostRegister(nullptr, 10, 0), cudaErrorInvalidValue);
    void* device = nullptr;
    EXPECT_EQ(cudaHostGetDevicePointer(&device, p + 2000, 0), cudaSuccess);
    EXPECT_EQ(device, p + 2000);
    EXPECT_EQ(cudaHostGetDevicePointer(&device, p + 2000, 1), cudaErrorInvalidValue);  // flags must be 0
    EXPECT_EQ(cudaFreeHost(p + 1024), cudaErrorInvalidValue);                          // registered, not allocated
    EXPECT_EQ(cudaHostUnregister(p + 1025), cudaErrorHostMemoryNotRegistered);
    EXPECT_EQ(cudaHostUnregister(nullptr), cudaErrorHostMemoryNotRegistered);
    for (std::size_t start : {1024, 0, 3072}) EXPECT_EQ(cudaHostUnregister(p + start), cudaSuccess) << start;
    EXPECT_EQ(cudaHostUnregister(p + 1024), cudaErrorHostMemoryNotRegistered);  // once only
    EXPECT_EQ(cudaHostGetDevicePointer(&device, p + 2000, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaHostRegister(p, 8192, 0), cudaSuccess);  // a retry after the ends
    EXPECT_EQ(cudaHostUnregister(p), cudaSuccess);
    cudaGetLastError();
}

TEST(CudaRuntimeManagedMemory, KernelsAndHostShareItAndItCountsAsDeviceMemory)
{
    const std::size_t live = cpu::live_allocations();
    int* values = nullptr;
    ASSERT_EQ(cudaMallocManaged(&values, 100 * sizeof(int)), cudaSuccess);
    EXPECT_EQ(cpu::live_allocations(), live + 1);
    for (int i = 0; i < 100; ++i) values[i] = i;
    managed_total = 5;
    zudediv::launch(add_to_managed, 4, 32, values, 100);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(managed_total, 5 + 4950);
    int copy[100] = {};
    EXPECT_EQ(cudaMemcpy(copy, values, sizeof copy, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(copy[99], 99);
    EXPECT_EQ(cudaFree(values), cudaSuccess);
    EXPECT_EQ(cpu::live_allocations(), live);
    // A __managed__ variable is managed memory too, by its address.
    int total = 0;
    EXPECT_EQ(cudaMemcpy(&total, &managed_total, sizeof total, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(total, 5 + 4950);
    EXPECT_EQ(cudaMemset(&managed_total, 0, sizeof managed_total + 64), cudaErrorInvalidValue);  // past it
    cudaPointerAttributes a{};
    ASSERT_EQ(cudaPointerGetAttributes(&a, &managed_total), cudaSuccess);
    EXPECT_EQ(a.type, cudaMemoryTypeManaged);
    EXPECT_EQ(a.hostPointer, &managed_total);
    EXPECT_EQ(cudaFree(&managed_total), cudaErrorInvalidDevicePointer);
    EXPECT_EQ(cudaMallocManaged(&values, 16, cudaMemAttachSingle), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMallocManaged(&values, 16, 0), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimePointers, AttributesTellEachKindOfMemory)
{
    char* device = nullptr;
    char* managed = nullptr;
    char* pinned = nullptr;
    std::vector<char> registered(256);
    char on_stack[16] = {};
    ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, 256), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 256), cudaSuccess);
    ASSERT_EQ(cudaHostRegister(registered.data(), 256, 0), cudaSuccess);
    void* symbol = nullptr;
    ASSERT_EQ(cudaGetSymbolAddress(&symbol, device_counter), cudaSuccess);
    const struct {
        const void* p;
        cudaMemoryType type;
        int device;
        const void* device_pointer;
        const void* host_pointer;
    } cases[] = {
        {device + 17, cudaMemoryTypeDevice, 0, device + 17, nullptr},
        {managed + 255, cudaMemoryTypeManaged, 0, managed + 255, managed + 255},
        {pinned + 3, cudaMemoryTypeHost, 0, pinned + 3, pinned + 3},
        {registered.data() + 100, cudaMemoryTypeHost, 0, registered.data() + 100, registered.data() + 100},
        {symbol, cudaMemoryTypeDevice, 0, symbol, nullptr},
        {on_stack, cudaMemoryTypeUnregistered, -2, nullptr, on_stack},
        {nullptr, cudaMemoryTypeUnregistered, -2, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        cudaPointerAttributes a{};
        EXPECT_EQ(cudaPointerGetAttributes(&a, c.p), cudaSuccess);
        EXPECT_EQ(a.type, c.type) << c.p;
        EXPECT_EQ(a.device, c.device) << c.p;
        EXPECT_EQ(a.devicePointer, c.device_pointer) << c.p;
        EXPECT_EQ(a.hostPointer, c.host_pointer) << c.p;
    }
    EXPECT_EQ(cudaPointerGetAttributes(nullptr, device), cudaErrorInvalidValue);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    EXPECT_EQ(cudaHostUnregister(registered.data()), cudaSuccess);
}

TEST(CudaRuntimePitched, RowsAreAlignedAndTwoDimensionalCopiesStayInside)
{
    const struct {
        std::size_t width, height, pitch;
    } sizes[] = {{1, 3, 512}, {512, 2, 512}, {513, 4, 1024}, {100, 0, 512}};
    for (const auto& s : sizes) {
        void* p = nullptr;
        std::size_t pitch = 0;
        ASSERT_EQ(cudaMallocPitch(&p, &pitch, s.width, s.height), cudaSuccess);
        EXPECT_EQ(pitch, s.pitch) << s.width;
        EXPECT_EQ(p == nullptr, s.height == 0);
        EXPECT_EQ(cudaFree(p), cudaSuccess);
    }
    std::size_t pitch = 0;
    void* none = nullptr;
    EXPECT_EQ(cudaMallocPitch(&none, &pitch, SIZE_MAX - 10, 2), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMallocPitch(&none, nullptr, 10, 2), cudaErrorInvalidValue);
    cudaGetLastError();

    // A 5 x 3 block of ints out of a host image with rows of 8, through a pitched device copy and back.
    constexpr int rows = 3, cols = 5, host_cols = 8;
    int image[rows][host_cols];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < host_cols; ++c) image[r][c] = 100 * r + c;
    }
    int* device = nullptr;
    ASSERT_EQ(cudaMallocPitch(&device, &pitch, cols * sizeof(int), rows), cudaSuccess);
    ASSERT_EQ(cudaMemset2D(device, pitch, 0xFF, cols * sizeof(int), rows), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(device, pitch, image, sizeof image[0], cols * sizeof(int), rows, cudaMemcpyHostToDevice),
              cudaSuccess);
    int back[rows][cols] = {};
    ASSERT_EQ(cudaMemcpy2DAsync(back, sizeof back[0], device, pitch, cols * sizeof(int), rows, cudaMemcpyDefault),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) EXPECT_EQ(back[r][c], 100 * r + c);
    }

    int untouched[4][cols] = {};
    const struct {
        std::size_t dpitch, spitch, width, height;
        cudaError_t error;
    } refusals[] = {
        {sizeof back[0], pitch, sizeof back[0] + 1, 1, cudaErrorInvalidPitchValue},  // wider than a pitch
        {sizeof back[0], pitch, 4, 4, cudaErrorInvalidValue},                        // a row past the allocation
        {sizeof back[0], std::size_t(1) << 40, 4, 2, cudaErrorInvalidPitchValue},    // above memPitch
        {sizeof back[0], pitch, 4, 0, cudaSuccess},                                  // nothing to copy
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(cudaMemcpy2D(untouched, r.dpitch, device, r.spitch, r.width, r.height, cudaMemcpyDeviceToHost),
                  r.error)
            << r.width << " x " << r.height;
        EXPECT_EQ(untouched[0][0], 0);  // a refused copy copies nothing
    }
    EXPECT_EQ(cudaMemcpy2DAsync(back, sizeof back[0], device, pitch, 4, 1, cudaMemcpyDeviceToHost,
                                reinterpret_cast<cudaStream_t>(&untouched)),
              cudaErrorInvalidResourceHandle);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(device), cudaSuccess);
}

TEST(CudaRuntimeMemory, InfoFollowsAllocationsAndAsyncAllocationChecksTheStream)
{
    std::size_t free_before = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_before, &total), cudaSuccess);
    EXPECT_EQ(total, cpu::capacity());
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    void* p = nullptr;
    ASSERT_EQ(cudaMallocAsync(&p, 1 << 20, stream), cudaSuccess);
    std::size_t free_after = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_after, &total), cudaSuccess);
    EXPECT_EQ(free_before - free_after, std::size_t(1) << 20);
    EXPECT_EQ(cudaFreeAsync(p, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaMallocAsync(&p, 16, stream), cudaErrorInvalidResourceHandle);  // destroyed
    EXPECT_EQ(cudaFreeAsync(nullptr, stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimeSymbols, CopiesStayInsideTheVariableAndItsAddressIsDeviceMemory)
{
    const float ones[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(cudaMemcpyToSymbol(coefficients, ones, sizeof ones), cudaSuccess);
    const float half = 0.5f;
    ASSERT_EQ(cudaMemcpyToSymbol(coefficients, &half, sizeof half, 7 * sizeof(float)), cudaSuccess);
    float* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, 16 * sizeof(float)), cudaSuccess);
    std::vector<float> host(16, 2.0f);
    ASSERT_EQ(cudaMemcpy(data, host.data(), 16 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    zudediv::launch(scale_by_coefficient, 1, 16, data, 16);
    ASSERT_EQ(cudaMemcpy(host.data(), data, 16 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[6], 14.0f);
    EXPECT_EQ(host[15], 1.0f);
    float back[2] = {};
    EXPECT_EQ(cudaMemcpyFromSymbol(back, coefficients, sizeof back, 6 * sizeof(float)), cudaSuccess);
    EXPECT_EQ(back[0], 7.0f);
    EXPECT_EQ(back[1], 0.5f);

    const struct {
        std::size_t n, offset;
        cudaMemcpyKind kind;
        cudaError_t error;
    } cases[] = {
        {sizeof ones + 1, 0, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {4, sizeof ones - 3, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {4, SIZE_MAX, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {4, 0, cudaMemcpyDeviceToHost, cudaErrorInvalidMemcpyDirection},
        {4, 0, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},  // the source is no device memory
        {0, sizeof ones, cudaMemcpyHostToDevice, cudaSuccess},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cudaMemcpyToSymbol(coefficients, ones, c.n, c.offset, c.kind), c.error) << c.n << "@" << c.offset;
    }
    EXPECT_EQ(cudaMemcpyFromSymbol(back, coefficients, 4, 0, cudaMemcpyHostToDevice), cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemcpyToSymbol(coefficients, data, 8, 0, cudaMemcpyDeviceToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpyToSymbolAsync(coefficients, ones, 8, 0, cudaMemcpyHostToDevice,
                                      reinterpret_cast<cudaStream_t>(&back)),
              cudaErrorInvalidResourceHandle);
    cudaGetLastError();

    std::size_t size = 0;
    EXPECT_EQ(cudaGetSymbolSize(&size, coefficients), cudaSuccess);
    EXPECT_EQ(size, sizeof(float) * 8);
    const std::size_t live = cpu::live_allocations();
    void* counter = nullptr;
    ASSERT_EQ(cudaGetSymbolAddress(&counter, device_counter), cudaSuccess);
    EXPECT_EQ(counter, &device_counter);
    EXPECT_EQ(cpu::live_allocations(), live);  // known, but no allocation
    EXPECT_EQ(cudaMemset(counter, 0x01, sizeof(int)), cudaSuccess);
    EXPECT_EQ(device_counter, 0x01010101);
    EXPECT_EQ(cudaMemset(counter, 0, sizeof(int) + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(counter), cudaErrorInvalidDevicePointer);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaMemset(counter, 0, sizeof(int)), cudaSuccess);  // variables outlive a reset
    EXPECT_EQ(cudaGetSymbolAddress(nullptr, device_counter), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetSymbolSize(nullptr, device_counter), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimeKernels, LaunchesFromArgumentArrays)
{
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 64 * sizeof(int)), cudaSuccess);
    int value = 40;
    unsigned char offset = 2;
    void* args[] = {&out, &value, &offset};
    ASSERT_EQ(cudaLaunchKernel(fill_with, dim3(2), dim3(32), args), cudaSuccess);
    int host[64] = {};
    ASSERT_EQ(cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[0], 42);
    EXPECT_EQ(host[63], 42);
    // The untyped form launches a kernel a typed call named before.
    value = 7;
    ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(fill_with), dim3(1), dim3(64), args), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(host, out, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host[63], 9);

    const struct {
        const void* kernel;
        dim3 block;
        void** args;
        cudaError_t error;
    } refusals[] = {
        {reinterpret_cast<const void*>(plain_kernel), dim3(1), args, cudaErrorInvalidDeviceFunction},  // never named
        {nullptr, dim3(1), args, cudaErrorInvalidDeviceFunction},
        {reinterpret_cast<const void*>(fill_with), dim3(1025), args, cudaErrorInvalidConfiguration},
        {reinterpret_cast<const void*>(fill_with), dim3(1), nullptr, cudaErrorInvalidValue},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(cudaLaunchKernel(r.kernel, dim3(1), r.block, r.args), r.error);
        EXPECT_EQ(cudaGetLastError(), r.error);
    }
    void (*no_kernel)(int*, int, unsigned char) = nullptr;  // typed, but null: refused, never called
    EXPECT_EQ(cudaLaunchKernel(no_kernel, dim3(1), dim3(1), args), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaLaunchCooperativeKernel(no_kernel, dim3(1), dim3(1), args), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaLaunchKernel(fill_with, dim3(1), dim3(1), args, 0, reinterpret_cast<cudaStream_t>(&value)),
              cudaErrorInvalidResourceHandle);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(out), cudaSuccess);
}

TEST(CudaRuntimeKernels, DynamicSharedMemoryBeyondTheDefaultNeedsTheOptIn)
{
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, sizeof(int)), cudaSuccess);
    cudaFuncAttributes a{};
    ASSERT_EQ(cudaFuncGetAttributes(&a, touch_shared), cudaSuccess);
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024);
    EXPECT_EQ(a.maxThreadsPerBlock, 1024);
    zudediv::launch(touch_shared, 1, 1, zudediv::launch_options{60 * 1024, nullptr}, out);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);

    const struct {
        cudaFuncAttribute attribute;
        int value;
        cudaError_t error;
    } cases[] = {
        {cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024 + 1, cudaErrorInvalidValue},
        {cudaFuncAttributeMaxDynamicSharedMemorySize, -1, cudaErrorInvalidValue},
        {cudaFuncAttributePreferredSharedMemoryCarveout, 101, cudaErrorInvalidValue},
        {cudaFuncAttributePreferredSharedMemoryCarveout, 50, cudaSuccess},
        {static_cast<cudaFuncAttribute>(77), 0, cudaErrorInvalidValue},
        {cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024, cudaSuccess},
    };
    for (const auto& c : cases) EXPECT_EQ(cudaFuncSetAttribute(touch_shared, c.attribute, c.value), c.error);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
    ASSERT_EQ(cudaFuncGetAttributes(&a, touch_shared), cudaSuccess);
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, 64 * 1024);
    EXPECT_EQ(a.preferredShmemCarveout, 50);
    zudediv::launch(touch_shared, 1, 1, zudediv::launch_options{60 * 1024, nullptr}, out);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    int host = 0;
    ASSERT_EQ(cudaMemcpy(&host, out, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host, 7);

    EXPECT_EQ(cudaFuncSetCacheConfig(touch_shared, cudaFuncCachePreferShared), cudaSuccess);
    EXPECT_EQ(cudaFuncSetCacheConfig(touch_shared, static_cast<cudaFuncCache>(9)), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFuncGetAttributes(&a, static_cast<const void*>(nullptr)), cudaErrorInvalidDeviceFunction);
    EXPECT_EQ(cudaFuncGetAttributes(nullptr, touch_shared), cudaErrorInvalidValue);
    // A reset forgets the opt-in.
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaFuncGetAttributes(&a, touch_shared), cudaSuccess);
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 * 1024);
    cudaGetLastError();
}

TEST(CudaRuntimeOccupancy, BlocksThatFitAndTheBestBlockSize)
{
    workers_scope workers(5);
    const struct {
        int block_size;
        std::size_t shared;
        int blocks;
    } cases[] = {
        {1, 0, 1}, {1024, 0, 1}, {1025, 0, 0}, {256, 48 * 1024, 1}, {256, 48 * 1024 + 1, 0},
    };
    for (const auto& c : cases) {
        int blocks = -1;
        EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, plain_kernel, c.block_size, c.shared),
                  cudaSuccess);
        EXPECT_EQ(blocks, c.blocks) << c.block_size << " threads, " << c.shared << " bytes";
    }
    int blocks = -1;
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, plain_kernel, 0, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&blocks, plain_kernel, 32, 0, 4),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, static_cast<const void*>(nullptr), 32, 0),
              cudaErrorInvalidDeviceFunction);

    const struct {
        int limit;
        std::size_t shared;
        int block_size, min_grid;
    } sizes[] = {{0, 0, 1024, 5}, {100, 0, 100, 5}, {16, 0, 16, 5}, {0, 60 * 1024, 0, 0}};
    for (const auto& s : sizes) {
        int min_grid = -1, block_size = -1;
        EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block_size, plain_kernel, s.shared, s.limit),
                  cudaSuccess);
        EXPECT_EQ(block_size, s.block_size) << "limit " << s.limit;
        EXPECT_EQ(min_grid, s.min_grid) << "limit " << s.limit;
    }
    int min_grid = -1, block_size = -1;
    const auto shared_of = [](int size) { return std::size_t(size) * 64; };  // 64 bytes a thread: 768 fit
    EXPECT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&min_grid, &block_size, plain_kernel, shared_of),
              cudaSuccess);
    EXPECT_EQ(block_size, 768);
    EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(nullptr, &block_size, plain_kernel), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST(CudaRuntimeCooperative, BlocksThatFitMeetAtTheGridBarrier)
{
    workers_scope workers(4);
    int* slots = nullptr;
    int* bad = nullptr;
    ASSERT_EQ(cudaMalloc(&slots, 8 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&bad, sizeof(int)), cudaSuccess);
    const struct {
        unsigned blocks, threads;
        cudaError_t error;
    } cases[] = {
        {4, 64, cudaSuccess}, {1, 1, cudaSuccess}, {3, 256, cudaSuccess}, {5, 32, cudaErrorCooperativeLaunchTooLarge}};
    for (const auto& c : cases) {
        ASSERT_EQ(cudaMemset(bad, 0, sizeof(int)), cudaSuccess);
        int rounds = 3;
        void* args[] = {&slots, &rounds, &bad};
        EXPECT_EQ(cudaLaunchCooperativeKernel(meet_every_round, dim3(c.blocks), dim3(c.threads), args), c.error)
            << c.blocks << " blocks";
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        int host = -1;
        ASSERT_EQ(cudaMemcpy(&host, bad, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
        EXPECT_EQ(host, 0) << c.blocks << " blocks";
        cudaGetLastError();
    }
    cudaFuncAttributes a{};
    ASSERT_EQ(cudaFuncSetAttribute(meet_every_round, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 * 1024),
              cudaSuccess);
    int rounds = 1;
    void* args[] = {&slots, &rounds, &bad};
    // With the opt-in, blocks of 40 KiB still fit one per worker.
    EXPECT_EQ(cudaLaunchCooperativeKernel(reinterpret_cast<const void*>(meet_every_round), dim3(4), dim3(32), args,
                                          40 * 1024),
              cudaSuccess);
    EXPECT_EQ(cudaLaunchCooperativeKernel(meet_every_round, dim3(4), dim3(32), args, 64 * 1024 + 1),
              cudaErrorInvalidValue);
    (void)a;
    cudaGetLastError();
    EXPECT_EQ(cudaFree(slots), cudaSuccess);
    EXPECT_EQ(cudaFree(bad), cudaSuccess);
}

TEST(CudaRuntimeCooperative, AGridBarrierThatCannotCompleteFailsTheLaunchInsteadOfHanging)
{
    workers_scope workers(4);
    int* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, sizeof(int)), cudaSuccess);
    void* args[] = {&out};
    // A block that leaves while the others wait.
    EXPECT_EQ(cudaLaunchCooperativeKernel(leave_before_meeting, dim3(4), dim3(32), args), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    // A failed kernel fails the device until it is reset, which frees its memory.
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaGetLastError();
    ASSERT_EQ(cudaMalloc(&out, sizeof(int)), cudaSuccess);
    // The barrier in a launch that is not cooperative.
    zudediv::launch(leave_before_meeting, 2, 32, out);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaGetLastError();
    ASSERT_EQ(cudaMalloc(&out, sizeof(int)), cudaSuccess);
    // The device goes on.
    int* slots = nullptr;
    ASSERT_EQ(cudaMalloc(&slots, 4 * sizeof(int)), cudaSuccess);
    int rounds = 2;
    void* meet_args[] = {&slots, &rounds, &out};
    ASSERT_EQ(cudaMemset(out, 0, sizeof(int)), cudaSuccess);
    EXPECT_EQ(cudaLaunchCooperativeKernel(meet_every_round, dim3(4), dim3(8), meet_args), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(out), cudaSuccess);
    EXPECT_EQ(cudaFree(slots), cudaSuccess);
}

TEST(CudaRuntimeStreams, HostFunctionsRunInOrderWithTheStreamsFailure)
{
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    std::vector<int> order;
    const auto push = [](void* data) { static_cast<std::vector<int>*>(data)->push_back(1); };
    ASSERT_EQ(cudaLaunchHostFunc(stream, push, &order), cudaSuccess);
    struct seen {
        cudaStream_t stream;
        cudaError_t status;
    } last{nullptr, cudaErrorUnknown};
    const auto note = [](cudaStream_t s, cudaError_t status, void* data) { *static_cast<seen*>(data) = {s, status}; };
    ASSERT_EQ(cudaStreamAddCallback(stream, note, &last, 0), cudaSuccess);
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(last.stream, stream);
    EXPECT_EQ(last.status, cudaSuccess);
    // A failed kernel on the stream fails the device: the callback is not run, and the failure stays
    // until the device is reset (which destroys the stream).
    zudediv::launch(leave_before_meeting, 2, 1, zudediv::launch_options{0, stream}, static_cast<int*>(nullptr));
    last = {nullptr, cudaSuccess};
    EXPECT_EQ(cudaStreamAddCallback(stream, note, &last, 0), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorLaunchFailure);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    cudaGetLastError();
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);

    EXPECT_EQ(cudaStreamAddCallback(stream, note, &last, 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaLaunchHostFunc(stream, nullptr, nullptr), cudaErrorInvalidValue);
    ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaLaunchHostFunc(stream, push, &order), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(order.size(), 1u);
    cudaGetLastError();
}

TEST(CudaRuntimeThreads, ManyHostThreadsRegisterAllocateAndLaunchAtOnce)
{
    workers_scope workers(2);
    const std::size_t live = cpu::live_allocations();
    constexpr int threads = 6, rounds = 50;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, &failures] {
            std::vector<char> buffer(4096);
            int* slots = nullptr;
            int* bad = nullptr;
            failures[t] += cudaMalloc(&slots, 2 * sizeof(int)) != cudaSuccess;
            failures[t] += cudaMallocManaged(&bad, sizeof(int)) != cudaSuccess;
            for (int r = 0; r < rounds; ++r) {
                void* device = nullptr;
                failures[t] += cudaHostRegister(buffer.data(), buffer.size(), 0) != cudaSuccess;
                failures[t] += cudaHostGetDevicePointer(&device, buffer.data() + 7, 0) != cudaSuccess;
                failures[t] += device != buffer.data() + 7;
                failures[t] += cudaHostUnregister(buffer.data()) != cudaSuccess;
                void* symbol = nullptr;
                failures[t] += cudaGetSymbolAddress(&symbol, device_counter) != cudaSuccess;
                if (r % 10 == 0) {
                    *bad = 0;
                    int meetings = 1;
                    void* args[] = {&slots, &meetings, &bad};
                    failures[t] +=
                        cudaLaunchCooperativeKernel(meet_every_round, dim3(2), dim3(16), args) != cudaSuccess;
                    failures[t] += cudaDeviceSynchronize() != cudaSuccess;
                    failures[t] += *bad != 0;
                }
            }
            failures[t] += cudaFree(slots) != cudaSuccess;
            failures[t] += cudaFree(bad) != cudaSuccess;
        });
    }
    for (std::thread& t : pool) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "host thread " << t;
    EXPECT_EQ(cpu::live_allocations(), live);
}

}  // namespace
