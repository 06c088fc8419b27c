// Seeded generators and float hashes.
#include "zudediv/didad_random.h"

#include <math.h>
#include <stdio.h>

namespace zudediv {

static __constant__ const std::int32_t dpr32_mult = 25137;
static __constant__ const std::int32_t dpr32_mod = 536870912;  // 2^29
static __constant__ const std::int64_t random_dpr64_mult = 1201633;
static __constant__ const std::int64_t random_dpr64_mod = 4294967295;  // 2^32 - 1, not 2^32

namespace {

constexpr float two_to_minus_29 = 1.862645149230957031250e-09f;   // 0x31000000
constexpr float two_to_minus_32 = 2.3283064365386962890625e-10f;  // 0x2F800000

// One step of a generator: x = s * mult + 1 wrapped in the seed's width (the unsigned twin keeps
// that free of signed overflow), then the truncated remainder by mod folded into [0, mod).
template <typename S, typename U>
__host__ __device__ S lcg_step(S s, S mult, S mod)
{
    const S x = S(U(s) * U(mult) + U(1));
    S r = x % mod;
    if (r < 0) r += mod;
    return r;
}

}  // namespace

__host__ __device__ void dpr32_nextseed(std::int32_t* seed)
{
    if (seed != nullptr) *seed = lcg_step<std::int32_t, std::uint32_t>(*seed, dpr32_mult, dpr32_mod);
}

__host__ __device__ float dpr32_randf(std::int32_t* seed)
{
    std::int32_t working = seed != nullptr ? *seed : 1;
    dpr32_nextseed(&working);
    if (seed != nullptr) *seed = working;
    return float(working) * two_to_minus_29;
}

__host__ __device__ float dpr32_randnf(std::int32_t* seed)
{
    std::int32_t working = seed != nullptr ? *seed : 1;
    const float u1 = dpr32_randf(&working);
    const float u2 = dpr32_randf(&working);
    const float t = ::logf(u1) * -2.0f;
    const float s = ::sqrtf(t);
    const float c = ::cosf(u2 * 6.2831855f);
    if (seed != nullptr) *seed = working;
    return c * s;
}

__host__ __device__ void dpr64_nextseed(std::int64_t* seed)
{
    if (seed != nullptr) *seed = lcg_step<std::int64_t, std::uint64_t>(*seed, random_dpr64_mult, random_dpr64_mod);
}

__host__ __device__ double dpr64_randd(std::int64_t* seed)
{
    std::int64_t working = seed != nullptr ? *seed : 0;
    dpr64_nextseed(&working);
    if (seed != nullptr) *seed = working;
    return double(working) / 4294967294.0;
}

__host__ __device__ float dpr64_randf(std::int64_t* seed)
{
    std::int64_t working = seed != nullptr ? *seed : 0;
    dpr64_nextseed(&working);
    if (seed != nullptr) *seed = working;
    return float(working) * two_to_minus_32;
}

namespace {

template <typename Seed, typename Draw>
void print_draws(const char* title, Draw draw)
{
    if (title != nullptr) puts(title);
    Seed seed = 133;
    for (int k = 0; k < 10; ++k) {
        const double value = draw(&seed);
        printf("seed: %lld rand: %1.4f\n", static_cast<long long>(seed), value);
    }
}

}  // namespace

void test_dprg32()
{
    puts("Tests for dprg:");
    print_draws<std::int32_t>("dpr32_randf test", dpr32_randf);
    print_draws<std::int32_t>("\n\ndpr32_randnf test", dpr32_randnf);
}

void test_dprg64()
{
    puts("Tests for dprg:");
    print_draws<std::int64_t>("dpr64_randd test", dpr64_randd);
    puts("\n");
    print_draws<std::int64_t>("dpr64_randf test", dpr64_randf);
}

__host__ __device__ float fhash1d_su(float x)
{
    // |x| as a sum of two selected terms, so an infinite x meets inf * 0 and gives NaN.
    const float a = (x > 0 ? x : 0.0f * x) + (x < 0 ? -x : (-x) * 0.0f);
    const float b = ::fmodf(a, 10000.0f);
    const float c1 = ::fmodf(platform::fma_on_gpu(3678.453f + b, b, 7890.453f), 10000.0f);
    const float c2 = ::fmodf((8927.214f + c1) * c1, 10000.0f);
    const float c3 = ::fmodf((3656.234f + c2) * c2, 10000.0f);
    return c3 / 10000.0f;
}

namespace {

// One fold of the multi-dimensional hashes: fhash1d_su(1000 h h + v), fused on a GPU.
__host__ __device__ float fold(float h, float v) { return fhash1d_su(platform::fma_on_gpu(1000.0f * h, h, v)); }

}  // namespace

__host__ __device__ float fhash3d_su(float x, float y, float z)
{
    float h = fhash1d_su(z);
    h = fold(h, y);
    return fold(h, x);
}

__host__ __device__ float fhash4d_su(float x, float y, float z, float w)
{
    float h = fhash1d_su(w);
    h = fold(h, z);
    h = fold(h, y);
    return fold(h, x);
}

}  // namespace zudediv
