// The peers' measures for bench/value_instructions. Built as the caller's compiler builds them
// (at -O3 -march=haswell GCC contracts their a * b + c into FMAs) and, with
// ZUDEDIV_VALUE_PEERS_UNFUSED, once more with -ffp-contract=off: the same peer code, rounding every
// product on its own as the library does, named <peer>_unfused.
#include "value_peers.h"

#ifdef ZUDEDIV_VALUE_PEERS_UNFUSED
#define ZUDEDIV_PEER_SUFFIX _unfused
#define ZUDEDIV_PEER_SUFFIX_TEXT "_unfused"
#else
#define ZUDEDIV_PEER_SUFFIX
#define ZUDEDIV_PEER_SUFFIX_TEXT ""
#endif
#define ZUDEDIV_PEER_FUNCTION(name) ZUDEDIV_VALUE_CAT(ZUDEDIV_VALUE_CAT(measure_, name), ZUDEDIV_PEER_SUFFIX)

#define ZUDEDIV_PEER_MEASURE(name, In, Out, expr, ours) \
    ZUDEDIV_VALUE_MEASURE(ZUDEDIV_PEER_FUNCTION(name), In, Out, expr)
ZUDEDIV_VALUE_PEERS(ZUDEDIV_PEER_MEASURE)

#define ZUDEDIV_PEER_ENTRY(name, In, Out, expr, ours) \
    {#name ZUDEDIV_PEER_SUFFIX_TEXT, ZUDEDIV_PEER_FUNCTION(name), value_peers::stored_results<Out>, #ours},
extern const value_peers::measure ZUDEDIV_VALUE_CAT(peer_measures, ZUDEDIV_PEER_SUFFIX)[] = {
    ZUDEDIV_VALUE_PEERS(ZUDEDIV_PEER_ENTRY){nullptr, nullptr, nullptr, nullptr}};
