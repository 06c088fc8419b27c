// Parallel operations on float buffers that lie in device memory (sum, min/max, fill with a value,
// fill with uniform or normal random numbers), their kernels, and the writer of n-dimensional
// arrays to a binary file. Host operations wait for their kernel and print a pending CUDA error
// as "didad::<operation> error: <text>".
//
// Arguments every operation checks before anything runs, each answered with the operation's
// message and nothing touched (no allocation, no launch, the caller's seed as it was; the
// reductions return or store 0):
// - the buffer: on the CPU device, which knows every allocation, [buf, buf + n) must lie inside
//   one live device allocation, else the runtime's text for cudaErrorInvalidValue is printed (a
//   host array, a freed buffer or an n past its end). A GPU's runtime is not asked: there an
//   overrun faults in the kernel. The calling thread's last error is left as it was;
// - the launch size, where the caller gives one: nblocks * nthreads must fit in a 32-bit signed
//   integer, else the runtime's text for cudaErrorInvalidConfiguration is printed. Counts the
//   launch itself rejects are printed after the launch with the runtime's text.
#pragma once

#include "zudediv/common.h"
#include "zudediv/exact_sum.h"
#include "zudediv/kivcuarray.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace zudediv {

namespace detail {
// False for every T, so that a static_assert in a primary template fires only where it is used.
template <typename T>
struct dbuff_unsupported : std::false_type {
};
}  // namespace detail

/// Sum of buf[0..n) on the device: one running sum per GPU thread over its grid-stride elements
/// (1 x 1 threads up to n = 100, else 10 blocks of min(512, max(1, trunc(sqrtf(n / 10)))) threads),
/// then the partial sums added on the host in thread order. A null buf or n <= 0 gives 0 and
/// launches nothing. If the kernel cannot run, the error is printed and the result is 0; a partial
/// that cannot be copied back counts as 0, and that failure is printed too. Exists for float;
/// other element types fail to compile.
template <typename T>
T dbuff_sum(T*, int)
{
    static_assert(detail::dbuff_unsupported<T>::value,
                  "zudediv::dbuff_sum exists for float elements only: dbuff_sum<float>(float*, int)");
    return T();
}
template <>
float dbuff_sum<float>(float* buf, int n);

/// Minimum and maximum of buf[0..n) into *minout and *maxout (either may be null): per-thread
/// extremes (1 x 1 up to n = 25, else 25 blocks sized as dbuff_sum with 25), combined on the host
/// with plain comparisons, so a NaN that is some thread's first element can come out. A null buf
/// or n <= 0 stores 0 in the given outputs and launches nothing. Extremes that cannot be copied
/// back count as 0, and that failure is printed with the operation's message. Exists for float.
template <typename T>
void dbuff_minmax(T*, int, T*, T*)
{
    static_assert(
        detail::dbuff_unsupported<T>::value,
        "zudediv::dbuff_minmax exists for float elements only: dbuff_minmax<float>(float*, int, float*, float*)");
}
template <>
void dbuff_minmax<float>(float* buf, int n, float* minout, float* maxout);

/// Stores value in every element of buf[0..n) with a grid of nblocks x nthreads (any valid launch
/// covers all n, however many of its threads own no element). A product nblocks * nthreads outside
/// the 32-bit signed range prints the setall message with the invalid-configuration text and
/// launches nothing; other counts go to the launch as given, and one it rejects prints the setall
/// message with the runtime's text. A null buf or n <= 0 does nothing. Exists for float.
template <typename T>
void dbuff_setall(T*, int, T, int, int)
{
    static_assert(
        detail::dbuff_unsupported<T>::value,
        "zudediv::dbuff_setall exists for float elements only: dbuff_setall<float>(float*, int, float, int, int)");
}
template <>
void dbuff_setall<float>(float* buf, int n, float value, int nblocks, int nthreads);

/// Kernel of dbuff_sum: partial[i] = the thread's grid-stride sum from 0 (0 for i >= n). Float only.
template <typename T>
__global__ void dbuff_sum_kf(T*, int, T*)
{
    static_assert(detail::dbuff_unsupported<T>::value,
                  "zudediv::dbuff_sum_kf exists for float elements only: dbuff_sum_kf<float>");
}
template <>
__global__ void dbuff_sum_kf<float>(float* buf, int n, float* partial);

/// Kernel of dbuff_minmax: running extremes of the thread's elements in its own slots; a thread
/// with no element writes nothing. Float only.
template <typename T>
__global__ void dbuff_minmax_kf(T*, int, T*, T*)
{
    static_assert(detail::dbuff_unsupported<T>::value,
                  "zudediv::dbuff_minmax_kf exists for float elements only: dbuff_minmax_kf<float>");
}
template <>
__global__ void dbuff_minmax_kf<float>(float* buf, int n, float* maxima, float* minima);

/// Kernel of dbuff_setall. Float only.
template <typename T>
__global__ void dbuff_setall_kf(T*, int, T)
{
    static_assert(detail::dbuff_unsupported<T>::value,
                  "zudediv::dbuff_setall_kf exists for float elements only: dbuff_setall_kf<float>");
}
template <>
__global__ void dbuff_setall_kf<float>(float* buf, int n, float value);

/// Fills buf[0..n) with dpr32_randf draws from P = nblocks * nthreads per-thread seeds, seed k
/// derived from *seed (1 for a null seed) by s = s + k + 1, dpr32_nextseed, for k = 0, 1, ...; the
/// caller's seed becomes the last one, seed P - 1. So element j is draw floor(j / P) + 1 of thread
/// j mod P whatever the split of P. Each thread derives its own seed on the device by the closed
/// form of that derivation (the same bits; threads that own no element derive none), so the fill
/// allocates and copies nothing. A null buf or n <= 0 does nothing. The buffer and the product are
/// checked first, as the top of this header says (a product outside the 32-bit signed range
/// prints the invalid-configuration error and changes nothing); a negative in-range product throws
/// std::bad_array_new_length, the caller's seed unchanged. A launch the device rejects (0 blocks,
/// say) prints the error, leaves the buffer as it was and still advances a seed of P > 0.
void dbuff_rand_dpr32(float* buf, int n, std::int32_t* seed, int nblocks, int nthreads);
/// As dbuff_rand_dpr32 with dpr32_randnf (two draws per element); its error message names
/// dbuff_rand_dpr32 too.
void dbuff_rand_dpr32n(float* buf, int n, std::int32_t* seed, int nblocks, int nthreads);
/// Placeholder with the 64-bit seed: returns at once and touches nothing.
void dbuff_rand_dpr64(float* buf, int n, std::int64_t* seed, int nblocks, int nthreads);

/// The uniform fill as a kernel on a table of seeds: each thread i < n copies seeds[i] and draws
/// for its grid-stride elements (threads with i >= n read nothing). Fed the derived seeds, it
/// fills as dbuff_rand_dpr32 does.
__global__ void dbuff_rand_dpr32_kf(float* buf, int n, std::int32_t* seeds);
/// Kernel of dbuff_rand_dpr32n.
__global__ void dbuff_rand_dpr32n_kf(float* buf, int n, std::int32_t* seeds);

// Exact sums: the same bits on every backend, for every launch shape and worker count, because
// the per-thread accumulators add integers exactly and the sum is rounded once at the end.

/// Exact sum of buf[0..n) as an accumulator, ready to be merged with others (other buffers, other
/// processes) before the one rounding: one exact_accumulator per GPU thread of nblocks x nthreads
/// over its grid-stride elements (blocks beyond 64 elements a thread are not launched: they would
/// only add accumulators to merge), merged by integer addition on the device in passes that each
/// leave one accumulator of 16 (grids of up to 256-thread blocks), the last 256 or fewer merged on
/// the host. A null buf or n <= 0 gives an empty accumulator and launches nothing; on the CPU
/// device a buffer that is not n elements of one live device allocation is refused as the other
/// operations refuse it (the message with the text of cudaErrorInvalidValue). A launch
/// that cannot run (nblocks or nthreads below 1, a product above 2^31 - 1, a configuration the
/// device rejects, scratch memory that cannot be allocated or copied) prints
/// "didad::dbuff_sum_exact error: %s\n" with the runtime's text and gives an empty accumulator; an
/// error that was pending before the call is printed the same way and leaves the result intact.
exact_accumulator dbuff_accumulate_exact(const float* buf, int n, int nblocks = didad_defnblocks,
                                         int nthreads = didad_defnthreads);
/// The correctly rounded sum of buf[0..n) as a float (to nearest, ties to even; an infinity
/// beyond the float range; NaN and infinities as IEEE addition combines them; +0 for an exact
/// zero), the same bits for every launch shape. Otherwise as dbuff_accumulate_exact: +0 for a null
/// buf, n <= 0 or a launch that cannot run.
float dbuff_sum_exact(const float* buf, int n, int nblocks = didad_defnblocks, int nthreads = didad_defnthreads);
/// As dbuff_sum_exact, rounded to double: exact unless the sum needs more than 53 bits, and
/// finite where the float sum overflows.
double dbuff_sum_exact_double(const float* buf, int n, int nblocks = didad_defnblocks,
                              int nthreads = didad_defnthreads);

/// Exact sum of the products a[j] * b[j], j in [0, n), as an accumulator; as
/// dbuff_accumulate_exact, with the message "didad::dbuff_dot_exact error: %s\n". a and b may be
/// the same buffer (the sum of squares).
exact_dot_accumulator dbuff_accumulate_dot_exact(const float* a, const float* b, int n, int nblocks = didad_defnblocks,
                                                 int nthreads = didad_defnthreads);
/// The correctly rounded dot product of a[0..n) and b[0..n) as a float: no product or partial
/// sum is rounded, an infinity times zero or any NaN gives NaN. +0 for a null buffer, n <= 0 or a
/// launch that cannot run.
float dbuff_dot_exact(const float* a, const float* b, int n, int nblocks = didad_defnblocks,
                      int nthreads = didad_defnthreads);
/// As dbuff_dot_exact, rounded to double.
double dbuff_dot_exact_double(const float* a, const float* b, int n, int nblocks = didad_defnblocks,
                              int nthreads = didad_defnthreads);

/// Kernel of dbuff_accumulate_exact: partial[i] = the exact sum of thread i's grid-stride elements
/// (empty for a thread with none); partial holds one accumulator per launched thread.
__global__ void dbuff_sum_exact_kf(const float* buf, int n, exact_accumulator* partial);
/// Kernel of dbuff_accumulate_dot_exact: partial[i] = thread i's exact sum of a[j] * b[j].
__global__ void dbuff_dot_exact_kf(const float* a, const float* b, int n, exact_dot_accumulator* partial);
/// Merges partial[0..n) in place: thread i merges partial[i], partial[i + S], ... into partial[i]
/// (S threads in the grid), so that partial[0..min(S, n)) holds the whole sum; threads from n on
/// write nothing.
template <typename Accumulator>
__global__ void dbuff_exact_merge_kf(Accumulator* partial, int n);

/// Fills 25 000 000 floats uniformly, then normally (256 x 512 threads, seed 15), timing each with
/// clock(), and appends both as 5000 x 5000 arrays to ./test_scripts/test_dbuff_rand_dpr32.bin
/// (the directory must exist). If the device buffer cannot be allocated it says so and leaves the
/// file empty; a fill that cannot be copied back or written is reported and ends the check, so
/// the file never holds an unfilled array as if it were one. Host only.
void test_dbuff_rand_dpr32();

/// Statuses of fwrite_ndarray.
enum : int {
    fwrite_ndarray_ok = 0,
    fwrite_ndarray_null_file = -1,
    fwrite_ndarray_size_mismatch = -2,
    fwrite_ndarray_null_array = -3,
    fwrite_ndarray_write_failed = -4
};

/// Appends one n-dimensional array to file at its current position: int32 ndims (the shape's
/// length), the ndims int32 sizes, then the data's elements as stored, in host byte order, no
/// header. The element count is the product of the sizes (0 if any size is <= 0; 1 for no
/// dimensions) and must equal data's length, else "fwrite_ndarray: buffer is size %ld, while shape
/// is size %ld" is printed and nothing is written (a product beyond 64 bits never matches). With
/// ndims <= 0 only ndims is written. A null file prints "fwrite_ndarray: fp=NULL". A null shape or
/// data, or a null element pointer with a positive length, writes nothing. The pieces (ndims, the
/// sizes, the elements) are written by one fwrite each; the first that the stream does not take
/// in full (a full disk or /dev/full, a closed pipe with SIGPIPE ignored, a stream not open for
/// writing) ends the call with fwrite_ndarray_write_failed, and what the stream took stays, so the
/// file then ends in a truncated array. A buffered stream may take the bytes and fail only when it
/// is flushed: that shows at the caller's fflush or fclose. The caller owns, flushes and closes
/// the stream. Host only.
template <typename T>
int fwrite_ndarray(std::FILE* file, const cuarray<int>* shape, const cuarray<T>* data)
{
    if (file == nullptr) {
        std::puts("fwrite_ndarray: fp=NULL");
        return fwrite_ndarray_null_file;
    }
    if (shape == nullptr || data == nullptr || (shape->length > 0 && shape->data == nullptr) ||
        (data->length > 0 && data->data == nullptr)) {
        return fwrite_ndarray_null_array;
    }
    const int ndims = shape->length;
    long long count = 1;
    bool beyond_range = false;
    for (int k = 0; k < ndims; ++k) {
        const int d = shape->data[k];
        if (d <= 0) {
            count = 0;  // a zero factor wins over any earlier overflow
            beyond_range = false;
        } else if (!beyond_range && __builtin_mul_overflow(count, static_cast<long long>(d), &count)) {
            beyond_range = true;
            count = 0x7fffffffffffffffLL;
        }
    }
    if (beyond_range || static_cast<long long>(data->length) != count) {
        std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", long(data->length), long(count));
        return fwrite_ndarray_size_mismatch;
    }
    if (std::fwrite(&ndims, sizeof(int), 1, file) != 1) return fwrite_ndarray_write_failed;
    if (ndims <= 0) return fwrite_ndarray_ok;
    const std::size_t sizes = std::size_t(ndims);
    if (std::fwrite(shape->data, sizeof(int), sizes, file) != sizes) return fwrite_ndarray_write_failed;
    const std::size_t elements = std::size_t(data->length);
    if (count != 0 && std::fwrite(data->data, sizeof(T), elements, file) != elements) {
        return fwrite_ndarray_write_failed;
    }
    return fwrite_ndarray_ok;
}

}  // namespace zudediv
