// Shared constants that every zudediv module carries, each module its own copy (internal linkage),
// in host read-only data and, under nvcc, in GPU constant memory. They are constexpr as well, so
// they serve in constant expressions on both backends (constexpr double t = 2 * zudediv::pi;);
// [[maybe_unused]] keeps nvcc quiet in translation units that use only some of them.
// Also the test that keeps the value templates to the two precisions they are written for.
#pragma once

#include "zudediv/platform.h"

// Again here, where every module header comes before its internal headers: a translated CUDA
// source has the platform already (with cuda_runtime.h), and must still name a public header.
#define ZUDEDIV_PUBLIC_HEADERS 1

#include <type_traits>

namespace zudediv {

/// Default number of GPU blocks offered to callers of launch-sized operations.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr int didad_defnblocks = 256;
/// Default number of GPU threads per block offered to callers.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr int didad_defnthreads = 512;
/// Default number of host threads offered to callers; no operation reads it.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr int didad_defcputhreads = 8;
/// Quiet NaN, 0x7FF8000000000000.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr double nan = __builtin_nan("");
/// Quiet NaN, 0x7FC00000.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr float fnan = __builtin_nanf("");
/// Positive infinity.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr double inf = __builtin_inf();
/// Positive infinity.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr float finf = __builtin_inff();
/// One unit in the last place above the double nearest pi (0x400921FB54442D19); prints as
/// 3.1415926535897936. Angle helpers build their full and half turns from it.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr double pi = 3.141592653589793560087173318606801331043243408203125;
/// The float nearest pi, 0x40490FDB.
[[maybe_unused]] static ZUDEDIV_CONSTANT constexpr float pif = 3.1415927410125732421875f;

namespace detail {

/// True for the element types the value templates (basic_vect3, basic_mat4, cmp::basic_complex,
/// ...) exist for: their products go through a barrier made for float and double registers, and
/// their constants and math functions are chosen for these two precisions.
template <typename S>
constexpr bool is_value_precision = std::is_same<S, float>::value || std::is_same<S, double>::value;

}  // namespace detail

}  // namespace zudediv
