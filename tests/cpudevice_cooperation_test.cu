// Kernels that cooperate, as CUDA defines it: shared memory and barriers, warp votes and shuffles
// (full and partial masks), atomics across blocks, 2-D and 3-D launches, streams and events. Every
// kernel here is valid CUDA and every expected value is CUDA's, so the suite is built for both
// backends: the CPU device must give what a GPU gives. What only the CPU device does (rules broken,
// failures kept for later, its own limits) is in cpudevice_fiber_test.cu.
#include "device_array.h"
#include "launch_shape.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testkit::device_array;

__device__ unsigned linear_thread() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }

__device__ unsigned long long linear_block()
{
    return blockIdx.x + gridDim.x * (blockIdx.y + static_cast<unsigned long long>(gridDim.y) * blockIdx.z);
}

// Each block reverses its own values through shared memory.
__global__ void reverse_in_block(const int* in, int* out)
{
    __shared__ int tile[1024];
    const unsigned t = linear_thread();
    const unsigned n = blockDim.x * blockDim.y * blockDim.z;
    const unsigned long long base = linear_block() * n;
    tile[t] = in[base + t];
    __syncthreads();
    out[base + t] = tile[n - 1 - t];
}

TEST(Cooperation, SharedMemoryIsTheBlocksOwnAndABarrierOrdersIt)
{
    const shape shapes[] = {
        {dim3(1), dim3(1)},    {dim3(1), dim3(32)},          {dim3(3), dim3(33)},
        {dim3(2), dim3(1024)}, {dim3(2, 2), dim3(8, 8, 4)},  {dim3(3, 1, 2), dim3(7, 5, 3)},
        {dim3(40), dim3(64)},  {dim3(1, 3), dim3(1, 1, 64)},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(describe(s));
        const unsigned per_block = s.block.x * s.block.y * s.block.z;
        const unsigned total = s.grid.x * s.grid.y * s.grid.z * per_block;
        std::vector<int> in(total);
        for (unsigned k = 0; k < total; ++k) in[k] = int(k) * 7 + 1;
        device_array<int> din(in);
        device_array<int> dout(total, -1);
        zudediv::launch(reverse_in_block, s.grid, s.block, static_cast<const int*>(din.get()), dout.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<int> out = dout.values();
        for (unsigned k = 0; k < total; ++k) {
            const unsigned base = k / per_block * per_block;
            ASSERT_EQ(out[k], in[base + per_block - 1 - (k - base)]) << "element " << k;
        }
    }
}

// Rotates a block's values by one place per round, a read and a write between barriers each round.
__global__ void rotate_rounds(int* out, int rounds)
{
    __shared__ int value[256];
    const unsigned t = threadIdx.x;
    const unsigned n = blockDim.x;
    value[t] = int(t);
    for (int r = 0; r < rounds; ++r) {
        __syncthreads();
        const int left = value[(t + n - 1) % n];
        __syncthreads();
        value[t] = left;
    }
    __syncthreads();
    out[blockIdx.x * n + t] = value[t];
}

TEST(Cooperation, ManyBarriersInALoopKeepEveryRoundApart)
{
    for (unsigned threads : {1u, 31u, 256u}) {
        for (int rounds : {0, 1, 5, 300}) {
            device_array<int> out(4 * threads, -1);
            zudediv::launch(rotate_rounds, dim3(4), dim3(threads), out.get(), rounds);
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            const std::vector<int> got = out.values();
            for (unsigned k = 0; k < got.size(); ++k) {
                const unsigned t = k % threads;
                ASSERT_EQ(got[k], int((t + threads * 1000 - unsigned(rounds)) % threads))
                    << threads << " threads, " << rounds << " rounds, element " << k;
            }
        }
    }
}

__device__ int predicate_of(int rule, unsigned t, unsigned n)
{
    switch (rule) {
        case 0: return 1;                   // every thread
        case 1: return 0;                   // none
        case 2: return t % 2 == 0 ? 7 : 0;  // the even ones (any nonzero value counts)
        default: return t == n - 1;         // the last one only
    }
}

__global__ void barrier_results(int* out, int rule)
{
    const unsigned t = linear_thread();
    const unsigned n = blockDim.x * blockDim.y * blockDim.z;
    const int p = predicate_of(rule, t, n);
    const int count = __syncthreads_count(p);
    const int all = __syncthreads_and(p);
    const int any = __syncthreads_or(p);
    int* mine = out + 3 * (linear_block() * n + t);
    mine[0] = count;
    mine[1] = all != 0;
    mine[2] = any != 0;
}

TEST(Cooperation, BarriersCountAndCombinePredicatesOverTheBlock)
{
    const shape shapes[] = {
        {dim3(1), dim3(1)}, {dim3(2), dim3(33)}, {dim3(1), dim3(1024)}, {dim3(2, 1, 2), dim3(4, 3, 5)}};
    for (const shape& s : shapes) {
        const unsigned n = s.block.x * s.block.y * s.block.z;
        const unsigned total = s.grid.x * s.grid.y * s.grid.z * n;
        for (int rule = 0; rule < 4; ++rule) {
            SCOPED_TRACE(describe(s) + ", rule " + std::to_string(rule));
            const unsigned count = rule == 0 ? n : rule == 1 ? 0 : rule == 2 ? (n + 1) / 2 : 1;
            device_array<int> out(3 * total, -1);
            zudediv::launch(barrier_results, s.grid, s.block, out.get(), rule);
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            const std::vector<int> got = out.values();
            for (unsigned k = 0; k < total; ++k) {
                ASSERT_EQ(got[3 * k], int(count)) << "thread " << k;
                ASSERT_EQ(got[3 * k + 1], count == n ? 1 : 0) << "thread " << k;
                ASSERT_EQ(got[3 * k + 2], count > 0 ? 1 : 0) << "thread " << k;
            }
        }
    }
}

// The block reduction users copy from CUDA's own examples: a warp sum by shuffles, then a static
// __shared__ array of warp partials (written `static __shared__`, as those examples do).
__device__ int warp_sum(int v)
{
    for (int offset = warpSize / 2; offset > 0; offset /= 2) v += __shfl_down_sync(0xffffffffu, v, unsigned(offset));
    return v;
}

__device__ int block_sum(int v)
{
    static __shared__ int partial[32];
    const unsigned lane = threadIdx.x % warpSize;
    const unsigned warp = threadIdx.x / warpSize;
    v = warp_sum(v);
    if (lane == 0) partial[warp] = v;
    __syncthreads();
    v = threadIdx.x < blockDim.x / warpSize ? partial[lane] : 0;
    if (warp == 0) v = warp_sum(v);
    return v;
}

__global__ void sum_blocks(const int* in, int* sums)
{
    const int total = block_sum(in[blockIdx.x * blockDim.x + threadIdx.x]);
    if (threadIdx.x == 0) sums[blockIdx.x] = total;
}

TEST(Cooperation, TheClassicBlockReductionSumsEveryBlock)
{
    for (unsigned threads : {32u, 64u, 992u, 1024u}) {
        const unsigned blocks = 5;
        std::vector<int> in(blocks * threads);
        for (unsigned k = 0; k < in.size(); ++k) in[k] = int(k % 97) - 40;
        device_array<int> din(in);
        device_array<int> sums(blocks, 0);
        zudediv::launch(sum_blocks, dim3(blocks), dim3(threads), static_cast<const int*>(din.get()), sums.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<int> got = sums.values();
        for (unsigned b = 0; b < blocks; ++b) {
            int want = 0;
            for (unsigned t = 0; t < threads; ++t) want += in[b * threads + t];
            EXPECT_EQ(got[b], want) << threads << " threads, block " << b;
        }
    }
}

// Dynamic shared memory of any element type, through the one declaration both backends take.
template <typename T>
__global__ void rotate_through_dynamic(const T* in, T* out, unsigned long long* misaligned)
{
    ZUDEDIV_DYNAMIC_SHARED(T, buffer);
    const unsigned t = threadIdx.x;
    const unsigned n = blockDim.x;
    if (reinterpret_cast<unsigned long long>(buffer) % 16 != 0) atomicAdd(misaligned, 1ull);
    buffer[t] = in[blockIdx.x * n + t];
    __syncthreads();
    out[blockIdx.x * n + t] = buffer[(t + 1) % n];
}

template <typename T>
void check_dynamic_rotation(unsigned threads)
{
    const unsigned blocks = 3;
    std::vector<T> in(blocks * threads);
    for (unsigned k = 0; k < in.size(); ++k) in[k] = T(k % 100) + T(1);
    device_array<T> din(in);
    device_array<T> dout(in.size(), T(0));
    device_array<unsigned long long> misaligned(1, 0);
    zudediv::launch(rotate_through_dynamic<T>, dim3(blocks), dim3(threads),
                    zudediv::launch_options{threads * sizeof(T)}, static_cast<const T*>(din.get()), dout.get(),
                    misaligned.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<T> got = dout.values();
    for (unsigned k = 0; k < got.size(); ++k) {
        const unsigned base = k / threads * threads;
        ASSERT_EQ(got[k], in[base + (k - base + 1) % threads]) << sizeof(T) << "-byte elements, element " << k;
    }
    EXPECT_EQ(misaligned.values()[0], 0u) << "dynamic shared memory starts on a 16-byte boundary";
}

// Each thread fills and checks its own stripe of all 48 KiB a block may ask for.
__global__ void fill_all_dynamic(int* wrong, unsigned stripe)
{
    ZUDEDIV_DYNAMIC_SHARED(unsigned char, bytes);
    const unsigned t = threadIdx.x;
    for (unsigned k = 0; k < stripe; ++k) bytes[t * stripe + k] = static_cast<unsigned char>(t + k);
    __syncthreads();
    const unsigned other = (t + 1) % blockDim.x;
    for (unsigned k = 0; k < stripe; ++k) {
        if (bytes[other * stripe + k] != static_cast<unsigned char>(other + k)) atomicAdd(wrong, 1);
    }
}

TEST(Cooperation, DynamicSharedMemoryHoldsWhatTheLaunchAskedFor)
{
    check_dynamic_rotation<double>(256);
    check_dynamic_rotation<int>(1024);
    check_dynamic_rotation<char>(100);
    check_dynamic_rotation<long long>(1);
    device_array<int> wrong(1, 0);
    zudediv::launch(fill_all_dynamic, dim3(4), dim3(1024), zudediv::launch_options{48 * 1024}, wrong.get(), 48u);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(wrong.values()[0], 0);
}

// Each lane of a two-warp block shuffles with the given kind, argument and width.
enum shuffle_kind { by_index, up, down, by_xor };

__global__ void shuffle_lanes(long long* out_int, double* out_double, int kind, int arg, int width)
{
    const unsigned lane = threadIdx.x % warpSize;
    const long long mine = (static_cast<long long>(threadIdx.x) << 40) | (lane * 3 + 100);
    const double real = double(threadIdx.x) * 1.5 - 7.0;
    long long got = 0;
    double got_real = 0;
    switch (kind) {
        case by_index:
            got = __shfl_sync(0xffffffffu, mine, arg, width);
            got_real = __shfl_sync(0xffffffffu, real, arg, width);
            break;
        case up:
            got = __shfl_up_sync(0xffffffffu, mine, unsigned(arg), width);
            got_real = __shfl_up_sync(0xffffffffu, real, unsigned(arg), width);
            break;
        case down:
            got = __shfl_down_sync(0xffffffffu, mine, unsigned(arg), width);
            got_real = __shfl_down_sync(0xffffffffu, real, unsigned(arg), width);
            break;
        default:
            got = __shfl_xor_sync(0xffffffffu, mine, arg, width);
            got_real = __shfl_xor_sync(0xffffffffu, real, arg, width);
            break;
    }
    out_int[threadIdx.x] = got;
    out_double[threadIdx.x] = got_real;
}

// The lane a shuffle reads, as CUDA documents it for a power-of-two width: its own lane where the
// source would leave the caller's group of width lanes (or, for xor, land in a later group).
unsigned documented_source(int kind, unsigned lane, int arg, unsigned width)
{
    const unsigned group = lane / width * width;
    switch (kind) {
        case by_index: return group + unsigned(((arg % int(width)) + int(width)) % int(width));
        case up: return lane % width >= unsigned(arg) ? lane - unsigned(arg) : lane;
        case down: return lane % width + unsigned(arg) < width ? lane + unsigned(arg) : lane;
        default: {
            const unsigned source = lane ^ unsigned(arg);
            return source < group + width ? source : lane;
        }
    }
}

TEST(Warps, ShufflesReadTheLaneCudaDocumentsForEveryWidth)
{
    const char* names[] = {"__shfl_sync", "__shfl_up_sync", "__shfl_down_sync", "__shfl_xor_sync"};
    const int index_args[] = {0, 1, 5, 15, 16, 31, 33, -1, -6};
    const int offset_args[] = {0, 1, 2, 7, 8, 16, 31};
    for (int kind = by_index; kind <= by_xor; ++kind) {
        for (unsigned width : {1u, 2u, 4u, 8u, 16u, 32u}) {
            std::vector<int> args;
            if (kind == by_index)
                args.assign(std::begin(index_args), std::end(index_args));
            else
                args.assign(std::begin(offset_args), std::end(offset_args));
            for (int arg : args) {
                SCOPED_TRACE(std::string(names[kind]) + " arg " + std::to_string(arg) + " width " +
                             std::to_string(width));
                device_array<long long> ints(64, 0);
                device_array<double> reals(64, 0.0);
                zudediv::launch(shuffle_lanes, dim3(1), dim3(64), ints.get(), reals.get(), kind, arg, int(width));
                ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
                const std::vector<long long> got = ints.values();
                const std::vector<double> got_real = reals.values();
                for (unsigned t = 0; t < 64; ++t) {
                    const unsigned source = t / 32 * 32 + documented_source(kind, t % 32, arg, width);
                    ASSERT_EQ(got[t], (static_cast<long long>(source) << 40) | (source % 32 * 3 + 100))
                        << "thread " << t;
                    ASSERT_EQ(got_real[t], double(source) * 1.5 - 7.0) << "thread " << t;
                }
            }
        }
    }
}

// A shuffle moves bits: NaN payloads and negative zeros arrive as they left.
__global__ void rotate_float_bits(const float* in, float* out)
{
    out[threadIdx.x] = __shfl_sync(0xffffffffu, in[threadIdx.x], int(threadIdx.x + 1) % 32);
}

TEST(Warps, AShuffleMovesTheBitsOfAFloat)
{
    std::vector<float> in(32);
    for (unsigned t = 0; t < 32; ++t) {
        const unsigned patterns[] = {0x7fc12345u, 0x80000000u, 0x00000001u, 0xff800000u};
        const unsigned bits = t < 4 ? patterns[t] : 0x3f800000u + t;
        std::memcpy(&in[t], &bits, sizeof bits);
    }
    device_array<float> din(in);
    device_array<float> dout(32, 0.0f);
    zudediv::launch(rotate_float_bits, dim3(1), dim3(32), static_cast<const float*>(din.get()), dout.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float> out = dout.values();
    for (unsigned t = 0; t < 32; ++t) EXPECT_EQ(std::memcmp(&out[t], &in[(t + 1) % 32], sizeof(float)), 0) << t;
}

// Votes over full and partial masks, in blocks whose last warp may be partial.
__global__ void votes(unsigned* out)
{
    const unsigned lane = threadIdx.x % warpSize;
    unsigned* mine = out + 8 * threadIdx.x;
    mine[0] = __ballot_sync(0xffffffffu, lane % 3 == 0);
    mine[1] = unsigned(__any_sync(0xffffffffu, lane == 17) != 0);
    mine[2] = unsigned(__all_sync(0xffffffffu, threadIdx.x < 40) != 0);
    mine[3] = unsigned(__all_sync(0xffffffffu, 1) != 0);
    // Lanes 8 to 31 only: the bits of the other lanes stay clear.
    mine[4] = lane >= 8 ? __ballot_sync(0xffffff00u, lane % 2) : 0xdeadu;
    // Two halves of a warp meet separately, in different branches.
    if (lane < 16) {
        mine[5] = __ballot_sync(0x0000ffffu, 1);
    } else {
        mine[5] = __ballot_sync(0xffff0000u, lane > 20);
    }
    __syncwarp();
    mine[6] = __popc(__ballot_sync(0xffffffffu, 1));
    mine[7] = unsigned(__ffs(int(__ballot_sync(0xffffffffu, lane >= 5))));
}

TEST(Warps, VotesCoverTheLanesOfTheirMaskThatExist)
{
    for (unsigned threads : {32u, 64u, 40u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        device_array<unsigned> out(8 * threads, 0);
        zudediv::launch(votes, dim3(1), dim3(threads), out.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<unsigned> got = out.values();
        for (unsigned t = 0; t < threads; ++t) {
            const unsigned warp = t / 32;
            const unsigned lanes = std::min(32u, threads - warp * 32);
            const unsigned present = lanes == 32 ? 0xffffffffu : (1u << lanes) - 1u;
            const unsigned lane = t % 32;
            unsigned thirds = 0;
            unsigned odd_high = 0;
            unsigned low_half = 0;
            unsigned high_half = 0;
            bool all_below_40 = true;
            for (unsigned l = 0; l < lanes; ++l) {
                if (l % 3 == 0) thirds |= 1u << l;
                if (l >= 8 && l % 2 == 1) odd_high |= 1u << l;
                if (l < 16) low_half |= 1u << l;
                if (l > 20) high_half |= 1u << l;
                if (warp * 32 + l >= 40) all_below_40 = false;
            }
            const unsigned* mine = &got[8 * t];
            EXPECT_EQ(mine[0], thirds) << "thread " << t;
            EXPECT_EQ(mine[1], lanes > 17 ? 1u : 0u) << "thread " << t;
            EXPECT_EQ(mine[2], all_below_40 ? 1u : 0u) << "thread " << t;
            EXPECT_EQ(mine[3], 1u) << "thread " << t;
            EXPECT_EQ(mine[4], lane >= 8 ? odd_high : 0xdeadu) << "thread " << t;
            EXPECT_EQ(mine[5], lane < 16 ? low_half : high_half) << "thread " << t;
            EXPECT_EQ(mine[6], unsigned(__builtin_popcount(present))) << "thread " << t;
            EXPECT_EQ(mine[7], lanes > 5 ? 6u : 0u) << "thread " << t;
        }
    }
}

// Lanes meet under partial masks: the even lanes shuffle among themselves, and a warp-synchronous
// exchange through shared memory is ordered by __syncwarp.
__global__ void partial_masks(int* out)
{
    __shared__ int slot[64];
    const unsigned lane = threadIdx.x % warpSize;
    int v = int(threadIdx.x) * 10;
    if (lane % 2 == 0) v = __shfl_sync(0x55555555u, v, int(lane + 2) % 32);
    slot[threadIdx.x] = v;
    __syncwarp();
    const int neighbour = slot[threadIdx.x ^ 1u];
    __syncwarp();
    out[2 * threadIdx.x] = v;
    out[2 * threadIdx.x + 1] = neighbour;
}

TEST(Warps, PartialMasksMeetOnlyTheLanesTheyName)
{
    device_array<int> out(128, -1);
    zudediv::launch(partial_masks, dim3(1), dim3(64), out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> got = out.values();
    std::vector<int> v(64);
    for (int t = 0; t < 64; ++t) {
        const int lane = t % 32;
        v[t] = lane % 2 == 0 ? (t / 32 * 32 + (lane + 2) % 32) * 10 : t * 10;
    }
    for (int t = 0; t < 64; ++t) {
        EXPECT_EQ(got[2 * t], v[t]) << "thread " << t;
        EXPECT_EQ(got[2 * t + 1], v[t ^ 1]) << "thread " << t;
    }
}

// Atomics from every thread of a grid on one set of cells.
struct atomic_cells {
    int i[8];                   // add, sub, min, max, or, and, xor, exch
    unsigned u[9];              // add, sub, min, max, or, and, xor, inc, dec
    long long ll[5];            // min, max, or, and, xor
    unsigned long long ull[6];  // add, min, max, or, and, xor
    float f;
    double d;
    int cas32;
    unsigned long long cas64;
    unsigned short cas16;
};

__host__ __device__ int spread_value(unsigned long long g) { return int(g * 7919 % 10007) - 5000; }

// The first guess is 0, not a plain read of the counter: that read would race with the other
// threads' atomics (ThreadSanitizer reports it, as C++ makes it undefined).
template <typename T>
__device__ void count_by_cas(T* counter)
{
    T old = 0;
    for (;;) {
        const T seen = atomicCAS(counter, old, static_cast<T>(old + 1));
        if (seen == old) return;
        old = seen;
    }
}

__global__ void hammer(atomic_cells* c, int* exchanged)
{
    const unsigned long long g = static_cast<unsigned long long>(blockIdx.x) * blockDim.x + threadIdx.x;
    const int v = spread_value(g);
    atomicAdd(&c->i[0], 1);
    atomicSub(&c->i[1], 2);
    atomicMin(&c->i[2], v);
    atomicMax(&c->i[3], v);
    atomicOr(&c->i[4], 1 << (g % 31));
    atomicAnd(&c->i[5], ~(1 << (g % 29)));
    atomicXor(&c->i[6], int(g));
    exchanged[g] = atomicExch(&c->i[7], int(g));
    atomicAdd(&c->u[0], 2u);
    atomicSub(&c->u[1], 1u);
    atomicMin(&c->u[2], unsigned(v + 5000));
    atomicMax(&c->u[3], unsigned(v + 5000));
    atomicOr(&c->u[4], 1u << (g % 32));
    atomicAnd(&c->u[5], ~(1u << (g % 31)));
    atomicXor(&c->u[6], unsigned(g));
    atomicInc(&c->u[7], 9u);
    atomicDec(&c->u[8], 9u);
    atomicMin(&c->ll[0], static_cast<long long>(v) * 1000000007LL);
    atomicMax(&c->ll[1], static_cast<long long>(v) * 1000000007LL);
    atomicOr(&c->ll[2], static_cast<long long>(v) * 1000000007LL);
    atomicAnd(&c->ll[3], ~(static_cast<long long>(v) * 1000000007LL));
    atomicXor(&c->ll[4], static_cast<long long>(v) * 1000000007LL);
    atomicAdd(&c->ull[0], 3ull);
    atomicMin(&c->ull[1], static_cast<unsigned long long>(v + 5000) << 33);
    atomicMax(&c->ull[2], static_cast<unsigned long long>(v + 5000) << 33);
    atomicOr(&c->ull[3], 1ull << (g % 64));
    atomicAnd(&c->ull[4], ~(1ull << (g % 63)));
    atomicXor(&c->ull[5], g << 20);
    atomicAdd(&c->f, 1.0f);
    atomicAdd(&c->d, 0.5);
    count_by_cas(&c->cas32);
    count_by_cas(&c->cas64);
    count_by_cas(&c->cas16);
}

TEST(Atomics, EveryThreadOfEveryBlockCountsOnce)
{
    for (unsigned blocks : {1u, 64u, 300u}) {
        const unsigned threads = 256;
        const unsigned n = blocks * threads;
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        atomic_cells start{};
        start.i[2] = INT_MAX;
        start.i[3] = INT_MIN;
        start.i[5] = -1;
        start.i[7] = -1;
        start.u[1] = n;
        start.u[2] = UINT_MAX;
        start.u[5] = UINT_MAX;
        start.ll[0] = LLONG_MAX;
        start.ll[1] = LLONG_MIN;
        start.ll[3] = -1;
        start.ull[1] = ULLONG_MAX;
        start.ull[4] = ULLONG_MAX;
        device_array<atomic_cells> cells(std::vector<atomic_cells>{start});
        device_array<int> exchanged(n, -2);
        zudediv::launch(hammer, dim3(blocks), dim3(threads), cells.get(), exchanged.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const atomic_cells c = cells.values()[0];

        int lo = INT_MAX;
        int hi = INT_MIN;
        int ior = 0;
        int iand = -1;
        int ixor = 0;
        unsigned uor = 0;
        unsigned uand = UINT_MAX;
        unsigned uxor = 0;
        long long lor = 0;
        long long land = -1;
        long long lxor = 0;
        unsigned long long qor = 0;
        unsigned long long qand = ULLONG_MAX;
        unsigned long long qxor = 0;
        for (unsigned long long g = 0; g < n; ++g) {
            lo = std::min(lo, spread_value(g));
            hi = std::max(hi, spread_value(g));
            ior |= 1 << (g % 31);
            iand &= ~(1 << (g % 29));
            ixor ^= int(g);
            uor |= 1u << (g % 32);
            uand &= ~(1u << (g % 31));
            uxor ^= unsigned(g);
            lor |= static_cast<long long>(spread_value(g)) * 1000000007LL;
            land &= ~(static_cast<long long>(spread_value(g)) * 1000000007LL);
            lxor ^= static_cast<long long>(spread_value(g)) * 1000000007LL;
            qor |= 1ull << (g % 64);
            qand &= ~(1ull << (g % 63));
            qxor ^= g << 20;
        }
        EXPECT_EQ(c.i[0], int(n));
        EXPECT_EQ(c.i[1], -2 * int(n));
        EXPECT_EQ(c.i[2], lo);
        EXPECT_EQ(c.i[3], hi);
        EXPECT_EQ(c.i[4], ior);
        EXPECT_EQ(c.i[5], iand);
        EXPECT_EQ(c.i[6], ixor);
        EXPECT_EQ(c.u[0], 2 * n);
        EXPECT_EQ(c.u[1], 0u);
        EXPECT_EQ(c.u[2], unsigned(lo + 5000));
        EXPECT_EQ(c.u[3], unsigned(hi + 5000));
        EXPECT_EQ(c.u[4], uor);
        EXPECT_EQ(c.u[5], uand);
        EXPECT_EQ(c.u[6], uxor);
        EXPECT_EQ(c.u[7], n % 10) << "atomicInc counts 0..9 and wraps to 0";
        EXPECT_EQ(c.u[8], (10 - n % 10) % 10) << "atomicDec counts 9..0 from 0 and wraps to 9";
        EXPECT_EQ(c.ll[0], static_cast<long long>(lo) * 1000000007LL);
        EXPECT_EQ(c.ll[1], static_cast<long long>(hi) * 1000000007LL);
        EXPECT_EQ(c.ll[2], lor);
        EXPECT_EQ(c.ll[3], land);
        EXPECT_EQ(c.ll[4], lxor);
        EXPECT_EQ(c.ull[0], 3ull * n);
        EXPECT_EQ(c.ull[1], static_cast<unsigned long long>(lo + 5000) << 33);
        EXPECT_EQ(c.ull[2], static_cast<unsigned long long>(hi + 5000) << 33);
        EXPECT_EQ(c.ull[3], qor);
        EXPECT_EQ(c.ull[4], qand);
        EXPECT_EQ(c.ull[5], qxor);
        EXPECT_EQ(c.f, float(n));
        EXPECT_EQ(c.d, 0.5 * n);
        EXPECT_EQ(c.cas32, int(n));
        EXPECT_EQ(c.cas64, static_cast<unsigned long long>(n));
        EXPECT_EQ(c.cas16, static_cast<unsigned short>(n));
        // Exchanges form one chain: every value but the last stored is returned exactly once.
        std::vector<int> seen = exchanged.values();
        seen.push_back(c.i[7]);
        std::sort(seen.begin(), seen.end());
        for (unsigned k = 0; k <= n; ++k) ASSERT_EQ(seen[k], int(k) - 1) << "exchange chain, position " << k;
    }
}

// Each block counts into static and dynamic shared memory, then adds its counts to the grid's.
// Blocks first hit `scattered` global cells, one each, so that shared atomics also come after
// global atomics on many addresses.
constexpr unsigned shared_bins = 64;
__global__ void count_in_shared_then_global(unsigned* scattered, unsigned scattered_count, unsigned* counts,
                                            unsigned long long* wide, float* sums)
{
    __shared__ unsigned bins[shared_bins];
    __shared__ unsigned long long by_cas;
    ZUDEDIV_DYNAMIC_SHARED(float, dynamic_sums);
    const unsigned t = threadIdx.x;
    const unsigned long long g = blockIdx.x * 1ull * blockDim.x + t;
    if (t < scattered_count) atomicAdd(&scattered[t], 1u);
    if (t < shared_bins) {
        bins[t] = 0;
        dynamic_sums[t] = 0;
    }
    if (t == 0) by_cas = 0;
    __syncthreads();
    atomicAdd(&bins[g * 13 % shared_bins], 1u);
    atomicSub(&bins[(g + 1) * 5 % shared_bins], 1u);
    atomicAdd(&bins[g % shared_bins], 2u);
    atomicAdd(&dynamic_sums[g % shared_bins], 0.5f);
    count_by_cas(&by_cas);
    __syncthreads();
    if (t < shared_bins) {
        atomicAdd(&counts[t], bins[t]);
        atomicAdd(&sums[t], dynamic_sums[t]);
    }
    if (t == 0) atomicAdd(wide, by_cas);
}

TEST(Atomics, SharedAndGlobalAtomicsInOneKernelCountOnce)
{
    const unsigned threads = 256;
    for (unsigned blocks : {1u, 300u}) {
        for (unsigned scattered_count : {0u, 40u}) {
            SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(scattered_count) + " scattered cells");
            const unsigned n = blocks * threads;
            device_array<unsigned> scattered(std::max(scattered_count, 1u), 0u);
            device_array<unsigned> counts(shared_bins, 0u);
            device_array<unsigned long long> wide(1, 0ull);
            device_array<float> sums(shared_bins, 0.0f);
            zudediv::launch(count_in_shared_then_global, dim3(blocks), dim3(threads),
                            zudediv::launch_options{shared_bins * sizeof(float)}, scattered.get(), scattered_count,
                            counts.get(), wide.get(), sums.get());
            ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
            std::vector<unsigned> want(shared_bins, 0u);
            std::vector<float> want_sums(shared_bins, 0.0f);
            for (unsigned long long g = 0; g < n; ++g) {
                want[g * 13 % shared_bins] += 1u;
                want[(g + 1) * 5 % shared_bins] -= 1u;
                want[g % shared_bins] += 2u;
                want_sums[g % shared_bins] += 0.5f;  // sums of halves below 2^24: exact in any order
            }
            EXPECT_EQ(counts.values(), want);
            EXPECT_EQ(sums.values(), want_sums);
            EXPECT_EQ(wide.values()[0], static_cast<unsigned long long>(n));
            if (scattered_count > 0) {
                EXPECT_EQ(scattered.values(), std::vector<unsigned>(scattered_count, blocks));
            }
        }
    }
}

// Single atomics at their edges, each old value and each new one kept.
struct atomic_edges {
    unsigned inc[4];
    unsigned dec[4];
    unsigned inc_old[4];
    unsigned dec_old[4];
    int wrap;
    int wrap_old;
    float f[4];
    float f_old[4];
    double d;
    float exch;
    float exch_old;
    int cas;
    int cas_old[2];
};

__global__ void atomics_at_edges(atomic_edges* e)
{
    const unsigned limits[4] = {9u, 9u, 0u, 0xffffffffu};
    for (int k = 0; k < 4; ++k) {
        e->inc_old[k] = atomicInc(&e->inc[k], limits[k]);
        e->dec_old[k] = atomicDec(&e->dec[k], limits[k]);
    }
    e->wrap_old = atomicAdd(&e->wrap, 1);
    e->f_old[0] = atomicAdd(&e->f[0], 1e-40f);
    e->f_old[1] = atomicAdd(&e->f[1], -1e-40f);
    e->f_old[2] = atomicAdd(&e->f[2], -1.5e-38f);
    e->f_old[3] = atomicAdd(&e->f[3], 0.0f);
    atomicAdd(&e->d, 4.9406564584124654e-324);
    e->exch_old = atomicExch(&e->exch, -0.0f);
    e->cas_old[0] = atomicCAS(&e->cas, 5, 6);  // no match: stays
    e->cas_old[1] = atomicCAS(&e->cas, 4, 7);  // match
}

TEST(Atomics, IncDecWrapAndFloatAddFlushAsOnAGpu)
{
    atomic_edges start{};
    const unsigned inc_start[4] = {9u, 20u, 0u, 0xfffffffeu};
    const unsigned dec_start[4] = {0u, 20u, 0u, 5u};
    for (int k = 0; k < 4; ++k) {
        start.inc[k] = inc_start[k];
        start.dec[k] = dec_start[k];
    }
    start.wrap = INT_MAX;
    start.f[0] = 0.0f;
    start.f[1] = -0.0f;
    start.f[2] = 2.0e-38f;  // both terms normal, their sum subnormal
    start.f[3] = 1e-40f;    // a subnormal already stored: returned as it is, flushed in the sum
    start.d = 0.0;
    start.exch = 2.5f;
    start.cas = 4;
    device_array<atomic_edges> cell(std::vector<atomic_edges>{start});
    zudediv::launch(atomics_at_edges, dim3(1), dim3(1), cell.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const atomic_edges e = cell.values()[0];
    // atomicInc: old >= limit gives 0; atomicDec: old == 0 or old > limit gives the limit.
    const unsigned inc_want[4] = {0u, 0u, 0u, 0xffffffffu};
    const unsigned dec_want[4] = {9u, 9u, 0u, 4u};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(e.inc_old[k], inc_start[k]) << k;
        EXPECT_EQ(e.inc[k], inc_want[k]) << k;
        EXPECT_EQ(e.dec_old[k], dec_start[k]) << k;
        EXPECT_EQ(e.dec[k], dec_want[k]) << k;
    }
    EXPECT_EQ(e.wrap_old, INT_MAX);
    EXPECT_EQ(e.wrap, INT_MIN) << "integer atomics wrap around";
    const auto bits = [](float x) {
        unsigned b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    EXPECT_EQ(bits(e.f[0]), 0x00000000u) << "a subnormal addend is flushed";
    EXPECT_EQ(bits(e.f[1]), 0x80000000u) << "to a zero of its sign";
    EXPECT_EQ(bits(e.f[2]), 0x00000000u) << "a subnormal sum is flushed";
    EXPECT_EQ(bits(e.f[3]), 0x00000000u);
    EXPECT_EQ(bits(e.f_old[3]), bits(1e-40f)) << "the old value comes back as stored";
    EXPECT_EQ(e.d, 4.9406564584124654e-324) << "the double add keeps subnormals";
    EXPECT_EQ(e.exch_old, 2.5f);
    EXPECT_EQ(bits(e.exch), 0x80000000u);
    EXPECT_EQ(e.cas_old[0], 4);
    EXPECT_EQ(e.cas_old[1], 4);
    EXPECT_EQ(e.cas, 7);
}

// Threads that return count as arrived at the barriers the rest of their block reaches, as on a
// GPU: which threads leave, before the first barrier or between two.
__device__ bool leaves(int mode, unsigned t, unsigned n)
{
    switch (mode) {
        case 0: return t >= n - n / 3;  // `if (i >= n) return;` in the last block of a grid
        case 1: return t == 0;
        case 2: return t == n - 1;
        case 3: return t % 2 == 1;
        default: return false;
    }
}

__global__ void return_before_barriers(int mode, int later_mode, int* neighbour, int* counted, int* combined)
{
    __shared__ int value[1024];
    const unsigned t = linear_thread();
    const unsigned n = blockDim.x * blockDim.y * blockDim.z;
    const unsigned long long at = linear_block() * n + t;
    value[t] = int(t) + 1;
    if (leaves(mode, t, n)) return;
    __syncthreads();
    neighbour[at] = value[(t + 1) % n];
    if (leaves(later_mode, t, n)) return;
    counted[at] = __syncthreads_count(t % 4 == 0);
    combined[at] = __syncthreads_and(t % 4 == 0) + 2 * __syncthreads_or(t == 0);
}

TEST(Cooperation, ThreadsThatReturnCountAsArrivedAtLaterBarriers)
{
    const struct {
        const char* name;
        int mode;
        int later_mode;
        shape s;
    } cases[] = {
        {"the last third returns", 0, -1, {dim3(2), dim3(96)}},
        {"thread 0 returns", 1, -1, {dim3(3), dim3(64)}},
        {"the last thread returns", 2, -1, {dim3(2), dim3(8, 4)}},
        {"odd threads return", 3, -1, {dim3(2), dim3(1024)}},
        {"odd threads return between two barriers", -1, 3, {dim3(2), dim3(33)}},
        {"thread 0 returns between two barriers", -1, 1, {dim3(1), dim3(5, 2, 2)}},
        {"all but thread 0 return", 0, 2, {dim3(1), dim3(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + describe(c.s));
        const unsigned n = c.s.block.x * c.s.block.y * c.s.block.z;
        const unsigned blocks = c.s.grid.x * c.s.grid.y * c.s.grid.z;
        const std::vector<int> unset(std::size_t(blocks) * n, -1);
        device_array<int> neighbour(unset), counted(unset), combined(unset);
        zudediv::launch(return_before_barriers, c.s.grid, c.s.block, c.mode, c.later_mode, neighbour.get(),
                        counted.get(), combined.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        // The host's view of which threads stay where.
        const auto leaves_at = [n](int mode, unsigned t) {
            switch (mode) {
                case 0: return t >= n - n / 3;
                case 1: return t == 0;
                case 2: return t == n - 1;
                case 3: return t % 2 == 1;
                default: return false;
            }
        };
        int count = 0;
        bool all = true;
        bool any = false;
        for (unsigned t = 0; t < n; ++t) {
            if (leaves_at(c.mode, t) || leaves_at(c.later_mode, t)) continue;
            count += t % 4 == 0 ? 1 : 0;
            all = all && t % 4 == 0;
            any = any || t == 0;
        }
        const std::vector<int> got_neighbour = neighbour.values();
        const std::vector<int> got_counted = counted.values();
        const std::vector<int> got_combined = combined.values();
        for (unsigned b = 0; b < blocks; ++b) {
            for (unsigned t = 0; t < n; ++t) {
                const std::size_t at = std::size_t(b) * n + t;
                const bool first_gone = leaves_at(c.mode, t);
                const bool later_gone = first_gone || leaves_at(c.later_mode, t);
                ASSERT_EQ(got_neighbour[at], first_gone ? -1 : int((t + 1) % n) + 1)
                    << "block " << b << " thread " << t;
                ASSERT_EQ(got_counted[at], later_gone ? -1 : count) << "block " << b << " thread " << t;
                ASSERT_EQ(got_combined[at], later_gone ? -1 : (all ? 1 : 0) + (any ? 2 : 0))
                    << "block " << b << " thread " << t;
            }
        }
    }
}

// Float atomic adds keep subnormals in shared memory, static and dynamic, and flush them in global
// memory, as CUDA's floating-point rules say: 64 adds of 1e-40f make 64 times it in shared memory
// (exact, subnormals being evenly spaced) and 0 in global memory.
__global__ void add_subnormals(float* out, int adds)
{
    __shared__ float fixed;
    ZUDEDIV_DYNAMIC_SHARED(float, dynamic);
    const unsigned t = linear_thread();
    const unsigned threads = blockDim.x * blockDim.y * blockDim.z;
    if (t == 0) {
        fixed = 0;
        dynamic[1] = 0;
    }
    __syncthreads();
    for (int k = int(t); k < adds; k += int(threads)) {
        atomicAdd(&fixed, 1e-40f);
        atomicAdd(&dynamic[1], 1e-40f);
        atomicAdd(&out[2 + 3 * blockIdx.x], 1e-40f);
    }
    __syncthreads();
    if (t == 0) {
        out[3 * blockIdx.x] = fixed;
        out[1 + 3 * blockIdx.x] = dynamic[1];
    }
}

TEST(Atomics, FloatAddKeepsSubnormalsInSharedMemoryAndFlushesThemInGlobalMemory)
{
    const struct {
        unsigned blocks;
        unsigned threads;
        int adds;
    } cases[] = {{1, 1, 64}, {1, 64, 64}, {3, 256, 64}, {2, 1024, 1}, {4, 32, 100}};
    const auto bits = [](float x) {
        unsigned b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks of " + std::to_string(c.threads) + ", " +
                     std::to_string(c.adds) + " adds");
        float want = 0;
        for (int k = 0; k < c.adds; ++k) want += 1e-40f;
        ASSERT_EQ(std::fpclassify(want), FP_SUBNORMAL);
        std::vector<float> start(3 * c.blocks, -1.0f);
        for (unsigned b = 0; b < c.blocks; ++b) start[2 + 3 * b] = 0.0f;
        device_array<float> out(start);
        zudediv::launch(add_subnormals, dim3(c.blocks), dim3(c.threads), zudediv::launch_options{2 * sizeof(float)},
                        out.get(), c.adds);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<float> got = out.values();
        for (unsigned b = 0; b < c.blocks; ++b) {
            EXPECT_EQ(bits(got[3 * b]), bits(want)) << "static shared memory, block " << b;
            EXPECT_EQ(bits(got[1 + 3 * b]), bits(want)) << "dynamic shared memory, block " << b;
            EXPECT_EQ(bits(got[2 + 3 * b]), 0u) << "global memory, block " << b;
        }
    }
}

// Blocks of every shape see their own indices; a barrier in a 3-D block waits for all of it.
__global__ void sum_over_z(int* out)
{
    __shared__ int column[64][16];
    const unsigned xy = threadIdx.x + blockDim.x * threadIdx.y;
    column[threadIdx.z][xy] = int(threadIdx.z + 1) * int(blockIdx.x + 10 * blockIdx.y + 100 * blockIdx.z + 1);
    __syncthreads();
    if (threadIdx.z == 0) {
        int total = 0;
        for (unsigned z = 0; z < blockDim.z; ++z) total += column[z][xy];
        const unsigned per_layer = blockDim.x * blockDim.y;
        out[linear_block() * per_layer + xy] = total;
    }
}

TEST(Cooperation, ThreeDimensionalBlocksMeetAsOne)
{
    const shape shapes[] = {
        {dim3(2, 3, 4), dim3(4, 4, 64)}, {dim3(1, 1, 3), dim3(1, 16, 2)}, {dim3(5, 1, 1), dim3(3, 1, 7)}};
    for (const shape& s : shapes) {
        SCOPED_TRACE(describe(s));
        const unsigned layer = s.block.x * s.block.y;
        const unsigned blocks = s.grid.x * s.grid.y * s.grid.z;
        device_array<int> out(blocks * layer, -1);
        zudediv::launch(sum_over_z, s.grid, s.block, out.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        const std::vector<int> got = out.values();
        const int levels = int(s.block.z * (s.block.z + 1) / 2);
        for (unsigned b = 0; b < blocks; ++b) {
            const unsigned bx = b % s.grid.x;
            const unsigned by = b / s.grid.x % s.grid.y;
            const unsigned bz = b / (s.grid.x * s.grid.y);
            for (unsigned k = 0; k < layer; ++k) {
                ASSERT_EQ(got[b * layer + k], levels * int(bx + 10 * by + 100 * bz + 1)) << "block " << b;
            }
        }
    }
}

// A stream runs its work in order: copy in, scale, set, copy out, with events around it.
__global__ void scale(float* data, int n, float by)
{
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) data[i] *= by;
}

TEST(Streams, WorkOnAStreamRunsInOrderAndEventsTimeIt)
{
    const int n = 1000;
    float* host = nullptr;
    ASSERT_EQ(cudaMallocHost(&host, n * sizeof(float)), cudaSuccess);
    for (int k = 0; k < n; ++k) host[k] = float(k);
    float* dev = nullptr;
    ASSERT_EQ(cudaMalloc(&dev, n * sizeof(float)), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);

    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(dev, host, n * sizeof(float), cudaMemcpyHostToDevice, stream), cudaSuccess);
    zudediv::launch(scale, dim3(4), dim3(256), zudediv::launch_options{0, stream}, dev, n, 2.0f);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(dev, 0, 10 * sizeof(float), stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(host, dev, n * sizeof(float), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    for (int k = 0; k < n; ++k) ASSERT_EQ(host[k], k < 10 ? 0.0f : 2.0f * float(k)) << k;
    float ms = -1;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_GE(ms, 0.0f);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(stop), cudaSuccess);

    // The default stream too, and cudaMemset.
    ASSERT_EQ(cudaMemset(dev, 0xff, n * sizeof(float)), cudaSuccess);
    zudediv::launch(scale, dim3(4), dim3(256), zudediv::launch_options{}, dev, n, 1.0f);
    ASSERT_EQ(cudaMemcpy(host, dev, n * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    unsigned pattern = 0;
    std::memcpy(&pattern, &host[n - 1], sizeof pattern);
    EXPECT_EQ(pattern, 0xffffffffu);

    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaFree(dev), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
}

TEST(Device, PropertiesGiveCudasLimits)
{
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_EQ(prop.warpSize, 32);
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    EXPECT_EQ(prop.maxThreadsDim[0], 1024);
    EXPECT_EQ(prop.maxThreadsDim[1], 1024);
    EXPECT_EQ(prop.maxThreadsDim[2], 64);
    EXPECT_EQ(prop.maxGridSize[0], 2147483647);
    EXPECT_EQ(prop.maxGridSize[1], 65535);
    EXPECT_EQ(prop.maxGridSize[2], 65535);
    EXPECT_GE(prop.sharedMemPerBlock, std::size_t(48) << 10);
    EXPECT_GE(prop.multiProcessorCount, 1);
    EXPECT_GE(prop.major, 7);
}

}  // namespace
