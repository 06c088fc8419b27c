// The value code and its peers (GLM, Eigen, std) counted in instructions. Each measure_* function
// runs one operation `repeats` times on operands read from memory and stores every result to
// memory, a compiler barrier between calls, so that callgrind's inclusive count of it, less that
// of the same loop doing nothing (measure_loop), divided by `repeats`, is what one call costs a
// caller whose values live in arrays. The operands are built before any measure runs, each library
// in its own types, from the same doubles (value_peers.h). bench/value_instructions.py runs the
// builds under callgrind and prints the table; run alone this prints which peers give the
// library's bits over those operands.
#include "value_peers.h"
#include "zudediv/didad_random.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using value_peers::inputs;
using value_peers::repeats;
using value_peers::results;
using value_peers::stored;
using zudediv::dpr32_randf;
using zudediv::dpr32_randnf;

// The loop alone: what every measure spends besides the operation.
extern "C" __attribute__((noinline)) void measure_loop()
{
    for (int i = 0; i < repeats; ++i) stored(&results<double>[i & (inputs - 1)]);
}

#define ZUDEDIV_OURS_MEASURE(name, In, Out, expr) ZUDEDIV_VALUE_MEASURE(measure_##name, In, Out, expr)
ZUDEDIV_VALUE_OURS(ZUDEDIV_OURS_MEASURE)

// The generators: one draw each, the seed carried from draw to draw.
extern "C" __attribute__((noinline)) void measure_ours_randf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = dpr32_randf(&seed);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_ours_randnf()
{
    std::int32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = dpr32_randnf(&seed);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
// A plain LCG with the same constants, as a user would write it: the step's own cost.
extern "C" __attribute__((noinline)) void measure_plain_lcg_randf()
{
    std::uint32_t seed = 15;
    for (int i = 0; i < repeats; ++i) {
        seed = (seed * 25137u + 1u) & 0x1FFFFFFFu;
        results<float>[i & (inputs - 1)] = float(seed) * 1.862645149230957e-09f;
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_std_minstd_uniform()
{
    std::minstd_rand gen(15);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = u(gen);
        stored(&results<float>[i & (inputs - 1)]);
    }
}
extern "C" __attribute__((noinline)) void measure_std_minstd_normal()
{
    std::minstd_rand gen(15);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < repeats; ++i) {
        results<float>[i & (inputs - 1)] = n(gen);
        stored(&results<float>[i & (inputs - 1)]);
    }
}

// The peers' measures (value_instructions_peers.cpp), as the caller's compiler builds them and,
// where it would fuse, with every product rounded on its own.
extern const value_peers::measure peer_measures[];
#ifdef ZUDEDIV_COUNT_UNFUSED_PEERS
extern const value_peers::measure peer_measures_unfused[];
#endif

namespace {

std::vector<double> no_results() { return {}; }

#define ZUDEDIV_OURS_ENTRY(name, In, Out, expr) {#name, measure_##name, value_peers::stored_results<Out>, ""},
const value_peers::measure own_measures[] = {
    {"loop", measure_loop, no_results, ""},
    ZUDEDIV_VALUE_OURS(ZUDEDIV_OURS_ENTRY){"ours_randf", measure_ours_randf, no_results, ""},
    {"ours_randnf", measure_ours_randnf, no_results, ""},
    {"plain_lcg_randf", measure_plain_lcg_randf, no_results, ""},
    {"std_minstd_uniform", measure_std_minstd_uniform, no_results, ""},
    {"std_minstd_normal", measure_std_minstd_normal, no_results, ""},
    {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

// Runs every measure once, then prints, for each peer, whether its results over all operands have
// the bits of the library's operation it stands beside ("bits <peer> same" or "... other").
int main()
{
    value_peers::fill_all_operands();
    std::map<std::string, std::vector<double>> got;
    std::vector<const value_peers::measure*> peers;
    const value_peers::measure* const tables[] = {
        own_measures,
        peer_measures,
#ifdef ZUDEDIV_COUNT_UNFUSED_PEERS
        peer_measures_unfused,
#endif
    };
    for (const value_peers::measure* table : tables) {
        for (const value_peers::measure* m = table; m->name != nullptr; ++m) {
            m->run();
            got[m->name] = m->results();
            if (*m->beside != '\0') peers.push_back(m);
        }
    }
    for (const value_peers::measure* m : peers) {
        const bool same = value_peers::same_bits(got[m->name], got[m->beside]);
        std::printf("bits %s %s\n", m->name, same ? "same" : "other");
    }
    std::printf("repeats %d\n", repeats);
    return 0;
}
