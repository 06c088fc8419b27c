// CUDA's built-in vector types for the CPU device: char1 ... double4 with the components x, y, z,
// w, the sizes and alignments a GPU build gives them (so structures that hold them have the same
// layout in device memory on both backends), their make_ functions, and dim3.
//
// Alignment follows CUDA's rule: one component, its own size; two, twice it; three, the
// component's (no padding); four, four times it but at most 16 bytes. The four-component 64-bit
// types also come as _16a and _32a, aligned to 16 and 32 bytes.
#pragma once

namespace zudediv {
namespace cpudevice {

constexpr unsigned vector4_alignment(unsigned component) { return 4 * component < 16 ? 4 * component : 16; }

}  // namespace cpudevice
}  // namespace zudediv

// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZUDEDIV_VECTOR_TYPES(name, T)                                                             \
    struct alignas(sizeof(T)) name##1 { T x; };                                                   \
    struct alignas(2 * sizeof(T)) name##2 { T x, y; };                                            \
    struct name##3 { T x, y, z; };                                                                \
    struct alignas(::zudediv::cpudevice::vector4_alignment(sizeof(T))) name##4 { T x, y, z, w; }; \
    constexpr name##1 make_##name##1(T x) { return name##1 {x}; }                                 \
    constexpr name##2 make_##name##2(T x, T y) { return name##2 {x, y}; }                         \
    constexpr name##3 make_##name##3(T x, T y, T z) { return name##3 {x, y, z}; }                 \
    constexpr name##4 make_##name##4(T x, T y, T z, T w) { return name##4 {x, y, z, w}; }

#define ZUDEDIV_VECTOR_TYPES_ALIGNED4(name, T)                                                        \
    struct alignas(16) name##4_16a { T x, y, z, w; };                                                 \
    struct alignas(32) name##4_32a { T x, y, z, w; };                                                 \
    constexpr name##4_16a make_##name##4_16a(T x, T y, T z, T w) { return name##4_16a {x, y, z, w}; } \
    constexpr name##4_32a make_##name##4_32a(T x, T y, T z, T w) { return name##4_32a {x, y, z, w}; }
// NOLINTEND(bugprone-macro-parentheses)

ZUDEDIV_VECTOR_TYPES(char, signed char)
ZUDEDIV_VECTOR_TYPES(uchar, unsigned char)
ZUDEDIV_VECTOR_TYPES(short, short)
ZUDEDIV_VECTOR_TYPES(ushort, unsigned short)
ZUDEDIV_VECTOR_TYPES(int, int)
ZUDEDIV_VECTOR_TYPES(uint, unsigned int)
ZUDEDIV_VECTOR_TYPES(long, long)
ZUDEDIV_VECTOR_TYPES(ulong, unsigned long)
ZUDEDIV_VECTOR_TYPES(longlong, long long)
ZUDEDIV_VECTOR_TYPES(ulonglong, unsigned long long)
ZUDEDIV_VECTOR_TYPES(float, float)
ZUDEDIV_VECTOR_TYPES(double, double)
ZUDEDIV_VECTOR_TYPES_ALIGNED4(long, long)
ZUDEDIV_VECTOR_TYPES_ALIGNED4(ulong, unsigned long)
ZUDEDIV_VECTOR_TYPES_ALIGNED4(longlong, long long)
ZUDEDIV_VECTOR_TYPES_ALIGNED4(ulonglong, unsigned long long)
ZUDEDIV_VECTOR_TYPES_ALIGNED4(double, double)

#undef ZUDEDIV_VECTOR_TYPES
#undef ZUDEDIV_VECTOR_TYPES_ALIGNED4

/// Grid and block extents; unnamed components are 1.
struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};
