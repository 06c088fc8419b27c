// The source translator over arbitrary bytes: it either refuses the source with an error or gives
// a translation with exactly the source's lines after its own header, never crashes or reads out
// of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view source(reinterpret_cast<const char*>(data), size);
    zudediv::translate::unit_state state;
    std::string out;
    try {
        out = zudediv::translate::translate_source(source, "fuzz.cu", {}, state, nullptr);
    } catch (const zudediv::translate::translate_error&) {
        return 0;
    }
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    const std::size_t body = out.find("#line 1 \"fuzz.cu\"\n");
    if (body == std::string::npos) std::abort();
    const auto lines = [](std::string_view s) { return std::count(s.begin(), s.end(), '\n'); };
    if (lines(std::string_view(out).substr(body)) - 1 != lines(source)) std::abort();
    return 0;
}
