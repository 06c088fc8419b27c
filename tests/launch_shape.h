// A launch's grid and block, for the tables of launch shapes the suites run a kernel over, and
// their description for a failing case.
#pragma once

#include "zudediv/platform.h"

#include <string>

struct shape {
    dim3 grid;
    dim3 block;
};

inline std::string describe(const shape& s)
{
    return "grid " + std::to_string(s.grid.x) + "x" + std::to_string(s.grid.y) + "x" + std::to_string(s.grid.z) +
           ", block " + std::to_string(s.block.x) + "x" + std::to_string(s.block.y) + "x" + std::to_string(s.block.z);
}
