// Self-checks of the seeded generators, which are defined inline in the header.
#include "zudediv/didad_random.h"

#include <stdio.h>

namespace zudediv {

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

}  // namespace zudediv
