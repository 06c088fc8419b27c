// Cooperative groups for the CPU device: the thread block, its tiles of 1 to 32 threads (a power
// of two, fixed at compile time or given at run time), the coalesced group of the threads of a
// warp that arrive together, and the grid of a cooperative launch. They are built on the CPU
// device's barriers and warp intrinsics, whose rules they share: every thread of a group must take
// part in its collective calls. Tiles lie within warps, in the order of the linear thread index
// (x fastest). Multi-device groups are not here.
#pragma once

#include "zudediv/cpudevice/device_functions.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cooperative_groups {

namespace details {

struct group_access;

inline unsigned linear_thread() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }

inline unsigned block_threads() { return blockDim.x * blockDim.y * blockDim.z; }

/// The lanes [base, base + size) of a warp, size 1 to 32.
inline unsigned lane_run(unsigned base, unsigned size)
{
    return (size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u) << base;
}

/// The lanes of the calling thread's warp that exist: the last warp of a block may be partial.
inline unsigned present_lanes()
{
    const unsigned warp_base = linear_thread() & ~31u;
    const unsigned left = block_threads() - warp_base;
    return lane_run(0, left < 32 ? left : 32);
}

/// The lane of the rank-th set bit of mask.
inline unsigned lane_of_rank(unsigned mask, unsigned rank)
{
    for (unsigned k = 0; k < rank; ++k) mask &= mask - 1;
    return unsigned(__builtin_ctz(mask));
}

/// Lanes of mask as bits by rank: bit k for the lane of the k-th set bit of mask.
inline unsigned by_rank(unsigned lanes, unsigned mask)
{
    unsigned out = 0;
    unsigned k = 0;
    for (unsigned left = mask; left != 0; left &= left - 1, ++k)
        if ((lanes & left & (0u - left)) != 0) out |= 1u << k;
    return out;
}

/// A shuffle of any trivially copyable value, in pieces of at most 64 bits.
template <typename T>
inline T group_shuffle(zudediv::cpudevice::warp_kind kind, unsigned mask, const T& var, int arg, int width)
{
    static_assert(std::is_trivially_copyable<T>::value, "a group shuffles trivially copyable values");
    if constexpr (sizeof(T) <= sizeof(std::uint64_t)) {
        return zudediv::cpudevice::shuffle(kind, mask, var, arg, width);
    } else {
        constexpr std::size_t pieces = (sizeof(T) + 7) / 8;
        std::uint64_t bits[pieces] = {};
        std::memcpy(bits, &var, sizeof(T));
        for (std::size_t k = 0; k < pieces; ++k) bits[k] = zudediv::cpudevice::shuffle(kind, mask, bits[k], arg, width);
        T out;
        std::memcpy(&out, bits, sizeof(T));
        return out;
    }
}

/// Stops the launch: a group asked for what it cannot be.
[[noreturn]] inline void refuse(const char* why) { zudediv::cpudevice::stop_launch(why); }

}  // namespace details

/// Any group: a block, a tile or a coalesced group, as its collective calls see it.
class thread_group {
public:
    /// Waits for every thread of the group.
    void sync() const
    {
        if (kind_ == kind::block) {
            __syncthreads();
        } else {
            __syncwarp(mask_);
        }
    }
    unsigned long long num_threads() const { return size_; }
    unsigned long long size() const { return size_; }
    /// The calling thread's rank in the group, from 0.
    unsigned long long thread_rank() const { return rank_; }

protected:
    enum class kind : unsigned char { block, tile, coalesced };
    thread_group(kind k, unsigned mask, unsigned size, unsigned rank, unsigned meta_rank, unsigned meta_size)
        : kind_(k), mask_(mask), size_(size), rank_(rank), meta_rank_(meta_rank), meta_size_(meta_size)
    {
    }
    friend thread_group tiled_partition(const thread_group& parent, unsigned int tile_size);
    friend struct details::group_access;

    kind kind_;
    unsigned mask_;  // the group's lanes in the calling thread's warp (tiles, coalesced groups)
    unsigned size_;
    unsigned rank_;
    unsigned meta_rank_;
    unsigned meta_size_;
};

/// The threads of the calling thread's block.
class thread_block : public thread_group {
public:
    thread_block() : thread_group(kind::block, 0, details::block_threads(), details::linear_thread(), 0, 1) {}
    static void sync() { __syncthreads(); }
    static unsigned int thread_rank() { return details::linear_thread(); }
    static unsigned int num_threads() { return details::block_threads(); }
    static unsigned int size() { return details::block_threads(); }
    static dim3 group_index() { return dim3(blockIdx); }
    static dim3 thread_index() { return dim3(threadIdx); }
    static dim3 dim_threads() { return dim3(blockDim); }
    static dim3 group_dim() { return dim3(blockDim); }
};

inline thread_block this_thread_block() { return thread_block(); }

template <unsigned int Size, typename Parent = void>
class thread_block_tile;

/// A tile of Size threads (a power of two up to 32) of a block, or of a larger tile: the ranks
/// [k Size, (k + 1) Size) of the parent for the k-th tile.
template <unsigned int Size>
class thread_block_tile<Size, void> : public thread_group {
    static_assert(Size >= 1 && Size <= 32 && (Size & (Size - 1)) == 0,
                  "a thread_block_tile has a power of two from 1 to 32 threads");

public:
    /// The tile of the calling thread among the tiles of a parent of parent_size threads.
    explicit thread_block_tile(unsigned parent_rank, unsigned parent_size)
        : thread_group(kind::tile, tile_lanes(), Size, parent_rank % Size, parent_rank / Size,
                       (parent_size + Size - 1) / Size)
    {
    }

    static constexpr unsigned int num_threads() { return Size; }
    static constexpr unsigned int size() { return Size; }
    unsigned int thread_rank() const { return rank_; }
    /// The tile's rank among the tiles its parent was cut into, and their number.
    unsigned int meta_group_rank() const { return meta_rank_; }
    unsigned int meta_group_size() const { return meta_size_; }
    void sync() const { __syncwarp(mask_); }

    /// var of the thread of rank src_rank (modulo Size).
    template <typename T>
    T shfl(T var, unsigned int src_rank) const
    {
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl, mask_, var, int(src_rank), int(Size));
    }
    /// var of rank - delta; the caller's own where that is below 0.
    template <typename T>
    T shfl_up(T var, unsigned int delta) const
    {
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl_up, mask_, var, int(delta), int(Size));
    }
    /// var of rank + delta; the caller's own where that is past the tile.
    template <typename T>
    T shfl_down(T var, unsigned int delta) const
    {
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl_down, mask_, var, int(delta), int(Size));
    }
    /// var of rank ^ lane_mask.
    template <typename T>
    T shfl_xor(T var, unsigned int lane_mask) const
    {
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl_xor, mask_, var, int(lane_mask), int(Size));
    }
    int any(int predicate) const { return __any_sync(mask_, predicate); }
    int all(int predicate) const { return __all_sync(mask_, predicate); }
    /// Bit k set when the thread of rank k has a nonzero predicate.
    unsigned int ballot(int predicate) const { return __ballot_sync(mask_, predicate) >> base_lane(); }
    /// The ranks whose value has the same bits as the caller's.
    template <typename T>
    unsigned int match_any(T value) const
    {
        return zudediv::cpudevice::match_any(mask_, value) >> base_lane();
    }
    /// All ranks when every thread holds the same bits (pred = true), else 0.
    template <typename T>
    unsigned int match_all(T value, int& pred) const
    {
        return zudediv::cpudevice::match_all(mask_, value, &pred) >> base_lane();
    }

private:
    static unsigned base_lane() { return details::linear_thread() & 31u & ~(Size - 1u); }
    static unsigned tile_lanes() { return details::lane_run(base_lane(), Size) & details::present_lanes(); }
};

/// The same tile, knowing the type of the group it was cut from; converts to thread_block_tile<Size>.
template <unsigned int Size, typename Parent>
class thread_block_tile : public thread_block_tile<Size, void> {
public:
    using thread_block_tile<Size, void>::thread_block_tile;
};

/// The calling thread's tile of Size threads of the block.
template <unsigned int Size>
thread_block_tile<Size, thread_block> tiled_partition(const thread_block& parent)
{
    return thread_block_tile<Size, thread_block>(parent.thread_rank(), parent.num_threads());
}

/// The calling thread's tile of Size threads of a larger tile.
template <unsigned int Size, unsigned int ParentSize, typename Grandparent>
thread_block_tile<Size, thread_block_tile<ParentSize, Grandparent>> tiled_partition(
    const thread_block_tile<ParentSize, Grandparent>& parent)
{
    static_assert(Size < ParentSize, "a tile is cut from a larger tile");
    return thread_block_tile<Size, thread_block_tile<ParentSize, Grandparent>>(parent.thread_rank(), ParentSize);
}

/// The calling thread's tile of tile_size threads (a power of two up to 32) of a block or a
/// tile; another size stops the launch.
inline thread_group tiled_partition(const thread_group& parent, unsigned int tile_size)
{
    if (tile_size == 0 || tile_size > 32 || (tile_size & (tile_size - 1)) != 0)
        details::refuse("tiled_partition: a tile has a power of two from 1 to 32 threads");
    if (parent.kind_ == thread_group::kind::coalesced)
        details::refuse("tiled_partition: a coalesced group is not cut into tiles here");
    if (parent.kind_ == thread_group::kind::tile && tile_size > parent.size_)
        details::refuse("tiled_partition: a tile is cut from a larger group");
    const unsigned base = details::linear_thread() & 31u & ~(tile_size - 1u);
    const unsigned mask = details::lane_run(base, tile_size) & details::present_lanes();
    const unsigned rank = unsigned(parent.thread_rank());
    const unsigned parent_size = unsigned(parent.num_threads());
    return thread_group(thread_group::kind::tile, mask, tile_size, rank % tile_size, rank / tile_size,
                        (parent_size + tile_size - 1) / tile_size);
}

/// The threads of the calling thread's warp that arrive here together, ranked by lane.
class coalesced_group : public thread_group {
public:
    explicit coalesced_group(unsigned mask)
        : thread_group(kind::coalesced, mask, unsigned(__builtin_popcount(mask)),
                       unsigned(__builtin_popcount(mask & ((1u << (details::linear_thread() & 31u)) - 1u))), 0, 1)
    {
    }

    unsigned int num_threads() const { return size_; }
    unsigned int size() const { return size_; }
    unsigned int thread_rank() const { return rank_; }
    unsigned int meta_group_rank() const { return 0; }
    unsigned int meta_group_size() const { return 1; }
    void sync() const { __syncwarp(mask_); }

    /// var of the thread of rank src_rank (modulo the size).
    template <typename T>
    T shfl(T var, unsigned int src_rank) const
    {
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl, mask_, var,
                                      int(details::lane_of_rank(mask_, src_rank % size_)), 32);
    }
    /// var of rank - delta; the caller's own where that is below 0.
    template <typename T>
    T shfl_up(T var, unsigned int delta) const
    {
        const unsigned source = rank_ >= delta ? rank_ - delta : rank_;
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl, mask_, var,
                                      int(details::lane_of_rank(mask_, source)), 32);
    }
    /// var of rank + delta; the caller's own where that is past the group.
    template <typename T>
    T shfl_down(T var, unsigned int delta) const
    {
        const unsigned source = rank_ + delta < size_ ? rank_ + delta : rank_;
        return details::group_shuffle(zudediv::cpudevice::warp_kind::shfl, mask_, var,
                                      int(details::lane_of_rank(mask_, source)), 32);
    }
    int any(int predicate) const { return __any_sync(mask_, predicate); }
    int all(int predicate) const { return __all_sync(mask_, predicate); }
    /// Bit k set when the thread of rank k has a nonzero predicate.
    unsigned int ballot(int predicate) const { return details::by_rank(__ballot_sync(mask_, predicate), mask_); }
    template <typename T>
    unsigned int match_any(T value) const
    {
        return details::by_rank(zudediv::cpudevice::match_any(mask_, value), mask_);
    }
    template <typename T>
    unsigned int match_all(T value, int& pred) const
    {
        return details::by_rank(zudediv::cpudevice::match_all(mask_, value, &pred), mask_);
    }
};

/// The threads of the calling thread's warp that reach this call together (the place of the call
/// tells calls apart, as for __activemask).
inline coalesced_group coalesced_threads(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
{
    return coalesced_group(zudediv::cpudevice::active_lanes(file, line));
}

/// Every thread of the grid. sync() is the grid barrier of a launch by
/// cudaLaunchCooperativeKernel; in any other launch it stops the launch (is_valid() is false there).
class grid_group {
public:
    void sync() const { zudediv::cpudevice::grid_sync(); }
    bool is_valid() const { return zudediv::cpudevice::in_cooperative_grid(); }
    /// The calling thread's rank: its block's linear index times the block's threads, plus its
    /// rank in the block.
    unsigned long long thread_rank() const
    {
        return block_rank() * details::block_threads() + details::linear_thread();
    }
    unsigned long long num_threads() const { return num_blocks() * details::block_threads(); }
    unsigned long long size() const { return num_threads(); }
    unsigned long long block_rank() const
    {
        return blockIdx.x + std::uint64_t(gridDim.x) * (blockIdx.y + std::uint64_t(gridDim.y) * blockIdx.z);
    }
    unsigned long long num_blocks() const { return std::uint64_t(gridDim.x) * gridDim.y * gridDim.z; }
    dim3 block_index() const { return dim3(blockIdx); }
    dim3 dim_blocks() const { return dim3(gridDim); }
    dim3 group_dim() const { return dim3(gridDim); }
};

inline grid_group this_grid() { return grid_group(); }

/// The free forms of the members, of the members' types (a tile's rank is an unsigned int, a
/// grid's an unsigned long long, as a program's printf formats expect).
template <typename Group>
inline void sync(const Group& group)
{
    group.sync();
}
template <typename Group>
inline auto thread_rank(const Group& group) -> decltype(group.thread_rank())
{
    return group.thread_rank();
}
template <typename Group>
inline auto num_threads(const Group& group) -> decltype(group.num_threads())
{
    return group.num_threads();
}
template <typename Group>
inline auto group_size(const Group& group) -> decltype(group.num_threads())
{
    return group.num_threads();
}

}  // namespace cooperative_groups
