// Shared constants that every zudediv module carries, each module its own copy (internal linkage),
// in host read-only data and, under nvcc, in GPU constant memory.
#pragma once

#include "zudediv/platform.h"

namespace zudediv {

/// Default number of GPU blocks offered to callers of launch-sized operations.
static __constant__ const int didad_defnblocks = 256;
/// Default number of GPU threads per block offered to callers.
static __constant__ const int didad_defnthreads = 512;
/// Default number of host threads offered to callers; no operation reads it.
static __constant__ const int didad_defcputhreads = 8;
/// Quiet NaN, 0x7FF8000000000000.
static __constant__ const double nan = __builtin_nan("");
/// Quiet NaN, 0x7FC00000.
static __constant__ const float fnan = __builtin_nanf("");
/// Positive infinity.
static __constant__ const double inf = __builtin_inf();
/// Positive infinity.
static __constant__ const float finf = __builtin_inff();
/// One unit in the last place above the double nearest pi (0x400921FB54442D19); prints as
/// 3.1415926535897936. Angle helpers build their full and half turns from it.
static __constant__ const double pi = 3.141592653589793560087173318606801331043243408203125;
/// The float nearest pi, 0x40490FDB.
static __constant__ const float pif = 3.1415927410125732421875f;

}  // namespace zudediv
