// The types of what ordinary CUDA programs use: built-in variables, vector types, warp, integer,
// math and atomic functions, clocks, the runtime's functions and structures, cooperative groups.
// A program formats them with printf and picks overloads by them, so each must be the type CUDA
// documents. Built for both backends: nvcc checks every expectation against the toolkit's own
// headers, the host build against the CPU device's. Everything here is compiled, never run.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <type_traits>
#include <utility>

namespace cg = cooperative_groups;

// expr has exactly type T.
#define EXPECT_TYPE(expr, ...) static_assert(std::is_same_v<decltype(expr), __VA_ARGS__>, #expr)
// fn has an overload of exactly this function type: a cast picks no other.
#define EXPECT_FORM(fn, ...) static_assert(sizeof(static_cast<std::add_pointer_t<__VA_ARGS__>>(&fn)) != 0, #fn)

template <typename T>
__host__ __device__ T& any_value();  // unevaluated stand-in for a value of T (never defined)

// Built-in variables and dim3: the indices and extents have unsigned int components (what %u
// prints), and convert to uint3 and dim3; warpSize is an int (%d).
__global__ void builtin_variables_have_cudas_types()
{
    EXPECT_TYPE(threadIdx.x, unsigned int);
    EXPECT_TYPE(blockIdx.y, unsigned int);
    EXPECT_TYPE(blockDim.z, unsigned int);
    EXPECT_TYPE(gridDim.x, unsigned int);
    EXPECT_TYPE(threadIdx.x + 0, unsigned int);
    EXPECT_TYPE(+warpSize, int);
    static_assert(std::is_convertible_v<decltype(threadIdx), uint3> &&
                  std::is_convertible_v<decltype(blockIdx), uint3> && std::is_convertible_v<decltype(blockDim), dim3> &&
                  std::is_convertible_v<decltype(gridDim), dim3>);
}

EXPECT_TYPE(dim3().x, unsigned int);
EXPECT_TYPE(dim3(1, 2, 3).z, unsigned int);
static_assert(std::is_convertible_v<dim3, uint3> && std::is_convertible_v<uint3, dim3> &&
              std::is_constructible_v<dim3, unsigned int, unsigned int, unsigned int>);

// Each vector type's components and make_ function, for every component type. (The 4-component
// 64-bit types are deprecated in CUDA 13 in favour of their _16a and _32a forms.)
#define EXPECT_VECTORS_3(name, T)                    \
    EXPECT_TYPE(name##1 ::x, T);                     \
    EXPECT_TYPE(name##2 ::y, T);                     \
    EXPECT_TYPE(name##3 ::z, T);                     \
    EXPECT_TYPE(&make_##name##1, name##1 (*)(T));    \
    EXPECT_TYPE(&make_##name##2, name##2 (*)(T, T)); \
    EXPECT_TYPE(&make_##name##3, name##3 (*)(T, T, T))
#define EXPECT_VECTORS(name, T)  \
    EXPECT_VECTORS_3(name, T);   \
    EXPECT_TYPE(name##4 ::w, T); \
    EXPECT_TYPE(&make_##name##4, name##4 (*)(T, T, T, T))
#define EXPECT_VECTORS_ALIGNED(name, T)                            \
    EXPECT_VECTORS_3(name, T);                                     \
    EXPECT_TYPE(name##4_16a ::w, T);                               \
    EXPECT_TYPE(name##4_32a ::w, T);                               \
    EXPECT_TYPE(&make_##name##4_16a, name##4_16a (*)(T, T, T, T)); \
    EXPECT_TYPE(&make_##name##4_32a, name##4_32a (*)(T, T, T, T))
EXPECT_VECTORS(char, signed char);
EXPECT_VECTORS(uchar, unsigned char);
EXPECT_VECTORS(short, short);
EXPECT_VECTORS(ushort, unsigned short);
EXPECT_VECTORS(int, int);
EXPECT_VECTORS(uint, unsigned int);
EXPECT_VECTORS(float, float);
EXPECT_VECTORS_ALIGNED(long, long);
EXPECT_VECTORS_ALIGNED(ulong, unsigned long);
EXPECT_VECTORS_ALIGNED(longlong, long long);
EXPECT_VECTORS_ALIGNED(ulonglong, unsigned long long);
EXPECT_VECTORS_ALIGNED(double, double);
#undef EXPECT_VECTORS
#undef EXPECT_VECTORS_3
#undef EXPECT_VECTORS_ALIGNED

// The shuffles of every type CUDA gives them: the value's type comes back; the source lane and
// lane mask are int, the delta unsigned int.
#define EXPECT_SHUFFLES(T)                                                \
    EXPECT_TYPE(__shfl_sync(0u, any_value<T>(), 0), T);                   \
    EXPECT_FORM(__shfl_sync, T(unsigned int, T, int, int));               \
    EXPECT_FORM(__shfl_up_sync, T(unsigned int, T, unsigned int, int));   \
    EXPECT_FORM(__shfl_down_sync, T(unsigned int, T, unsigned int, int)); \
    EXPECT_FORM(__shfl_xor_sync, T(unsigned int, T, int, int));           \
    EXPECT_FORM(__match_any_sync, unsigned int(unsigned int, T));         \
    EXPECT_FORM(__match_all_sync, unsigned int(unsigned int, T, int*))

__global__ void warp_functions_have_cudas_types()
{
    EXPECT_SHUFFLES(int);
    EXPECT_SHUFFLES(unsigned int);
    EXPECT_SHUFFLES(long);
    EXPECT_SHUFFLES(unsigned long);
    EXPECT_SHUFFLES(long long);
    EXPECT_SHUFFLES(unsigned long long);
    EXPECT_SHUFFLES(float);
    EXPECT_SHUFFLES(double);
    EXPECT_TYPE(__ballot_sync(0u, 1), unsigned int);
    EXPECT_TYPE(__activemask(), unsigned int);
    EXPECT_FORM(__ballot_sync, unsigned int(unsigned int, int));
    EXPECT_FORM(__any_sync, int(unsigned int, int));
    EXPECT_FORM(__all_sync, int(unsigned int, int));
    EXPECT_FORM(__syncwarp, void(unsigned int));
    EXPECT_FORM(__syncthreads_count, int(int));
    EXPECT_FORM(__syncthreads_and, int(int));
    EXPECT_FORM(__syncthreads_or, int(int));
#if defined(ZUDEDIV_CPU_DEVICE) || __CUDA_ARCH__ >= 800  // the GPU's reductions start with sm_80
    EXPECT_TYPE(__reduce_add_sync(0u, 0u), unsigned int);
    EXPECT_TYPE(__reduce_add_sync(0u, 0), int);
    EXPECT_TYPE(__reduce_min_sync(0u, 0), int);
    EXPECT_TYPE(__reduce_max_sync(0u, 0u), unsigned int);
    EXPECT_TYPE(__reduce_and_sync(0u, 0u), unsigned int);
    EXPECT_TYPE(__reduce_or_sync(0u, 0u), unsigned int);
    EXPECT_TYPE(__reduce_xor_sync(0u, 0u), unsigned int);
#endif
}
#undef EXPECT_SHUFFLES

// Integer intrinsics: counts and positions are int (%d), bit patterns unsigned.
__global__ void integer_intrinsics_have_cudas_types()
{
    EXPECT_FORM(__popc, int(unsigned int));
    EXPECT_FORM(__popcll, int(unsigned long long));
    EXPECT_FORM(__clz, int(int));
    EXPECT_FORM(__clzll, int(long long));
    EXPECT_FORM(__ffs, int(int));
    EXPECT_FORM(__ffsll, int(long long));
    EXPECT_FORM(__brev, unsigned int(unsigned int));
    EXPECT_FORM(__brevll, unsigned long long(unsigned long long));
    EXPECT_FORM(__mul24, int(int, int));
    EXPECT_FORM(__umul24, unsigned int(unsigned int, unsigned int));
    EXPECT_FORM(__mulhi, int(int, int));
    EXPECT_FORM(__umulhi, unsigned int(unsigned int, unsigned int));
    EXPECT_FORM(__mul64hi, long long(long long, long long));
    EXPECT_FORM(__umul64hi, unsigned long long(unsigned long long, unsigned long long));
    EXPECT_FORM(__hadd, int(int, int));
    EXPECT_FORM(__rhadd, int(int, int));
    EXPECT_FORM(__uhadd, unsigned int(unsigned int, unsigned int));
    EXPECT_FORM(__urhadd, unsigned int(unsigned int, unsigned int));
    EXPECT_FORM(__byte_perm, unsigned int(unsigned int, unsigned int, unsigned int));
    EXPECT_FORM(__funnelshift_l, unsigned int(unsigned int, unsigned int, unsigned int));
    EXPECT_FORM(__funnelshift_rc, unsigned int(unsigned int, unsigned int, unsigned int));
    EXPECT_FORM(__sad, unsigned int(int, int, unsigned int));
    EXPECT_FORM(__usad, unsigned int(unsigned int, unsigned int, unsigned int));
    EXPECT_TYPE(__popc(0u), int);
    EXPECT_TYPE(__ffs(0), int);
    EXPECT_TYPE(__clz(0), int);
    // Mixed-sign min and max compare as unsigned of the wider width.
    EXPECT_TYPE(min(1, 2u), unsigned int);
    EXPECT_TYPE(max(1u, 2), unsigned int);
    EXPECT_TYPE(min(1L, 2L), long);
    EXPECT_TYPE(max(1L, 2UL), unsigned long);
    EXPECT_TYPE(min(1LL, 2ULL), unsigned long long);
    EXPECT_TYPE(max(1.0f, 2.0f), float);
    EXPECT_TYPE(min(1.0f, 2.0), double);
    EXPECT_FORM(umin, unsigned int(unsigned int, unsigned int));
    EXPECT_FORM(llmax, long long(long long, long long));
    EXPECT_FORM(ullmin, unsigned long long(unsigned long long, unsigned long long));
}

// Conversions and reinterpretations.
__global__ void conversions_have_cudas_types()
{
    EXPECT_FORM(__float2int_rn, int(float));
    EXPECT_FORM(__float2uint_rz, unsigned int(float));
    EXPECT_FORM(__float2ll_ru, long long(float));
    EXPECT_FORM(__double2ull_rd, unsigned long long(double));
    EXPECT_FORM(__int2float_rn, float(int));
    EXPECT_FORM(__ull2double_rz, double(unsigned long long));
    EXPECT_FORM(__double2float_rn, float(double));
    EXPECT_FORM(__int2double_rn, double(int));
    EXPECT_FORM(__float_as_int, int(float));
    EXPECT_FORM(__uint_as_float, float(unsigned int));
    EXPECT_FORM(__double_as_longlong, long long(double));
    EXPECT_FORM(__longlong_as_double, double(long long));
    EXPECT_FORM(__double2hiint, int(double));
    EXPECT_FORM(__hiloint2double, double(int, int));
}

// Fast-math and single-precision math: float in, float out.
__global__ void math_functions_have_cudas_types()
{
    EXPECT_FORM(__fdividef, float(float, float));
    EXPECT_FORM(__expf, float(float));
    EXPECT_FORM(__exp10f, float(float));
    EXPECT_FORM(__logf, float(float));
    EXPECT_FORM(__log2f, float(float));
    EXPECT_FORM(__sinf, float(float));
    EXPECT_FORM(__tanf, float(float));
    EXPECT_FORM(__powf, float(float, float));
    EXPECT_FORM(__sincosf, void(float, float*, float*));
    EXPECT_FORM(__saturatef, float(float));
    EXPECT_FORM(__fadd_rn, float(float, float));
    EXPECT_FORM(__fmul_rn, float(float, float));
    EXPECT_FORM(__fmaf_rn, float(float, float, float));
    EXPECT_FORM(__frcp_rn, float(float));
    EXPECT_FORM(__fsqrt_rn, float(float));
    EXPECT_FORM(__dadd_rn, double(double, double));
    EXPECT_FORM(__fma_rn, double(double, double, double));
    EXPECT_FORM(rsqrtf, float(float));
    EXPECT_FORM(rsqrt, double(double));
    EXPECT_FORM(rcbrtf, float(float));
    EXPECT_FORM(sincosf, void(float, float*, float*));
    EXPECT_FORM(sincos, void(double, double*, double*));
    EXPECT_TYPE(sqrtf(1.0f), float);
    EXPECT_TYPE(expf(1.0f), float);
    EXPECT_TYPE(fminf(1.0f, 2.0f), float);
    EXPECT_TYPE(rsqrtf(1.0f), float);
}

// Clocks and loads.
__global__ void clocks_and_loads_have_cudas_types()
{
    EXPECT_TYPE(clock(), clock_t);
    EXPECT_TYPE(clock64(), long long int);
    EXPECT_FORM(__nanosleep, void(unsigned int));
    EXPECT_TYPE(__ldg(&any_value<const float>()), float);
    EXPECT_TYPE(__ldg(&any_value<const int>()), int);
    EXPECT_TYPE(__ldg(&any_value<const unsigned long long>()), unsigned long long);
    EXPECT_TYPE(__ldg(&any_value<const float4>()), float4);
}

// Every overload of the atomic functions, and of their block and system forms.
#define EXPECT_ATOMIC(name, T)            \
    EXPECT_FORM(name, T(T*, T));          \
    EXPECT_FORM(name##_block, T(T*, T));  \
    EXPECT_FORM(name##_system, T(T*, T)); \
    EXPECT_TYPE(name(&any_value<T>(), any_value<T>()), T)
#define EXPECT_CAS(T)                           \
    EXPECT_FORM(atomicCAS, T(T*, T, T));        \
    EXPECT_FORM(atomicCAS_block, T(T*, T, T));  \
    EXPECT_FORM(atomicCAS_system, T(T*, T, T)); \
    EXPECT_TYPE(atomicCAS(&any_value<T>(), any_value<T>(), any_value<T>()), T)

__global__ void atomics_have_cudas_types()
{
    EXPECT_ATOMIC(atomicAdd, int);
    EXPECT_ATOMIC(atomicAdd, unsigned int);
    EXPECT_ATOMIC(atomicAdd, unsigned long long);
    EXPECT_ATOMIC(atomicAdd, float);
    EXPECT_ATOMIC(atomicAdd, double);
    EXPECT_ATOMIC(atomicSub, int);
    EXPECT_ATOMIC(atomicSub, unsigned int);
    EXPECT_ATOMIC(atomicExch, int);
    EXPECT_ATOMIC(atomicExch, unsigned int);
    EXPECT_ATOMIC(atomicExch, unsigned long long);
    EXPECT_ATOMIC(atomicExch, float);
    EXPECT_ATOMIC(atomicMin, int);
    EXPECT_ATOMIC(atomicMin, unsigned int);
    EXPECT_ATOMIC(atomicMin, long long);
    EXPECT_ATOMIC(atomicMin, unsigned long long);
    EXPECT_ATOMIC(atomicMax, int);
    EXPECT_ATOMIC(atomicMax, unsigned int);
    EXPECT_ATOMIC(atomicMax, long long);
    EXPECT_ATOMIC(atomicMax, unsigned long long);
    EXPECT_ATOMIC(atomicInc, unsigned int);
    EXPECT_ATOMIC(atomicDec, unsigned int);
    EXPECT_ATOMIC(atomicAnd, int);
    EXPECT_ATOMIC(atomicAnd, unsigned int);
    EXPECT_ATOMIC(atomicAnd, unsigned long long);
    EXPECT_ATOMIC(atomicAnd, long long);
    EXPECT_ATOMIC(atomicOr, int);
    EXPECT_ATOMIC(atomicOr, unsigned int);
    EXPECT_ATOMIC(atomicOr, unsigned long long);
    EXPECT_ATOMIC(atomicOr, long long);
    EXPECT_ATOMIC(atomicXor, int);
    EXPECT_ATOMIC(atomicXor, unsigned int);
    EXPECT_ATOMIC(atomicXor, unsigned long long);
    EXPECT_ATOMIC(atomicXor, long long);
    EXPECT_CAS(int);
    EXPECT_CAS(unsigned int);
    EXPECT_CAS(unsigned long long);
    EXPECT_FORM(atomicCAS, unsigned short(unsigned short*, unsigned short, unsigned short));
}
#undef EXPECT_ATOMIC
#undef EXPECT_CAS

// Cooperative groups beyond ranks and sizes: indices are dim3, votes int, ballots and matches
// unsigned int, shuffles and reductions the value's type.
__global__ void cooperative_groups_have_cudas_types()
{
    const cg::thread_block block = cg::this_thread_block();
    const cg::thread_block_tile<16> tile = cg::tiled_partition<16>(block);
    const cg::coalesced_group active = cg::coalesced_threads();
    const cg::grid_group grid = cg::this_grid();
    EXPECT_TYPE(block.group_index(), dim3);
    EXPECT_TYPE(block.thread_index(), dim3);
    EXPECT_TYPE(block.dim_threads(), dim3);
    EXPECT_TYPE(block.num_threads(), unsigned int);
    EXPECT_TYPE(grid.block_index(), dim3);
    EXPECT_TYPE(grid.dim_blocks(), dim3);
    EXPECT_TYPE(grid.block_rank(), unsigned long long);
    EXPECT_TYPE(grid.num_threads(), unsigned long long);
    EXPECT_TYPE(grid.size(), unsigned long long);
    EXPECT_TYPE(grid.is_valid(), bool);
    EXPECT_TYPE(tile.any(1), int);
    EXPECT_TYPE(tile.all(1), int);
    EXPECT_TYPE(tile.ballot(1), unsigned int);
    EXPECT_TYPE(tile.match_any(1.0), unsigned int);
    EXPECT_TYPE(tile.shfl(1.0, 0), double);
    EXPECT_TYPE(tile.shfl_down(1L, 1u), long);
    EXPECT_TYPE(tile.shfl_xor(any_value<int2>(), 1u), int2);
    EXPECT_TYPE(active.any(1), int);
    EXPECT_TYPE(active.ballot(1), unsigned int);
    EXPECT_TYPE(active.shfl(1u, 0u), unsigned int);
    EXPECT_TYPE(active.size(), unsigned int);
    EXPECT_TYPE(cg::reduce(tile, 1, cg::plus<int>()), int);
    EXPECT_TYPE(cg::reduce(tile, 1.0f, cg::greater<float>()), float);
    EXPECT_TYPE(cg::reduce(active, 1u, cg::bit_or<unsigned int>()), unsigned int);
}

// The runtime's functions, each with the parameter types CUDA declares.
EXPECT_FORM(cudaMalloc, cudaError_t(void**, size_t));
EXPECT_FORM(cudaFree, cudaError_t(void*));
EXPECT_FORM(cudaMallocHost, cudaError_t(void**, size_t));
EXPECT_FORM(cudaFreeHost, cudaError_t(void*));
EXPECT_FORM(cudaHostAlloc, cudaError_t(void**, size_t, unsigned int));
EXPECT_FORM(cudaHostRegister, cudaError_t(void*, size_t, unsigned int));
EXPECT_FORM(cudaHostGetDevicePointer, cudaError_t(void**, void*, unsigned int));
EXPECT_FORM(cudaHostGetFlags, cudaError_t(unsigned int*, void*));
EXPECT_FORM(cudaMallocManaged, cudaError_t(void**, size_t, unsigned int));
EXPECT_FORM(cudaMallocPitch, cudaError_t(void**, size_t*, size_t, size_t));
EXPECT_FORM(cudaMallocAsync, cudaError_t(void**, size_t, cudaStream_t));
EXPECT_FORM(cudaFreeAsync, cudaError_t(void*, cudaStream_t));
EXPECT_FORM(cudaMemcpy, cudaError_t(void*, const void*, size_t, cudaMemcpyKind));
EXPECT_FORM(cudaMemcpyAsync, cudaError_t(void*, const void*, size_t, cudaMemcpyKind, cudaStream_t));
EXPECT_FORM(cudaMemcpy2D, cudaError_t(void*, size_t, const void*, size_t, size_t, size_t, cudaMemcpyKind));
EXPECT_FORM(cudaMemset, cudaError_t(void*, int, size_t));
EXPECT_FORM(cudaMemsetAsync, cudaError_t(void*, int, size_t, cudaStream_t));
EXPECT_FORM(cudaMemset2D, cudaError_t(void*, size_t, int, size_t, size_t));
EXPECT_FORM(cudaMemGetInfo, cudaError_t(size_t*, size_t*));
EXPECT_FORM(cudaPointerGetAttributes, cudaError_t(cudaPointerAttributes*, const void*));
EXPECT_FORM(cudaGetDevice, cudaError_t(int*));
EXPECT_FORM(cudaSetDevice, cudaError_t(int));
EXPECT_FORM(cudaGetDeviceCount, cudaError_t(int*));
EXPECT_FORM(cudaGetDeviceProperties, cudaError_t(cudaDeviceProp*, int));
EXPECT_FORM(cudaDeviceGetAttribute, cudaError_t(int*, cudaDeviceAttr, int));
EXPECT_FORM(cudaSetDeviceFlags, cudaError_t(unsigned int));
EXPECT_FORM(cudaGetDeviceFlags, cudaError_t(unsigned int*));
EXPECT_FORM(cudaDeviceSetLimit, cudaError_t(cudaLimit, size_t));
EXPECT_FORM(cudaDeviceGetLimit, cudaError_t(size_t*, cudaLimit));
EXPECT_FORM(cudaDeviceSetCacheConfig, cudaError_t(cudaFuncCache));
EXPECT_FORM(cudaDeviceSynchronize, cudaError_t());
EXPECT_FORM(cudaDeviceReset, cudaError_t());
EXPECT_FORM(cudaGetLastError, cudaError_t());
EXPECT_FORM(cudaPeekAtLastError, cudaError_t());
EXPECT_FORM(cudaGetErrorString, const char*(cudaError_t));
EXPECT_FORM(cudaGetErrorName, const char*(cudaError_t));
EXPECT_FORM(cudaRuntimeGetVersion, cudaError_t(int*));
EXPECT_FORM(cudaDriverGetVersion, cudaError_t(int*));
EXPECT_FORM(cudaStreamCreate, cudaError_t(cudaStream_t*));
EXPECT_FORM(cudaStreamCreateWithFlags, cudaError_t(cudaStream_t*, unsigned int));
EXPECT_FORM(cudaStreamDestroy, cudaError_t(cudaStream_t));
EXPECT_FORM(cudaStreamSynchronize, cudaError_t(cudaStream_t));
EXPECT_FORM(cudaStreamQuery, cudaError_t(cudaStream_t));
EXPECT_FORM(cudaStreamWaitEvent, cudaError_t(cudaStream_t, cudaEvent_t, unsigned int));
EXPECT_FORM(cudaLaunchHostFunc, cudaError_t(cudaStream_t, cudaHostFn_t, void*));
EXPECT_FORM(cudaStreamAddCallback, cudaError_t(cudaStream_t, cudaStreamCallback_t, void*, unsigned int));
EXPECT_FORM(cudaEventCreate, cudaError_t(cudaEvent_t*));
EXPECT_FORM(cudaEventCreateWithFlags, cudaError_t(cudaEvent_t*, unsigned int));
EXPECT_FORM(cudaEventRecord, cudaError_t(cudaEvent_t, cudaStream_t));
EXPECT_FORM(cudaEventSynchronize, cudaError_t(cudaEvent_t));
EXPECT_FORM(cudaEventQuery, cudaError_t(cudaEvent_t));
EXPECT_FORM(cudaEventDestroy, cudaError_t(cudaEvent_t));
EXPECT_FORM(cudaEventElapsedTime, cudaError_t(float*, cudaEvent_t, cudaEvent_t));
EXPECT_FORM(cudaLaunchKernel, cudaError_t(const void*, dim3, dim3, void**, size_t, cudaStream_t));
EXPECT_FORM(cudaLaunchCooperativeKernel, cudaError_t(const void*, dim3, dim3, void**, size_t, cudaStream_t));
EXPECT_FORM(cudaFuncGetAttributes, cudaError_t(cudaFuncAttributes*, const void*));
EXPECT_FORM(cudaFuncSetAttribute, cudaError_t(const void*, cudaFuncAttribute, int));
EXPECT_FORM(cudaOccupancyMaxActiveBlocksPerMultiprocessor, cudaError_t(int*, void (*)(), int, size_t));
EXPECT_FORM(cudaOccupancyMaxPotentialBlockSize, cudaError_t(int*, int*, void (*)(), size_t, int));
EXPECT_TYPE(cudaSuccess, cudaError);
EXPECT_TYPE(cudaErrorNotReady, cudaError);  // what a program polling a stream or event compares with
static_assert(std::is_same_v<cudaError_t, cudaError> && std::is_enum_v<cudaError> && std::is_enum_v<cudaMemcpyKind> &&
              std::is_enum_v<cudaDeviceAttr>);
static_assert(std::is_pointer_v<cudaStream_t> && std::is_pointer_v<cudaEvent_t>);

// The flags are plain int constants (what %d and %x print, and what int overloads take).
EXPECT_TYPE(+cudaStreamDefault, int);
EXPECT_TYPE(+cudaStreamNonBlocking, int);
EXPECT_TYPE(+cudaEventDefault, int);
EXPECT_TYPE(+cudaEventBlockingSync, int);
EXPECT_TYPE(+cudaEventDisableTiming, int);
EXPECT_TYPE(+cudaHostAllocDefault, int);
EXPECT_TYPE(+cudaHostAllocMapped, int);
EXPECT_TYPE(+cudaHostRegisterDefault, int);
EXPECT_TYPE(+cudaHostRegisterMapped, int);
EXPECT_TYPE(+cudaMemAttachGlobal, int);
EXPECT_TYPE(+cudaMemAttachHost, int);
EXPECT_TYPE(+cudaDeviceScheduleAuto, int);
EXPECT_TYPE(+cudaDeviceMapHost, int);
EXPECT_TYPE(+cudaOccupancyDefault, int);
EXPECT_TYPE(cudaSharedmemCarveoutMaxShared, cudaSharedCarveout);

// The structure fields programs print: sizes are size_t (%zu), counts int (%d).
EXPECT_TYPE(cudaDeviceProp::name, char[256]);
EXPECT_TYPE(cudaDeviceProp::totalGlobalMem, size_t);
EXPECT_TYPE(cudaDeviceProp::sharedMemPerBlock, size_t);
EXPECT_TYPE(cudaDeviceProp::sharedMemPerBlockOptin, size_t);
EXPECT_TYPE(cudaDeviceProp::sharedMemPerMultiprocessor, size_t);
EXPECT_TYPE(cudaDeviceProp::memPitch, size_t);
EXPECT_TYPE(cudaDeviceProp::totalConstMem, size_t);
EXPECT_TYPE(cudaDeviceProp::textureAlignment, size_t);
EXPECT_TYPE(cudaDeviceProp::texturePitchAlignment, size_t);
EXPECT_TYPE(cudaDeviceProp::maxThreadsDim, int[3]);
EXPECT_TYPE(cudaDeviceProp::maxGridSize, int[3]);
EXPECT_TYPE(cudaDeviceProp::regsPerBlock, int);
EXPECT_TYPE(cudaDeviceProp::warpSize, int);
EXPECT_TYPE(cudaDeviceProp::maxThreadsPerBlock, int);
EXPECT_TYPE(cudaDeviceProp::major, int);
EXPECT_TYPE(cudaDeviceProp::minor, int);
EXPECT_TYPE(cudaDeviceProp::multiProcessorCount, int);
EXPECT_TYPE(cudaDeviceProp::maxThreadsPerMultiProcessor, int);
EXPECT_TYPE(cudaDeviceProp::maxBlocksPerMultiProcessor, int);
EXPECT_TYPE(cudaDeviceProp::regsPerMultiprocessor, int);
EXPECT_TYPE(cudaDeviceProp::l2CacheSize, int);
EXPECT_TYPE(cudaDeviceProp::memoryBusWidth, int);
EXPECT_TYPE(cudaDeviceProp::integrated, int);
EXPECT_TYPE(cudaDeviceProp::concurrentKernels, int);
EXPECT_TYPE(cudaDeviceProp::asyncEngineCount, int);
EXPECT_TYPE(cudaDeviceProp::unifiedAddressing, int);
EXPECT_TYPE(cudaDeviceProp::managedMemory, int);
EXPECT_TYPE(cudaDeviceProp::cooperativeLaunch, int);
EXPECT_TYPE(cudaDeviceProp::ECCEnabled, int);
EXPECT_TYPE(cudaDeviceProp::pciBusID, int);
EXPECT_TYPE(cudaFuncAttributes::sharedSizeBytes, size_t);
EXPECT_TYPE(cudaFuncAttributes::constSizeBytes, size_t);
EXPECT_TYPE(cudaFuncAttributes::localSizeBytes, size_t);
EXPECT_TYPE(cudaFuncAttributes::maxThreadsPerBlock, int);
EXPECT_TYPE(cudaFuncAttributes::numRegs, int);
EXPECT_TYPE(cudaFuncAttributes::ptxVersion, int);
EXPECT_TYPE(cudaFuncAttributes::maxDynamicSharedSizeBytes, int);
EXPECT_TYPE(cudaPointerAttributes::type, cudaMemoryType);
EXPECT_TYPE(cudaPointerAttributes::device, int);
EXPECT_TYPE(cudaPointerAttributes::devicePointer, void*);
EXPECT_TYPE(cudaPointerAttributes::hostPointer, void*);

// What programs print, in the formats CUDA's types call for: -Wformat (in -Wall) flags a value
// whose type differs in size from its conversion.
__global__ void prints_what_programs_print(const cudaDeviceProp* prop)
{
    const cg::thread_block block = cg::this_thread_block();
    const cg::thread_block_tile<8> tile = cg::tiled_partition<8>(block);
    const cg::grid_group grid = cg::this_grid();
    printf("thread %d of %d in block %u of %u, warp size %d\n", threadIdx.x, blockDim.x, blockIdx.x, gridDim.x,
           warpSize);
    printf("rank %u of %u, tile %u of %u, grid rank %llu of %llu\n", block.thread_rank(), block.size(),
           tile.meta_group_rank(), tile.meta_group_size(), grid.thread_rank(), grid.size());
    printf("ballot %x, bits %d, lead %d, clock %lld\n", __ballot_sync(0xffffffffu, 1), __popc(7u), __ffs(8), clock64());
    printf("%s: %zu bytes, %zu shared, %d SMs, sm_%d%d\n", prop->name, prop->totalGlobalMem, prop->sharedMemPerBlock,
           prop->multiProcessorCount, prop->major, prop->minor);
}

void print_runtime_values(cudaError_t error, const cudaFuncAttributes& attributes, const cudaPointerAttributes& where)
{
    printf("%s (%d): %s\n", cudaGetErrorName(error), error, cudaGetErrorString(error));
    printf("%zu shared, %d registers, %d threads\n", attributes.sharedSizeBytes, attributes.numRegs,
           attributes.maxThreadsPerBlock);
    printf("type %d on %d at %p\n", where.type, where.device, where.devicePointer);
    printf("flags %d %d %d %d\n", cudaStreamNonBlocking, cudaEventDisableTiming, cudaHostAllocMapped,
           cudaMemAttachGlobal);
}

TEST(CudaTypes, CheckedWhenCompiled) { SUCCEED() << "every expectation above is a static_assert"; }
