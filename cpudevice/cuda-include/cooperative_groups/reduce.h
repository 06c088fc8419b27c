// cooperative_groups::reduce over a tile of fixed size or a coalesced group, with the operators CUDA names:
// plus, less (the least), greater (the greatest), bit_and, bit_or, bit_xor. Every thread of the
// group gets the result. A tile whose size is fixed combines its values pairwise in a butterfly,
// as a GPU's shuffles do; other groups combine them in rank order.
#pragma once

#include <cooperative_groups.h>

namespace cooperative_groups {

template <typename T>
struct plus {
    T operator()(const T& a, const T& b) const { return a + b; }
};
template <typename T>
struct less {
    T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
template <typename T>
struct greater {
    T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
template <typename T>
struct bit_and {
    T operator()(const T& a, const T& b) const { return a & b; }
};
template <typename T>
struct bit_or {
    T operator()(const T& a, const T& b) const { return a | b; }
};
template <typename T>
struct bit_xor {
    T operator()(const T& a, const T& b) const { return a ^ b; }
};

namespace details {

struct group_access {
    static unsigned mask(const thread_group& g) { return g.mask_; }
};

/// op over the values of the lanes of mask in lane order.
template <typename T, typename Op>
T reduce_in_order(unsigned mask, const T& value, Op op)
{
    T total = value;
    bool first = true;
    for (unsigned left = mask; left != 0; left &= left - 1) {
        const T lane_value = group_shuffle(zudediv::cpudevice::warp_kind::shfl, mask, value, __builtin_ctz(left), 32);
        total = first ? lane_value : op(total, lane_value);
        first = false;
    }
    return total;
}

/// op over a full tile of size lanes in a butterfly.
template <typename T, typename Op>
T reduce_butterfly(unsigned mask, unsigned size, T value, Op op)
{
    for (unsigned offset = size / 2; offset > 0; offset /= 2)
        value = op(value, group_shuffle(zudediv::cpudevice::warp_kind::shfl_xor, mask, value, int(offset), int(size)));
    return value;
}

}  // namespace details

template <unsigned int Size, typename Parent, typename T, typename Op>
T reduce(const thread_block_tile<Size, Parent>& group, T value, Op op)
{
    const unsigned mask = details::group_access::mask(group);
    // A tile at the partial end of a block has fewer threads than its size.
    if (unsigned(__builtin_popcount(mask)) != Size) return details::reduce_in_order(mask, value, op);
    return details::reduce_butterfly(mask, Size, value, op);
}

template <typename T, typename Op>
T reduce(const coalesced_group& group, T value, Op op)
{
    return details::reduce_in_order(details::group_access::mask(group), value, op);
}

}  // namespace cooperative_groups
