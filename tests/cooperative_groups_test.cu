// Block-level cooperative groups as CUDA defines them: the thread block, its tiles of every size
// from 1 to 32 (fixed and run-time sizes, tiles of tiles), the coalesced group of a divergent
// branch, and cg::reduce. Every kernel is valid CUDA and the expected values follow from CUDA's
// definitions (ranks in the order of the linear thread index, tiles within warps), so the suite
// is built for both backends.
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>

#include "device_array.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace cg = cooperative_groups;

// The ranks and sizes have CUDA's types, which a program's printf formats and overloads rely on:
// unsigned int for blocks, tiles and coalesced groups, unsigned long long for grids and groups cut
// at run time; the free forms take their group's. Compiled, never launched (outside the unnamed
// namespace, so that no warning calls it unused).
__global__ void ranks_and_sizes_have_cudas_types()
{
    using narrow = unsigned int;
    using wide = unsigned long long;
    const cg::thread_block block = cg::this_thread_block();
    const cg::thread_block_tile<8> tile = cg::tiled_partition<8>(block);
    const cg::coalesced_group active = cg::coalesced_threads();
    const cg::thread_group cut = cg::tiled_partition(block, 4);
    const cg::grid_group grid = cg::this_grid();
    static_assert(std::is_same_v<decltype(block.thread_rank()), narrow> &&
                  std::is_same_v<decltype(block.size()), narrow>);
    static_assert(std::is_same_v<decltype(tile.thread_rank()), narrow> &&
                  std::is_same_v<decltype(tile.size()), narrow> &&
                  std::is_same_v<decltype(tile.num_threads()), narrow> &&
                  std::is_same_v<decltype(tile.meta_group_rank()), narrow> &&
                  std::is_same_v<decltype(tile.meta_group_size()), narrow>);
    static_assert(std::is_same_v<decltype(active.thread_rank()), narrow> &&
                  std::is_same_v<decltype(active.num_threads()), narrow> &&
                  std::is_same_v<decltype(active.meta_group_rank()), narrow> &&
                  std::is_same_v<decltype(active.meta_group_size()), narrow>);
    static_assert(std::is_same_v<decltype(cut.thread_rank()), wide> && std::is_same_v<decltype(cut.size()), wide>);
    static_assert(std::is_same_v<decltype(grid.thread_rank()), wide> &&
                  std::is_same_v<decltype(grid.num_blocks()), wide>);
    static_assert(std::is_same_v<decltype(cg::thread_rank(tile)), narrow> &&
                  std::is_same_v<decltype(cg::group_size(block)), narrow> &&
                  std::is_same_v<decltype(cg::thread_rank(cut)), wide> &&
                  std::is_same_v<decltype(cg::group_size(grid)), wide>);
}

namespace {

using testkit::device_array;

// What one thread sees of its block and its tile.
struct tile_view {
    unsigned block_rank, block_size, group_x, thread_x, thread_y, dim_x;
    unsigned reversed;  // its block mate's value, written before a block sync
    unsigned rank, meta_rank, meta_size, size;
    unsigned sum, least, greatest;
    unsigned leader, down, up, across;
    unsigned ballot;
    int any_last, all_positive;
    float float_sum;
    unsigned inner_rank, inner_meta_rank, inner_meta_size, inner_sum;  // a tile of half the size
    unsigned dynamic_rank, dynamic_size, dynamic_sum;
};

__host__ __device__ unsigned value_of(unsigned rank, unsigned block) { return rank * 3 + 1 + block * 1000; }

template <unsigned N>
__global__ void tile_views(tile_view* out)
{
    __shared__ unsigned mates[1024];
    const cg::thread_block block = cg::this_thread_block();
    const unsigned r = block.thread_rank();
    const unsigned v = value_of(r, blockIdx.x);
    tile_view w{};
    w.block_rank = r;
    w.block_size = block.num_threads();
    w.group_x = block.group_index().x;
    w.thread_x = block.thread_index().x;
    w.thread_y = block.thread_index().y;
    w.dim_x = block.dim_threads().x;
    mates[r] = v;
    block.sync();
    w.reversed = mates[block.num_threads() - 1 - r];

    const cg::thread_block_tile<N> tile = cg::tiled_partition<N>(block);
    w.rank = tile.thread_rank();
    w.meta_rank = unsigned(tile.meta_group_rank());
    w.meta_size = unsigned(tile.meta_group_size());
    w.size = unsigned(tile.num_threads());
    w.sum = cg::reduce(tile, v, cg::plus<unsigned>());
    w.least = cg::reduce(tile, v, cg::less<unsigned>());
    w.greatest = cg::reduce(tile, v, cg::greater<unsigned>());
    w.leader = tile.shfl(v, 0);
    w.down = tile.shfl_down(v, 1);
    w.up = tile.shfl_up(v, 1);
    w.across = tile.shfl_xor(v, N / 2);
    w.ballot = tile.ballot(tile.thread_rank() % 2 == 0);
    w.any_last = tile.any(tile.thread_rank() == N - 1);
    w.all_positive = tile.all(v > 0);
    w.float_sum = cg::reduce(tile, float(v % 97), cg::plus<float>());
    tile.sync();

    if constexpr (N > 1) {  // a tile is cut from a larger one only
        const auto inner = cg::tiled_partition<N / 2>(tile);
        w.inner_rank = inner.thread_rank();
        w.inner_meta_rank = unsigned(inner.meta_group_rank());
        w.inner_meta_size = unsigned(inner.meta_group_size());
        w.inner_sum = cg::reduce(inner, v, cg::plus<unsigned>());
    }

    const cg::thread_group dynamic = cg::tiled_partition(block, N);
    w.dynamic_rank = unsigned(dynamic.thread_rank());
    w.dynamic_size = unsigned(dynamic.size());  // a thread_group has size() on every toolkit
    // A tile whose size is known at run time meets through shared memory: its sync orders it.
    mates[r] = v;
    dynamic.sync();
    for (unsigned k = 0; k < N; ++k) w.dynamic_sum += mates[r - r % N + k];
    out[blockIdx.x * block.num_threads() + r] = w;
}

struct tile_shape {
    dim3 grid, block;
};

template <unsigned N>
void check_tiles(const tile_shape& s)
{
    const unsigned per_block = s.block.x * s.block.y * s.block.z;
    device_array<tile_view> out(s.grid.x * per_block);
    zudediv::launch(tile_views<N>, s.grid, s.block, out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<tile_view> got = out.values();
    const unsigned half = N > 1 ? N / 2 : 1;
    for (unsigned b = 0; b < s.grid.x; ++b) {
        for (unsigned r = 0; r < per_block; ++r) {
            SCOPED_TRACE("tile " + std::to_string(N) + ", block " + std::to_string(b) + ", thread " +
                         std::to_string(r));
            const tile_view& w = got[b * per_block + r];
            const unsigned base = r - r % N;
            const auto value = [&](unsigned rank) { return value_of(rank, b); };
            unsigned sum = 0, float_sum = 0, inner_sum = 0, ballot = 0;
            for (unsigned k = 0; k < N; ++k) {
                sum += value(base + k);
                float_sum += value(base + k) % 97;
                if (k % 2 == 0) ballot |= 1u << k;
            }
            const unsigned inner_base = r - r % half;
            for (unsigned k = 0; k < half; ++k) inner_sum += value(inner_base + k);
            EXPECT_EQ(w.block_rank, r);
            EXPECT_EQ(w.block_size, per_block);
            EXPECT_EQ(w.group_x, b);
            EXPECT_EQ(w.thread_x, r % s.block.x);
            EXPECT_EQ(w.thread_y, r / s.block.x % s.block.y);
            EXPECT_EQ(w.dim_x, s.block.x);
            EXPECT_EQ(w.reversed, value(per_block - 1 - r));
            EXPECT_EQ(w.rank, r % N);
            EXPECT_EQ(w.meta_rank, r / N);
            EXPECT_EQ(w.meta_size, (per_block + N - 1) / N);
            EXPECT_EQ(w.size, N);
            EXPECT_EQ(w.sum, sum);
            EXPECT_EQ(w.least, value(base));
            EXPECT_EQ(w.greatest, value(base + N - 1));
            EXPECT_EQ(w.leader, value(base));
            EXPECT_EQ(w.down, r % N + 1 < N ? value(r + 1) : value(r));  // the last keeps its own
            EXPECT_EQ(w.up, r % N >= 1 ? value(r - 1) : value(r));
            EXPECT_EQ(w.across, value(base + ((r % N) ^ (N / 2))));
            EXPECT_EQ(w.ballot, ballot);
            EXPECT_EQ(w.any_last, 1);
            EXPECT_EQ(w.all_positive, 1);
            EXPECT_EQ(w.float_sum, float(float_sum));
            if (N > 1) {
                EXPECT_EQ(w.inner_rank, r % half);
                EXPECT_EQ(w.inner_meta_rank, r % N / half);
                EXPECT_EQ(w.inner_meta_size, N / half);
                EXPECT_EQ(w.inner_sum, inner_sum);
            }
            EXPECT_EQ(w.dynamic_rank, r % N);
            EXPECT_EQ(w.dynamic_size, N);
            EXPECT_EQ(w.dynamic_sum, sum);
        }
    }
}

TEST(CooperativeGroups, TilesOfEverySizeRankShuffleVoteAndReduce)
{
    // One-dimensional and two-dimensional blocks, several warps, several blocks, and a block whose
    // last warp holds 16 threads (whole tiles of up to 16 only).
    const tile_shape shapes[] = {{dim3(1), dim3(32)}, {dim3(2), dim3(64)}, {dim3(1), dim3(8, 12)}};
    for (const tile_shape& s : shapes) {
        check_tiles<1>(s);
        check_tiles<2>(s);
        check_tiles<4>(s);
        check_tiles<8>(s);
        check_tiles<16>(s);
        check_tiles<32>(s);
    }
    const tile_shape partial_warp{dim3(3), dim3(48)};
    check_tiles<4>(partial_warp);
    check_tiles<16>(partial_warp);
}

struct coalesced_view {
    unsigned entered;
    unsigned rank, size, leader, down, up, ballot, sum, least;
    int any_first;
};

// The threads of lanes 0, 3, ..., 30 take a branch and work as one group there.
__global__ void coalesced_views(coalesced_view* out)
{
    const unsigned t = threadIdx.x;
    const unsigned lane = t % 32;
    const unsigned v = t * 5 + 2;
    coalesced_view w{};
    if (lane % 3 == 0) {
        const cg::coalesced_group active = cg::coalesced_threads();
        w.entered = 1;
        w.rank = unsigned(active.thread_rank());
        w.size = unsigned(active.num_threads());
        w.leader = active.shfl(v, 0);
        w.down = active.shfl_down(v, 2);
        w.up = active.shfl_up(v, 1);
        w.ballot = active.ballot(active.thread_rank() % 2 == 0);
        w.sum = cg::reduce(active, v, cg::plus<unsigned>());
        w.least = cg::reduce(active, v, cg::less<unsigned>());
        w.any_first = active.any(active.thread_rank() == 0);
    }
    out[t] = w;
}

TEST(CooperativeGroups, CoalescedThreadsAreTheLanesOfTheBranchRankedByLane)
{
    const unsigned threads = 64;
    device_array<coalesced_view> out(threads);
    zudediv::launch(coalesced_views, dim3(1), dim3(threads), out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<coalesced_view> got = out.values();
    for (unsigned t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const coalesced_view& w = got[t];
        if (t % 32 % 3 != 0) {
            EXPECT_EQ(w.entered, 0u);
            continue;
        }
        const unsigned warp_base = t - t % 32;
        const auto value = [&](unsigned rank) { return (warp_base + rank * 3) * 5 + 2; };  // by rank
        const unsigned rank = t % 32 / 3, size = 11;
        unsigned sum = 0;
        for (unsigned k = 0; k < size; ++k) sum += value(k);
        EXPECT_EQ(w.rank, rank);
        EXPECT_EQ(w.size, size);
        EXPECT_EQ(w.leader, value(0));
        EXPECT_EQ(w.down, rank + 2 < size ? value(rank + 2) : value(rank));
        EXPECT_EQ(w.up, rank >= 1 ? value(rank - 1) : value(rank));
        EXPECT_EQ(w.ballot, 0x555u);  // ranks 0, 2, ..., 10
        EXPECT_EQ(w.sum, sum);
        EXPECT_EQ(w.least, value(0));
        EXPECT_EQ(w.any_first, 1);
    }
}

// A tile shuffles values wider than 64 bits whole.
__global__ void shuffle_wide(double2* out)
{
    const auto tile = cg::tiled_partition<8>(cg::this_thread_block());
    const unsigned r = cg::this_thread_block().thread_rank();
    const double2 mine = make_double2(r + 0.5, -double(r));
    out[r] = tile.shfl_down(mine, 3);
}

TEST(CooperativeGroups, TileShufflesCarryWideValues)
{
    device_array<double2> out(32);
    zudediv::launch(shuffle_wide, dim3(1), dim3(32), out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<double2> got = out.values();
    for (unsigned r = 0; r < 32; ++r) {
        const unsigned from = r % 8 + 3 < 8 ? r + 3 : r;
        EXPECT_EQ(got[r].x, from + 0.5) << "thread " << r;
        EXPECT_EQ(got[r].y, -double(from)) << "thread " << r;
    }
}

// Each thread hands its value to the next thread of the grid, across blocks, through one grid barrier.
__global__ void grid_exchange(unsigned* values, unsigned* received, int* valid)
{
    const cg::grid_group grid = cg::this_grid();
    const unsigned long long rank = grid.thread_rank();
    values[rank] = unsigned(rank * 7 + 1);
    grid.sync();
    received[rank] = values[(rank + 1) % grid.num_threads()];
    if (rank == 0) *valid = grid.is_valid() ? 1 : 0;
}

TEST(CooperativeGroups, AGridBarrierOfACooperativeLaunchJoinsEveryBlock)
{
    int per_multiprocessor = 0, multiprocessors = 0;
    const int threads = 64;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&per_multiprocessor, grid_exchange, threads, 0),
              cudaSuccess);
    ASSERT_EQ(cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
    const int fit = per_multiprocessor * multiprocessors;
    ASSERT_GE(fit, 1);
    const unsigned blocks = unsigned(fit < 3 ? fit : 3);
    const unsigned n = blocks * threads;
    device_array<unsigned> values(n, 0u), received(n, 0u);
    device_array<int> valid(1, 0);
    unsigned* v = values.get();
    unsigned* r = received.get();
    int* ok = valid.get();
    void* args[] = {&v, &r, &ok};
    ASSERT_EQ(cudaLaunchCooperativeKernel(grid_exchange, dim3(blocks), dim3(threads), args), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> got = received.values();
    for (unsigned k = 0; k < n; ++k) EXPECT_EQ(got[k], (k + 1) % n * 7 + 1) << "thread " << k;
    EXPECT_EQ(valid.values()[0], 1);
}

}  // namespace
