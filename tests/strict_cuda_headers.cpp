// The headers under CUDA's names that kernels include, under a strict user's warnings on the CPU
// device: a CUDA program built with them must not see warnings of ours. The function is never
// run; instantiating the templates is the point.
#include <cuda_runtime.h>

#include <cassert>
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#include <math_constants.h>
#include <vector_types.h>

namespace cg = cooperative_groups;

int strict_cuda_headers_use(int v)
{
    const auto tile = cg::tiled_partition<16>(cg::this_thread_block());
    const cg::coalesced_group active = cg::coalesced_threads();
    assert(v > 0);
    double2 pair = make_double2(1.0, 2.0);
    pair = tile.shfl(pair, 1);
    const float3 point = make_float3(1.0f, 2.0f, 3.0f);
    return cg::reduce(tile, v, cg::plus<int>()) + cg::reduce(active, v, cg::less<int>()) + int(pair.x) +
           __float2int_rn(CUDART_PI_F * point.z) + int(clock64()) + __mul24(v, v) + int(__match_any_sync(~0u, v)) +
           __reduce_add_sync(~0u, v) + int(tile.meta_group_rank()) + int(cg::this_grid().thread_rank()) +
           int(min(v, 3u)) + __double2int_rd(__ll2double_ru(1ll << 60));
}
