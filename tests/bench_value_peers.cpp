// The value code's peers (bench/value_peers.h) built with -ffp-contract=off, as
// bench/value_instructions builds its same-bits peers, for bench_peers_test.cu to compare with the
// library built as the caller builds it.
#include "../bench/value_peers.h"

#define ZUDEDIV_UNFUSED_PEER(name, In, Out, expr, ours)                                                            \
    {#name, nullptr,                                                                                               \
     [] { return value_peers::results_of<In, Out>([](const In& x, const In& y) { return (void)y, Out(expr); }); }, \
     #ours},
extern const value_peers::measure unfused_value_peers[] = {
    ZUDEDIV_VALUE_PEERS(ZUDEDIV_UNFUSED_PEER){nullptr, nullptr, nullptr, nullptr}};
