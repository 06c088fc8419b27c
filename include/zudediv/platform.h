// The one place that knows which backend is being compiled. The backend is chosen by the target a
// program links, not by the compiler that reads a file: zudediv::host defines ZUDEDIV_CPU_DEVICE,
// which brings in the CPU device and defines the execution-space keywords away; without it every
// file, a plain .cpp of a CUDA program included, gets the toolkit's runtime header.
// Modules reach it through common.h.
#pragma once

// Every public header includes this one first; the internal headers under detail/ refuse to be
// included without it.
#define ZUDEDIV_PUBLIC_HEADERS 1

#include <cstddef>
#include <cstdlib>
#include <type_traits>

// nvcc defines __CUDACC__; so does the CPU device for the .cu sources it translates, whose headers
// take their CUDA branches (zudediv/cpudevice/cuda_source.h). ZUDEDIV_NVCC is nvcc alone.
#if defined(__CUDACC__) && !defined(ZUDEDIV_CPUDEVICE_CUDA_SOURCE)
#define ZUDEDIV_NVCC 1
#endif

#if defined(ZUDEDIV_CPU_DEVICE) && defined(ZUDEDIV_NVCC)
#error "zudediv: ZUDEDIV_CPU_DEVICE (the CPU device) is for host compilers; nvcc builds link zudediv::cuda"
#endif

#if !defined(ZUDEDIV_CPU_DEVICE)
#include <cuda_runtime.h>
#if !defined(ZUDEDIV_NVCC)
// Declares the built-in indices for a host compiler, so device functions in headers still parse.
#include <device_launch_parameters.h>
#endif
#else
#include "zudediv/cpudevice/runtime.h"
// The CUDA execution-space keywords mean nothing to a host compiler. NOLINTBEGIN(bugprone-reserved-identifier)
#define __host__
#define __device__
#define __global__
#define __constant__
#define __managed__
#define __forceinline__ inline __attribute__((always_inline))
// Shared memory is per block, and a worker runs one block at a time: a thread-local of the worker
// (static, at block scope) is the block's. `extern __shared__ T name[];` then declares a thread-local
// defined nowhere and fails to link, naming the array: a host compiler cannot give a block-scope
// extern declaration a definition. Declare dynamic shared memory with ZUDEDIV_DYNAMIC_SHARED.
#define __shared__ thread_local
// NOLINTEND(bugprone-reserved-identifier)
#endif

/// The library's execution-space qualifiers: CUDA's under nvcc, nothing for a host compiler, so
/// the headers read the same beside the toolkit's runtime, the CPU device's, or neither.
#if defined(ZUDEDIV_NVCC)
#define ZUDEDIV_HOST_DEVICE __host__ __device__
#define ZUDEDIV_HOST __host__
#define ZUDEDIV_DEVICE __device__
#define ZUDEDIV_FORCEINLINE __forceinline__
#else
#define ZUDEDIV_HOST_DEVICE
#define ZUDEDIV_HOST
#define ZUDEDIV_DEVICE
#define ZUDEDIV_FORCEINLINE inline __attribute__((always_inline))
#endif

/// Marks a host function of the CPU device's hot loops to be built twice, for AVX2 and for the
/// baseline, the one the processor runs chosen when the program loads, so that a library built
/// for any x86-64 steps 8 lanes a vector where it can. For loops whose lanes round the same in
/// both (no products summed: a build for AVX2 does not add FMA). Empty elsewhere, and under the
/// sanitizers, whose instrumented choosers would run before their runtimes start.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZUDEDIV_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUDEDIV_SANITIZED_BUILD 1
#endif
#if defined(ZUDEDIV_CPU_DEVICE) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__AVX2__) && !defined(ZUDEDIV_SANITIZED_BUILD)
#define ZUDEDIV_CPU_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZUDEDIV_CPU_VECTOR_CLONES
#endif

// Declares `T* const name`, the start of the block's dynamic shared memory (the size the launch
// asked for; zudediv::launch_options), on both backends: extern __shared__ under nvcc. It holds
// bytes, so the same declaration serves kernel templates of every element type. (A type and the
// name it declares take no parentheses.) NOLINTBEGIN(bugprone-macro-parentheses)
#if defined(ZUDEDIV_CPU_DEVICE)
#define ZUDEDIV_DYNAMIC_SHARED(T, name) T* const name = static_cast<T*>(::zudediv::cpudevice::dynamic_shared_memory())
#else
#define ZUDEDIV_DYNAMIC_SHARED(T, name)                                      \
    extern __shared__ __align__(16) unsigned char zudediv_dynamic_shared_[]; \
    T* const name = reinterpret_cast<T*>(zudediv_dynamic_shared_)
#endif
// NOLINTEND(bugprone-macro-parentheses)

namespace zudediv {
namespace platform {

#if !defined(ZUDEDIV_CPU_DEVICE)
/// True in the CUDA backend, false on the CPU device.
constexpr bool is_cuda = true;
/// Name of the backend, for banners and reports.
constexpr const char* backend_name = "CUDA";
#else
constexpr bool is_cuda = false;
constexpr const char* backend_name = "CPU device";
#endif

/// True while compiling code that runs on a GPU (never on the CPU device, whose kernels are host
/// code), so a function can pick its device path without preprocessor branches of its own.
ZUDEDIV_HOST_DEVICE constexpr bool on_gpu()
{
#if defined(__CUDA_ARCH__)
    return true;
#else
    return false;
#endif
}

/// True in device code: on a GPU in every kernel and device function (known when compiling), on
/// the CPU device while the calling thread runs GPU threads of a grid (kernels are host code there,
/// so only the runtime can tell). For the few functions of both spaces that must act otherwise in
/// a kernel, such as a destructor that releases to the device heap there.
ZUDEDIV_HOST_DEVICE inline bool in_device_code()
{
#if defined(__CUDA_ARCH__)
    return true;
#elif defined(ZUDEDIV_CPU_DEVICE)
    return cpudevice::running_gpu_thread();
#else
    return false;
#endif
}

/// Releases an array's buffer: memory of the device heap in device code (a kernel's own array,
/// malloc'd there), of the host's array new otherwise. On the CPU device, where both are the
/// host's and only the runtime can tell them apart, a buffer of trivially destructible elements
/// goes through one call out of line: a compiler that saw a malloc and a delete[] side by side
/// in one destructor would take them for a mismatch.
template <typename T>
ZUDEDIV_HOST_DEVICE inline void release_array(T* p)
{
#if defined(__CUDA_ARCH__)
    free(p);
#elif defined(ZUDEDIV_CPU_DEVICE)
    if constexpr (std::is_trivially_destructible<T>::value) {
        cpudevice::release_array_buffer(p);
    } else if (cpudevice::running_gpu_thread()) {
        free(p);
    } else {
        delete[] p;
    }
#else
    delete[] p;
#endif
}

/// a * b. On the host the product is rounded on its own and no compiler may fuse it into an
/// addition that uses it, whatever the flags of the code it is inlined into (GCC contracts by
/// default once the target has FMA). On a GPU the device compiler may fuse it, as its default does.
template <typename S>
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE S product(S a, S b)
{
#if defined(__CUDA_ARCH__)
    return a * b;
#else
    S p = a * b;
    // An empty asm that claims to change p: the compiler must materialise the rounded product and
    // cannot see a multiplication behind the value it adds. It costs no instruction.
#if defined(__GNUC__) && defined(__x86_64__)
    __asm__("" : "+x"(p));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(p));
#else
    volatile S kept = p;
    p = kept;
#endif
    return p;
#endif
}

/// a * b + c with one rounding on a GPU and two on the host, for the few formulas whose device
/// form is fixed to fuse.
ZUDEDIV_HOST_DEVICE ZUDEDIV_FORCEINLINE float fma_on_gpu(float a, float b, float c)
{
#if defined(__CUDA_ARCH__)
    return __fmaf_rn(a, b, c);
#else
    return product(a, b) + c;
#endif
}

/// False where the backend knows that [p, p + bytes) is not inside one live device allocation: the
/// CPU device tracks every allocation and its size. A GPU's runtime is not asked, so there it is
/// always true. Host only.
inline bool device_range_ok(const void* p, std::size_t bytes)
{
#if defined(ZUDEDIV_CPU_DEVICE)
    return cpudevice::inside_device_allocation(p, bytes);
#else
    (void)p;
    (void)bytes;
    return true;
#endif
}

}  // namespace platform
}  // namespace zudediv
