// Device-buffer reductions, fills and random fills, and their self-check.
#include "zudediv/kivcuarray_dops.h"

#include "zudediv/didad_random.h"
#include "zudediv/launch.h"

#include <math.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace zudediv {
namespace {

// Threads per block of the reductions: trunc(sqrtf(n / blocks)), within [1, 512].
int reduction_threads(int n, int blocks)
{
    const int t = int(::sqrtf(float(n / blocks)));
    return t > 512 ? 512 : (t < 1 ? 1 : t);
}

// Waits for the device and prints a pending error with the operation's message.
void report_pending_error(const char* message)
{
    cudaDeviceSynchronize();
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) printf(message, cudaGetErrorString(error));
}

// The checks every operation makes before it touches anything. A rejected argument is printed with
// the operation's message and the runtime's text, without recording it as the last error: the
// operation made no runtime call, and an error the caller had pending stays the caller's to read.

// The caller's buffer must be n elements inside one live device allocation. The CPU device knows
// its allocations; on a GPU this always passes and an overrun faults in the kernel.
bool buffer_usable(const float* buf, int n, const char* message)
{
    if (platform::device_range_ok(buf, sizeof(float) * std::size_t(n))) return true;
    printf(message, cudaGetErrorString(cudaErrorInvalidValue));
    return false;
}

// A caller's launch size is a grid of nblocks x nthreads whose product fits in a 32-bit signed
// integer, the range the random fills' seed table is indexed in. Counts of either sign pass here;
// the launch itself rejects what the device cannot run.
bool launch_product_usable(int nblocks, int nthreads, const char* message)
{
    const long long product = static_cast<long long>(nblocks) * nthreads;
    if (product <= 2147483647LL && product >= -2147483647LL - 1) return true;
    printf(message, cudaGetErrorString(cudaErrorInvalidConfiguration));
    return false;
}

// The extreme of p[0 .. count) that a scan in order keeps, replacing it only by a greater value
// (Greater) or a smaller one: p[0] if it is a NaN, which nothing replaces; otherwise the first
// element equal to the extreme value. That value does not depend on the order of the visit, so it
// is found four lanes at a time; only when it is zero can its sign, the first zero's, depend on it.
template <bool Greater>
float ordered_extreme(const float* p, int count)
{
    const float first = p[0];
    if (first != first) return first;
    typedef float four __attribute__((vector_size(16)));
    four lanes = {first, first, first, first};
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        four v;
        std::memcpy(&v, p + k, sizeof v);
        lanes = (Greater ? v > lanes : v < lanes) ? v : lanes;
    }
    float e = first;
    for (int l = 0; l < 4; ++l) e = (Greater ? lanes[l] > e : lanes[l] < e) ? lanes[l] : e;
    for (; k < count; ++k) e = (Greater ? p[k] > e : p[k] < e) ? p[k] : e;
    if (e != 0.0f) return e;
    k = 0;
    while (p[k] != 0.0f) ++k;
    return p[k];
}

}  // namespace

namespace detail {
// A thread's running extremes.
template <typename T>
struct extremes_of {
    T max, min;
};

// The CPU device's lane loops of the kernels below: each lane is one GPU thread's own chain, so a
// vector of lanes gives the bits of the threads one by one.
namespace lanes {

ZUDEDIV_CPU_VECTOR_CLONES void add(float* __restrict__ sums, const float* __restrict__ in, long long count)
{
    for (long long t = 0; t < count; ++t) sums[t] = sums[t] + in[t];
}

// Extremes as a thread updates them: v > max ? v : max is max unless v is greater (a NaN never is).
ZUDEDIV_CPU_VECTOR_CLONES void extremes(extremes_of<float>* __restrict__ s, const float* __restrict__ in,
                                        long long count)
{
    for (long long t = 0; t < count; ++t) {
        const float v = in[t];
        s[t].max = v > s[t].max ? v : s[t].max;
        s[t].min = v < s[t].min ? v : s[t].min;
    }
}

// The tiles of rows: 16 lanes at a time, as two vectors of eight whose states stay in registers
// while the lanes step through every row of the tile, each lane in row order; the remaining lanes
// one at a time, likewise. (Written with vectors: left to itself the compiler unrolls the lanes
// and steps them one by one.)
using lane_vector = float __attribute__((vector_size(32)));
constexpr long long tile_lanes = 16;

// Through memory, never by value: a vector argument's ABI differs between the two builds.
ZUDEDIV_FORCEINLINE void load_lanes(lane_vector& v, const void* p) { __builtin_memcpy(&v, p, sizeof v); }
ZUDEDIV_FORCEINLINE void store_lanes(void* p, const lane_vector& v) { __builtin_memcpy(p, &v, sizeof v); }

// The even and the odd lanes of a and b, each end to end, and back. (Results through references,
// as for load_lanes.)
ZUDEDIV_FORCEINLINE void part(const lane_vector& a, const lane_vector& b, lane_vector& even, lane_vector& odd)
{
    even = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    odd = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}
ZUDEDIV_FORCEINLINE void interleave(const lane_vector& even, const lane_vector& odd, lane_vector& low,
                                    lane_vector& high)
{
    low = __builtin_shufflevector(even, odd, 0, 8, 1, 9, 2, 10, 3, 11);
    high = __builtin_shufflevector(even, odd, 4, 12, 5, 13, 6, 14, 7, 15);
}

ZUDEDIV_CPU_VECTOR_CLONES void add_rows(float* __restrict__ sums, const float* __restrict__ in, long long count,
                                        long long rows, long long stride)
{
    long long t = 0;
    for (; t + tile_lanes <= count; t += tile_lanes) {
        lane_vector s0, s1, v0, v1;
        load_lanes(s0, sums + t);
        load_lanes(s1, sums + t + 8);
        for (long long r = 0; r < rows; ++r) {
            const float* row = in + r * stride + t;
            load_lanes(v0, row);
            load_lanes(v1, row + 8);
            s0 = s0 + v0;
            s1 = s1 + v1;
        }
        store_lanes(sums + t, s0);
        store_lanes(sums + t + 8, s1);
    }
    for (; t < count; ++t) {
        float s = sums[t];
        for (long long r = 0; r < rows; ++r) s = s + in[r * stride + t];
        sums[t] = s;
    }
}

// The extremes of 8 Vectors lanes over the rows. The states are (max, min) pairs: 2 Vectors
// vectors of them, parted into the lanes' maxima and minima, and interleaved again at the end.
template <int Vectors>
ZUDEDIV_FORCEINLINE void extremes_tile(extremes_of<float>* __restrict__ states, const float* __restrict__ in,
                                       long long rows, long long stride)
{
    static_assert(sizeof(extremes_of<float>) == 2 * sizeof(float), "the pairs lie end to end");
    unsigned char* const pairs = reinterpret_cast<unsigned char*>(states);
    lane_vector h[Vectors], l[Vectors];
    for (int k = 0; k < Vectors; ++k) {
        lane_vector a0, a1;
        load_lanes(a0, pairs + 64 * k);
        load_lanes(a1, pairs + 64 * k + 32);
        part(a0, a1, h[k], l[k]);
    }
    // v > a ? v : a in every lane: a unless v is greater (a NaN never is).
    for (long long r = 0; r < rows; ++r) {
        const float* row = in + r * stride;
        for (int k = 0; k < Vectors; ++k) {
            lane_vector v;
            load_lanes(v, row + 8 * k);
            h[k] = v > h[k] ? v : h[k];
            l[k] = v < l[k] ? v : l[k];
        }
    }
    for (int k = 0; k < Vectors; ++k) {
        lane_vector a0, a1;
        interleave(h[k], l[k], a0, a1);
        store_lanes(pairs + 64 * k, a0);
        store_lanes(pairs + 64 * k + 32, a1);
    }
}

// 32 lanes at a time where there are as many, so that each row meets four vectors of maxima and
// four of minima: eight independent chains, where two vectors' would wait on each other's
// latency; then 16, then the remaining lanes one at a time.
ZUDEDIV_CPU_VECTOR_CLONES void extremes_rows(extremes_of<float>* __restrict__ states, const float* __restrict__ in,
                                             long long count, long long rows, long long stride)
{
    long long t = 0;
    for (; t + 2 * tile_lanes <= count; t += 2 * tile_lanes) extremes_tile<4>(states + t, in + t, rows, stride);
    for (; t + tile_lanes <= count; t += tile_lanes) extremes_tile<2>(states + t, in + t, rows, stride);
    for (; t < count; ++t) {
        extremes_of<float> e = states[t];
        for (long long r = 0; r < rows; ++r) {
            const float v = in[r * stride + t];
            e.max = v > e.max ? v : e.max;
            e.min = v < e.min ? v : e.min;
        }
        states[t] = e;
    }
}

ZUDEDIV_CPU_VECTOR_CLONES void first_extremes(extremes_of<float>* __restrict__ s, const float* __restrict__ in,
                                              long long count)
{
    for (long long t = 0; t < count; ++t) s[t] = extremes_of<float>{in[t], in[t]};
}

ZUDEDIV_CPU_VECTOR_CLONES void store_extremes(float* __restrict__ maxima, float* __restrict__ minima,
                                              const extremes_of<float>* __restrict__ s, long long count)
{
    for (long long t = 0; t < count; ++t) {
        maxima[t] = s[t].max;
        minima[t] = s[t].min;
    }
}

ZUDEDIV_CPU_VECTOR_CLONES void fill(float* __restrict__ out, float value, long long count)
{
    for (long long t = 0; t < count; ++t) out[t] = value;
}

// dpr32_randf on each lane's own seed, written out: the seed pointer is never null here.
ZUDEDIV_CPU_VECTOR_CLONES void uniform(std::int32_t* __restrict__ seeds, float* __restrict__ out, long long count)
{
    for (long long t = 0; t < count; ++t) {
        const std::int32_t next = dpr32_step(seeds[t]);
        seeds[t] = next;
        out[t] = float(next) * two_to_minus_29;
    }
}

// The fill's seeds of threads first .. first + count - 1 into out. Seed k follows from seed k - 1
// by one derivation step, a chain; eight steps at once are one affine map of (seed, index), so
// eight chains, interleaved lane by lane, give every seed with no chain longer than count / 8.
ZUDEDIV_CPU_VECTOR_CLONES void thread_seeds(std::int32_t start, long long first, long long count, std::int32_t* out)
{
    if (count <= 0) return;
    constexpr long long chains = 8;
    out[0] = dpr32_thread_seed(start, std::uint32_t(first));
    for (long long t = 1; t < count && t < chains; ++t) {
        out[t] = dpr32_following_thread_seed(out[t - 1], std::uint32_t(first + t));
    }
    // (seed k - 1, k) -> (seed k, k + 1), taken eight times: seed k + 7 from seed k - 1 and k.
    const std::uint32_t a = std::uint32_t(dpr32_mult);
    const auto eight = power<4>(index_affine_map<residues_mod_2_32>{a, a, a + 1u, 1u}, chains);
    const std::uint32_t mask = std::uint32_t(dpr32_mod - 1);
    for (long long t = chains; t < count; ++t) {
        const std::uint32_t k = std::uint32_t(first + t - chains + 1);
        out[t] = std::int32_t((eight.mult * std::uint32_t(out[t - chains]) + eight.slope * k + eight.plus) & mask);
    }
}

}  // namespace lanes
}  // namespace detail

// The kernels' bodies, each written once and built from the kernel's own parameters: the kernel
// runs it per GPU thread, and launch_grid_stride builds it from the same arguments and lets the CPU
// device run it over many threads at a time. Their step_run members are that device's form of
// step for a run of consecutive threads: the lane loops above (restrict: the states are the
// runner's own memory), which the compiler turns into vector instructions.

namespace detail {

template <typename T>
struct sum_body {
    const T* buf;
    int n;
    T* partial;
    using state = T;
    static constexpr bool end_without_elements = true;  // a thread with no element stores 0
    ZUDEDIV_HOST_DEVICE sum_body(T* b, int elements, T* p) : buf(b), n(elements), partial(p) {}
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long) const { return T(0); }
    ZUDEDIV_HOST_DEVICE void step(state& sum, long long j) const { sum = sum + buf[j]; }
    ZUDEDIV_HOST_DEVICE void end(long long i, state& sum) const { partial[i] = sum; }
    const void* element_address(long long j) const { return buf + j; }
    void step_run(state* sums, long long j, long long count) const { lanes::add(sums, buf + j, count); }
    void step_rows(state* sums, long long j, long long count, long long rows, long long stride) const
    {
        lanes::add_rows(sums, buf + j, count, rows, stride);
    }
    void begin_run(long long, long long count, state* out) const { std::fill(out, out + count, T(0)); }
    void end_run(long long first, long long count, state* sums) const
    {
        std::copy(sums, sums + count, partial + first);
    }
};

// The running extremes start from the thread's first element, which its first step then meets
// again without effect (v > v and v < v are false, for a NaN too); a thread with no element reads
// and stores nothing.
template <typename T>
struct minmax_body {
    const T* buf;
    int n;
    T* maxima;
    T* minima;
    using state = extremes_of<T>;
    static constexpr bool end_without_elements = false;
    ZUDEDIV_HOST_DEVICE minmax_body(T* b, int elements, T* high, T* low)
        : buf(b), n(elements), maxima(high), minima(low)
    {
    }
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long i) const { return i < n ? state{buf[i], buf[i]} : state{T(0), T(0)}; }
    ZUDEDIV_HOST_DEVICE void step(state& s, long long j) const
    {
        const T v = buf[j];
        if (v > s.max) s.max = v;
        if (v < s.min) s.min = v;
    }
    ZUDEDIV_HOST_DEVICE void end(long long i, state& s) const
    {
        if (i >= n) return;
        maxima[i] = s.max;
        minima[i] = s.min;
    }
    const void* element_address(long long j) const { return buf + j; }
    void step_run(state* s, long long j, long long count) const { lanes::extremes(s, buf + j, count); }
    void step_rows(state* s, long long j, long long count, long long rows, long long stride) const
    {
        lanes::extremes_rows(s, buf + j, count, rows, stride);
    }
    // The runner hands out runs of threads that own elements only (first + count <= n).
    void begin_run(long long first, long long count, state* out) const
    {
        lanes::first_extremes(out, buf + first, count);
    }
    void end_run(long long first, long long count, state* s) const
    {
        lanes::store_extremes(maxima + first, minima + first, s, count);
    }
};

template <typename T>
struct setall_body {
    T* buf;
    int n;
    T value;
    struct state {};
    static constexpr bool end_without_elements = false;
    static constexpr bool independent_elements = true;
    ZUDEDIV_HOST_DEVICE setall_body(T* b, int elements, T v) : buf(b), n(elements), value(v) {}
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long) const { return state{}; }
    ZUDEDIV_HOST_DEVICE void step(state&, long long j) const { buf[j] = value; }
    ZUDEDIV_HOST_DEVICE void end(long long, state&) const {}
    void step_run(state*, long long j, long long count) const { lanes::fill(buf + j, value, count); }
};

// The two draws of the random fills. A normal draw takes four logarithms' and cosines' time of a
// uniform one, so its runs are shorter.
struct uniform_draws {
    ZUDEDIV_HOST_DEVICE static float draw(std::int32_t* seed) { return dpr32_randf(seed); }
    static constexpr bool uniform = true;
    static constexpr long long grain = 4096;  // where threads own one element, deriving the seed is most of it
};
struct normal_draws {
    ZUDEDIV_HOST_DEVICE static float draw(std::int32_t* seed) { return dpr32_randnf(seed); }
    static constexpr bool uniform = false;
    static constexpr long long grain = 256;
};

// What the random fills share: each thread draws from its own seed for each of its elements.
// Threads with no element take no seed.
template <typename Draws>
struct random_steps {
    float* buf = nullptr;
    int n = 0;
    using state = std::int32_t;
    static constexpr bool end_without_elements = false;
    static constexpr long long grain = Draws::grain;
    static constexpr bool writes_elements = true;
    const void* element_address(long long j) const { return buf + j; }
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE void step(state& seed, long long j) const { buf[j] = Draws::draw(&seed); }
    ZUDEDIV_HOST_DEVICE void end(long long, state&) const {}
    void step_run(state* seeds, long long j, long long count) const
    {
        if constexpr (Draws::uniform) {
            lanes::uniform(seeds, buf + j, count);
        } else {
            float* __restrict__ out = buf + j;
            for (long long t = 0; t < count; ++t) out[t] = Draws::draw(&seeds[t]);
        }
    }
};

// The kernels' form: thread i's seed is seeds[i], from a table in device memory.
template <typename Draws>
struct table_random_body : random_steps<Draws> {
    const std::int32_t* seeds;
    ZUDEDIV_HOST_DEVICE table_random_body(float* b, int elements, std::int32_t* s)
        : random_steps<Draws>{b, elements}, seeds(s)
    {
    }
    ZUDEDIV_HOST_DEVICE std::int32_t begin(long long i) const { return i < this->n ? seeds[i] : 0; }
};

// The operations' form: thread i derives its seed from the caller's by the closed form of the
// serial derivation, so no table is made or copied; on the CPU device a run of threads jumps once
// and then steps from one thread's seed to the next, in eight interleaved chains.
template <typename Draws>
struct derived_random_body : random_steps<Draws> {
    std::int32_t start;
    ZUDEDIV_HOST_DEVICE derived_random_body(float* b, int elements, std::int32_t s)
        : random_steps<Draws>{b, elements}, start(s)
    {
    }
    ZUDEDIV_HOST_DEVICE std::int32_t begin(long long i) const
    {
        return i < this->n ? dpr32_thread_seed(start, std::uint32_t(i)) : 0;
    }
    void begin_run(long long first, long long count, std::int32_t* out) const
    {
        lanes::thread_seeds(start, first, count, out);
    }
};

}  // namespace detail

template <>
__global__ void dbuff_sum_kf<float>(float* buf, int n, float* partial)
{
    run_grid_stride(detail::sum_body<float>(buf, n, partial));
}

template <>
__global__ void dbuff_minmax_kf<float>(float* buf, int n, float* maxima, float* minima)
{
    run_grid_stride(detail::minmax_body<float>(buf, n, maxima, minima));
}

template <>
__global__ void dbuff_setall_kf<float>(float* buf, int n, float value)
{
    run_grid_stride(detail::setall_body<float>(buf, n, value));
}

template <>
float dbuff_sum<float>(float* buf, int n)
{
    const char* const message = "didad::dbuff_sum error: %s\n";
    if (buf == nullptr || n <= 0 || !buffer_usable(buf, n, message)) return 0.0f;
    const int blocks = n <= 100 ? 1 : 10;
    const int threads = n <= 100 ? 1 : reduction_threads(n, 10);
    const int partials = blocks * threads;
    float* host_partial = new float[partials]();  // zeroed: a kernel that could not run sums to 0
    float* device_partial = nullptr;
    cudaMalloc(&device_partial, sizeof(float) * std::size_t(partials));
    // Without its partial buffer the kernel could only fault; the allocation error is reported.
    if (device_partial != nullptr) {
        launch_grid_stride<detail::sum_body<float>>(dbuff_sum_kf<float>, dim3(unsigned(blocks)),
                                                    dim3(unsigned(threads)), buf, n, device_partial);
    }
    report_pending_error(message);
    // A partial that cannot be copied back stays 0: the failure is printed too, so that such a sum
    // does not pass for a result, and it is not left for the next operation to print.
    if (device_partial != nullptr && cudaMemcpy(host_partial, device_partial, sizeof(float) * std::size_t(partials),
                                                cudaMemcpyDeviceToHost) != cudaSuccess) {
        report_pending_error(message);
    }
    float sum = 0;
    for (int k = 0; k < partials; ++k) sum = sum + host_partial[k];
    cudaFree(device_partial);
    delete[] host_partial;
    return sum;
}

template <>
void dbuff_minmax<float>(float* buf, int n, float* minout, float* maxout)
{
    const char* const message = "didad::dbuff_minmax error: %s\n";
    if (buf == nullptr || n <= 0 || !buffer_usable(buf, n, message)) {
        if (minout != nullptr) *minout = 0.0f;
        if (maxout != nullptr) *maxout = 0.0f;
        return;
    }
    const int blocks = n <= 25 ? 1 : 25;
    const int threads = n <= 25 ? 1 : reduction_threads(n, 25);
    const int partials = blocks * threads;
    const std::size_t bytes = sizeof(float) * std::size_t(partials);
    float* const host_maxima = new float[2 * std::size_t(partials)];  // the maxima, then the minima
    float* const host_minima = host_maxima + partials;
    float* device_maxima = nullptr;
    float* device_minima = nullptr;
    cudaMalloc(&device_maxima, bytes);
    cudaMalloc(&device_minima, bytes);
    const bool buffers = device_maxima != nullptr && device_minima != nullptr;
    if (buffers) {
        launch_grid_stride<detail::minmax_body<float>>(dbuff_minmax_kf<float>, dim3(unsigned(blocks)),
                                                       dim3(unsigned(threads)), buf, n, device_maxima, device_minima);
    }
    report_pending_error(message);
    // As in dbuff_sum: extremes that cannot be copied back are 0, and the failure is printed.
    const bool maxima_copied =
        buffers && cudaMemcpy(host_maxima, device_maxima, bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
    const bool minima_copied =
        buffers && cudaMemcpy(host_minima, device_minima, bytes, cudaMemcpyDeviceToHost) == cudaSuccess;
    if (buffers && (!maxima_copied || !minima_copied)) report_pending_error(message);
    if (!maxima_copied) std::fill(host_maxima, host_maxima + partials, 0.0f);
    if (!minima_copied) std::fill(host_minima, host_minima + partials, 0.0f);
    // The partials' extremes as a scan in thread order keeps them.
    if (maxout != nullptr) *maxout = ordered_extreme<true>(host_maxima, partials);
    if (minout != nullptr) *minout = ordered_extreme<false>(host_minima, partials);
    cudaFree(device_maxima);
    cudaFree(device_minima);
    delete[] host_maxima;
}

template <>
void dbuff_setall<float>(float* buf, int n, float value, int nblocks, int nthreads)
{
    const char* const message = "didad::dbuff_setall error: %s\n";
    if (buf == nullptr || n <= 0 || !buffer_usable(buf, n, message)) return;
    if (!launch_product_usable(nblocks, nthreads, message)) return;
    launch_grid_stride<detail::setall_body<float>>(dbuff_setall_kf<float>, dim3(unsigned(nblocks)),
                                                   dim3(unsigned(nthreads)), buf, n, value);
    report_pending_error(message);
}

// Exact sums. Each GPU thread accumulates its grid-stride elements exactly (fewer than 2^31, so
// without the count that guards longer runs) and stores its accumulator; a second launch merges
// those in place down to a few, which the host merges and rounds. Integer addition is exact, so
// neither the launch shape nor the merge order can change a bit of the result.

namespace detail {

// A thread with no element still stores its empty accumulator: the merge reads every slot.
struct sum_exact_body {
    const float* buf;
    int n;
    exact_accumulator* partial;
    using state = exact_accumulator;
    static constexpr bool end_without_elements = true;
    ZUDEDIV_HOST_DEVICE sum_exact_body(const float* b, int elements, exact_accumulator* p)
        : buf(b), n(elements), partial(p)
    {
    }
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long) const { return state(); }
    ZUDEDIV_HOST_DEVICE void step(state& sum, long long j) const { detail::exact::add_without_count(sum, buf[j]); }
    ZUDEDIV_HOST_DEVICE void end(long long i, state& sum) const { partial[i] = sum; }
    // The slots are only merged: the CPU device folds whole ranges by exponent counters.
    static constexpr bool any_order = true;
    void fold(state& sum, long long first, long long last) const
    {
        detail::exact::add_span(sum, buf + first, last - first);
    }
};

struct dot_exact_body {
    const float* a;
    const float* b;
    int n;
    exact_dot_accumulator* partial;
    using state = exact_dot_accumulator;
    static constexpr bool end_without_elements = true;
    ZUDEDIV_HOST_DEVICE dot_exact_body(const float* x, const float* y, int elements, exact_dot_accumulator* p)
        : a(x), b(y), n(elements), partial(p)
    {
    }
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long) const { return state(); }
    ZUDEDIV_HOST_DEVICE void step(state& sum, long long j) const
    {
        detail::exact::add_product_without_count(sum, a[j], b[j]);
    }
    ZUDEDIV_HOST_DEVICE void end(long long i, state& sum) const { partial[i] = sum; }
    static constexpr bool any_order = true;
    void fold(state& sum, long long first, long long last) const
    {
        detail::exact::add_product_span(sum, a + first, b + first, last - first);
    }
};

// Thread i reads partial[i] first and writes it last, and no other thread touches that slot, so
// the merge can run in place. It is launched with no more threads than slots.
template <typename Accumulator>
struct exact_merge_body {
    Accumulator* partial;
    int n;
    using state = Accumulator;
    static constexpr bool end_without_elements = false;
    ZUDEDIV_HOST_DEVICE exact_merge_body(Accumulator* p, int slots) : partial(p), n(slots) {}
    ZUDEDIV_HOST_DEVICE long long count() const { return n; }
    ZUDEDIV_HOST_DEVICE state begin(long long) const { return state(); }
    ZUDEDIV_HOST_DEVICE void step(state& sum, long long j) const { sum.merge(partial[j]); }
    ZUDEDIV_HOST_DEVICE void end(long long i, state& sum) const
    {
        if (i < n) partial[i] = sum;
    }
};

}  // namespace detail

__global__ void dbuff_sum_exact_kf(const float* buf, int n, exact_accumulator* partial)
{
    run_grid_stride(detail::sum_exact_body(buf, n, partial));
}

__global__ void dbuff_dot_exact_kf(const float* a, const float* b, int n, exact_dot_accumulator* partial)
{
    run_grid_stride(detail::dot_exact_body(a, b, n, partial));
}

template <typename Accumulator>
__global__ void dbuff_exact_merge_kf(Accumulator* partial, int n)
{
    run_grid_stride(detail::exact_merge_body<Accumulator>(partial, n));
}

template __global__ void dbuff_exact_merge_kf<exact_accumulator>(exact_accumulator*, int);
template __global__ void dbuff_exact_merge_kf<exact_dot_accumulator>(exact_dot_accumulator*, int);

namespace {

// Accumulators the host merges at the end, at most: few enough that copying them back costs
// nothing.
constexpr int exact_host_merges = 256;
// Each merge pass leaves one accumulator of this many, in blocks of up to 256 merging threads, so
// that the merge spreads over a GPU's multiprocessors instead of running in one block.
constexpr int exact_merge_fan_in = 16;
constexpr int exact_merge_block = 256;

// Merges partial[0..slots) in place, pass after pass, until at most exact_host_merges slots hold
// the whole sum; returns their count. Every pass is a grid of its own on the same stream.
template <typename Accumulator>
int merge_on_device(Accumulator* partial, int slots)
{
    while (slots > exact_host_merges) {
        const int threads = (slots + exact_merge_fan_in - 1) / exact_merge_fan_in;
        const int block = threads < exact_merge_block ? threads : exact_merge_block;
        const int blocks = (threads + block - 1) / block;
        launch_grid_stride<detail::exact_merge_body<Accumulator>>(
            dbuff_exact_merge_kf<Accumulator>, dim3(unsigned(blocks)), dim3(unsigned(block)), partial, slots);
        if (cudaPeekAtLastError() != cudaSuccess) break;
        slots = blocks * block;
    }
    return slots;
}

// Elements a thread takes at least: a per-thread accumulator costs about as much to store, merge
// and allocate as a few dozen additions, so blocks beyond this share are not launched.
constexpr long long exact_elements_per_thread = 64;

// The shared frame of the exact reductions over n elements: validates the launch, runs
// accumulate(grid, block, partial) for the per-thread accumulators, merges them on the device and
// then on the host. An error pending before the call is taken first, so that it cannot pass for a
// failure of this call; it is printed and the result stands.
template <typename Accumulator, typename Accumulate>
Accumulator exact_reduction(const char* message, int n, int nblocks, int nthreads, Accumulate accumulate)
{
    if (nblocks < 1 || nthreads < 1) {
        printf(message, cudaGetErrorString(cudaErrorInvalidConfiguration));
        return Accumulator();
    }
    if (!launch_product_usable(nblocks, nthreads, message)) return Accumulator();
    const long long share = exact_elements_per_thread * nthreads;
    const long long needed = (static_cast<long long>(n) + share - 1) / share;
    const int blocks = needed < nblocks ? int(needed) : nblocks;
    const cudaError_t earlier = cudaGetLastError();
    const int partials = blocks * nthreads;
    std::vector<Accumulator> host;
    Accumulator* device = nullptr;
    if (cudaMalloc(&device, sizeof(Accumulator) * std::size_t(partials)) == cudaSuccess) {
        accumulate(dim3(unsigned(blocks)), dim3(unsigned(nthreads)), device);
        // A rejected launch left the slots unwritten: nothing of them may be merged or read back.
        const int merged = cudaPeekAtLastError() == cudaSuccess ? merge_on_device(device, partials) : 0;
        cudaDeviceSynchronize();
        if (cudaPeekAtLastError() == cudaSuccess) {
            host.resize(std::size_t(merged));
            cudaMemcpy(host.data(), device, sizeof(Accumulator) * std::size_t(merged), cudaMemcpyDeviceToHost);
        }
        cudaFree(device);
    }
    if (earlier != cudaSuccess) printf(message, cudaGetErrorString(earlier));
    const cudaError_t error = cudaGetLastError();
    if (error != cudaSuccess) {
        printf(message, cudaGetErrorString(error));
        return Accumulator();
    }
    Accumulator total;
    for (const Accumulator& a : host) total.merge(a);
    return total;
}

}  // namespace

exact_accumulator dbuff_accumulate_exact(const float* buf, int n, int nblocks, int nthreads)
{
    const char* const message = "didad::dbuff_sum_exact error: %s\n";
    if (buf == nullptr || n <= 0 || !buffer_usable(buf, n, message)) return exact_accumulator();
    return exact_reduction<exact_accumulator>(
        message, n, nblocks, nthreads, [&](dim3 grid, dim3 block, exact_accumulator* partial) {
            launch_grid_stride<detail::sum_exact_body>(dbuff_sum_exact_kf, grid, block, buf, n, partial);
        });
}

float dbuff_sum_exact(const float* buf, int n, int nblocks, int nthreads)
{
    return dbuff_accumulate_exact(buf, n, nblocks, nthreads).to_float();
}

double dbuff_sum_exact_double(const float* buf, int n, int nblocks, int nthreads)
{
    return dbuff_accumulate_exact(buf, n, nblocks, nthreads).to_double();
}

exact_dot_accumulator dbuff_accumulate_dot_exact(const float* a, const float* b, int n, int nblocks, int nthreads)
{
    const char* const message = "didad::dbuff_dot_exact error: %s\n";
    if (a == nullptr || b == nullptr || n <= 0) return exact_dot_accumulator();
    if (!buffer_usable(a, n, message) || !buffer_usable(b, n, message)) return exact_dot_accumulator();
    return exact_reduction<exact_dot_accumulator>(
        message, n, nblocks, nthreads, [&](dim3 grid, dim3 block, exact_dot_accumulator* partial) {
            launch_grid_stride<detail::dot_exact_body>(dbuff_dot_exact_kf, grid, block, a, b, n, partial);
        });
}

float dbuff_dot_exact(const float* a, const float* b, int n, int nblocks, int nthreads)
{
    return dbuff_accumulate_dot_exact(a, b, n, nblocks, nthreads).to_float();
}

double dbuff_dot_exact_double(const float* a, const float* b, int n, int nblocks, int nthreads)
{
    return dbuff_accumulate_dot_exact(a, b, n, nblocks, nthreads).to_double();
}

__global__ void dbuff_rand_dpr32_kf(float* buf, int n, std::int32_t* seeds)
{
    run_grid_stride(detail::table_random_body<detail::uniform_draws>(buf, n, seeds));
}

__global__ void dbuff_rand_dpr32n_kf(float* buf, int n, std::int32_t* seeds)
{
    run_grid_stride(detail::table_random_body<detail::normal_draws>(buf, n, seeds));
}

namespace {

// The operations' kernels: the fills of the two above with each thread's seed derived from the
// caller's seed in the kernel, the same seeds the table would hold.
__global__ void rand_dpr32_derived_kf(float* buf, int n, std::int32_t start)
{
    run_grid_stride(detail::derived_random_body<detail::uniform_draws>(buf, n, start));
}

__global__ void rand_dpr32n_derived_kf(float* buf, int n, std::int32_t start)
{
    run_grid_stride(detail::derived_random_body<detail::normal_draws>(buf, n, start));
}

// The shared body of the random fills. The caller's seed becomes the last thread's by the jump;
// the threads' seeds are derived where they are used, in parallel and only by threads that own
// elements, with the bits of the serial derivation.
template <typename Draws>
void random_fill(void (*kernel)(float*, int, std::int32_t), float* buf, int n, std::int32_t* seed, int nblocks,
                 int nthreads)
{
    const char* const message = "didad::dbuff_rand_dpr32 error: %s\n";
    if (buf == nullptr || n <= 0 || !buffer_usable(buf, n, message)) return;
    if (!launch_product_usable(nblocks, nthreads, message)) return;
    const int threads_total = int(static_cast<long long>(nblocks) * nthreads);
    if (threads_total < 0) throw std::bad_array_new_length();
    const std::int32_t start = seed != nullptr ? *seed : 1;
    if (seed != nullptr && threads_total > 0)
        *seed = detail::dpr32_thread_seed(start, std::uint32_t(threads_total - 1));
    launch_grid_stride<detail::derived_random_body<Draws>>(kernel, dim3(unsigned(nblocks)), dim3(unsigned(nthreads)),
                                                           buf, n, start);
    report_pending_error(message);
}

}  // namespace

void dbuff_rand_dpr32(float* buf, int n, std::int32_t* seed, int nblocks, int nthreads)
{
    random_fill<detail::uniform_draws>(rand_dpr32_derived_kf, buf, n, seed, nblocks, nthreads);
}

void dbuff_rand_dpr32n(float* buf, int n, std::int32_t* seed, int nblocks, int nthreads)
{
    random_fill<detail::normal_draws>(rand_dpr32n_derived_kf, buf, n, seed, nblocks, nthreads);
}

void dbuff_rand_dpr64(float*, int, std::int64_t*, int, int) {}

namespace {

// One timed fill of the self-check, copied back and appended to the file; false (with the reason
// printed) when the copy or the write failed, so that no unfilled or partial array passes for one.
bool timed_fill(const char* name, void (*fill)(float*, int, std::int32_t*, int, int), float* device_buffer,
                std::int32_t* seed, cuarray<float>& host, const cuarray<int>& shape, FILE* file, const char* path)
{
    const clock_t t0 = clock();
    fill(device_buffer, host.length, seed, didad_defnblocks, didad_defnthreads);
    const clock_t t1 = clock();
    const cudaError_t copied =
        cudaMemcpy(host.data, device_buffer, std::size_t(host.length) * sizeof(float), cudaMemcpyDeviceToHost);
    const clock_t t2 = clock();
    printf("%s exec time: %1.3f msec\n", name, double(t1 - t0) / 1000000.0 * 1000.0);
    printf("copy (%d,%d) to host time: %1.3f msec\n", shape.data[0], shape.data[1],
           double(t2 - t1) / 1000000.0 * 1000.0);
    if (copied != cudaSuccess) {
        printf("Error: Could not copy the fill to the host: %s\n", cudaGetErrorString(cudaGetLastError()));
        return false;
    }
    if (fwrite_ndarray(file, &shape, &host) != fwrite_ndarray_ok) {
        printf("Error: Could not write %s.\n", path);
        return false;
    }
    return true;
}

}  // namespace

void test_dbuff_rand_dpr32()
{
    const char* const path = "./test_scripts/test_dbuff_rand_dpr32.bin";
    std::int32_t seed = 15;
    puts("Tests of dbuff_rand_dpr32...");
    FILE* file = fopen(path, "w+");
    if (file == nullptr) {
        printf("Error: Could not open %s for writing.\n", path);
        return;
    }
    const int side = 5000;
    cuarray<float> host;
    host.resize(side * side);
    cuarray<int> shape;
    shape.resize(2);
    shape.data[0] = side;
    shape.data[1] = side;
    const std::size_t bytes = std::size_t(side) * side * sizeof(float);
    float* device_buffer = nullptr;
    // Without the buffer there is nothing to fill: the file stays empty rather than holding zeros.
    if (cudaMalloc(&device_buffer, bytes) != cudaSuccess) {
        printf("Error: Could not allocate %zu bytes of device memory: %s\n", bytes,
               cudaGetErrorString(cudaGetLastError()));
        fclose(file);
        return;
    }
    const bool written =
        timed_fill("dbuff_rand_dpr32", dbuff_rand_dpr32, device_buffer, &seed, host, shape, file, path) &&
        timed_fill("dbuff_rand_dpr32n", dbuff_rand_dpr32n, device_buffer, &seed, host, shape, file, path);
    if (fclose(file) != 0 && written) printf("Error: Could not write %s.\n", path);
    cudaFree(device_buffer);
}

}  // namespace zudediv
