// Deterministic generators whose whole state is a caller-held seed (a 29-bit LCG on a 32-bit seed,
// an LCG modulo 2^32 - 1 on a 64-bit seed) and float hashes that turn coordinates into repeatable
// noise in [0, 1). All callable on host and device; seeds and uniform draws are bit-identical on
// both.
#pragma once

#include "zudediv/common.h"

#include <cstdint>

namespace zudediv {

/// Advances a 32-bit seed: s = (s * 25137 + 1) wrapped in 32 bits, reduced to [0, 2^29) (the low
/// 29 bits, for negative seeds too). A null pointer does nothing.
__host__ __device__ void dpr32_nextseed(std::int32_t* seed);
/// Advances the seed and returns it times 2^-29 in float, in [0, 1]: new seeds from 536870896 up
/// round to exactly 1.0. A null pointer draws from a local seed 1 (always 4.68231737613678e-05).
__host__ __device__ float dpr32_randf(std::int32_t* seed);
/// Box-Muller cosine branch on two successive draws: sqrtf(-2 logf(u1)) cosf(6.2831855 u2). Each
/// call advances the seed twice; a first draw of 0 gives an infinity. Null: local seed 1
/// (1.9771644 on the host). The device's logf and cosf may differ from the host's in the last bits.
__host__ __device__ float dpr32_randnf(std::int32_t* seed);
/// Advances a 64-bit seed: s = (s * 1201633 + 1) wrapped in 64 bits, remainder by 2^32 - 1 folded
/// into [0, 4294967294]. A null pointer does nothing.
__host__ __device__ void dpr64_nextseed(std::int64_t* seed);
/// Advances the seed and returns it / 4294967294.0, in [0, 1]. Null: local seed 0 (always
/// 2.3283064376228985e-10).
__host__ __device__ double dpr64_randd(std::int64_t* seed);
/// Advances the seed and returns it times 2^-32 in float. Null: local seed 0 (always 2^-32).
__host__ __device__ float dpr64_randf(std::int64_t* seed);

/// Prints ten dpr32_randf and ten dpr32_randnf draws from seed 133. Host only.
void test_dprg32();
/// Prints ten dpr64_randd and ten dpr64_randf draws from seed 133. Host only.
void test_dprg64();

/// Hash of x in [0, 1): even in x, periodic with period 10000 (where x + 10000 is exact); NaN
/// for infinite or NaN x. The device fuses the first round's product and sum into one FMA, the
/// host rounds every step, so results differ between them for many inputs.
__host__ __device__ float fhash1d_su(float x);
/// Folds z, then y, then x through fhash1d_su(1000 h h + v); NaN if any coordinate is not finite.
__host__ __device__ float fhash3d_su(float x, float y, float z);
/// Folds w, z, y, then x the same way.
__host__ __device__ float fhash4d_su(float x, float y, float z, float w);

}  // namespace zudediv
