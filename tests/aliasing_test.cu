// Every member and function of the value code that writes an object while reading an argument
// taken by reference or pointer, called with the argument inside the object it writes: the result
// must be the one the same call gives on unaliased copies, bit for bit, on the host and in a kernel.
#include "device_eval.h"
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_comp64.h"
#include "zudediv/kivcumath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zudediv;

// One row of the table and one place where its argument lies.
struct alias_case {
    int op, variant;
};

// What one aliased call left behind, beside what the unaliased call gives.
struct alias_outcome {
    double aliased[32];
    double unaliased[32];
    int n;

    __host__ __device__ void put(double got, double want)
    {
        if (n < 32) {
            aliased[n] = got;
            unaliased[n] = want;
        }
        ++n;
    }
};

// Distinct values that are not 0 or 1, so that reading a written element shows.
template <typename S>
__host__ __device__ S sample(int k)
{
    const S values[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89};
    return values[k % 24] / S(4);
}

template <typename T, int N>
__host__ __device__ T sample_object()
{
    T t;
    for (int k = 0; k < N; ++k) t[k] = sample<decltype(+t[0])>(k);
    return t;
}

// t op= t[i]: the scalar is an element of the object it scales.
template <typename T, int N, typename Op>
__host__ __device__ void scalar_of_self(alias_outcome& o, int i, Op op)
{
    T t = sample_object<T, N>();
    T copy = t;
    const auto scalar = copy[i];
    op(t, t[i]);
    op(copy, scalar);
    for (int k = 0; k < N; ++k) o.put(t[k], copy[k]);
}

// t op= t: the whole right operand is the object being changed.
template <typename T, int N, typename Op>
__host__ __device__ void whole_of_self(alias_outcome& o, Op op)
{
    T t = sample_object<T, N>();
    T copy = t;
    const T operand = copy;
    op(t, t);
    op(copy, operand);
    for (int k = 0; k < N; ++k) o.put(t[k], copy[k]);
}

struct scale_by {
    template <typename T, typename S>
    __host__ __device__ void operator()(T& t, const S& s) const
    {
        t *= s;
    }
};
struct divide_by {
    template <typename T, typename S>
    __host__ __device__ void operator()(T& t, const S& s) const
    {
        t /= s;
    }
};
struct add {
    template <typename T>
    __host__ __device__ void operator()(T& t, const T& u) const
    {
        t += u;
    }
};
struct subtract {
    template <typename T>
    __host__ __device__ void operator()(T& t, const T& u) const
    {
        t -= u;
    }
};
struct multiply {
    template <typename T>
    __host__ __device__ void operator()(T& t, const T& u) const
    {
        t *= u;
    }
};
struct assign {
    template <typename T, typename U>
    __host__ __device__ void operator()(T& t, const U& u) const
    {
        t = u;
    }
};

// Raw routines on arrays that overlap: buf holds every array of the call at the given offsets.
// The unaliased call reads copies of the inputs and writes a separate output, which is then
// stored where the aliased call's output lies.
template <typename S, int Size, int In, typename F>
__host__ __device__ void overlapping_arrays(alias_outcome& o, int dst, int src, F f)
{
    S buf[2 * Size + 9];
    for (int k = 0; k < 2 * Size + 9; ++k) buf[k] = sample<S>(k);
    S want[2 * Size + 9];
    for (int k = 0; k < 2 * Size + 9; ++k) want[k] = buf[k];
    S input[In];
    for (int k = 0; k < In; ++k) input[k] = buf[src + k];
    S separate[Size];
    for (int k = 0; k < Size; ++k) separate[k] = 0;
    f(separate, input);
    for (int k = 0; k < Size; ++k) want[dst + k] = separate[k];
    f(buf + dst, buf + src);
    for (int k = 0; k < 2 * Size + 9; ++k) o.put(buf[k], want[k]);
}

template <int N, typename S>
struct copy_into {
    __host__ __device__ void operator()(S* dst, const S* src) const
    {
        if constexpr (N == 9) {
            mat3f_copy(dst, src);
        } else if constexpr (sizeof(S) == 8) {
            mat2_copy(dst, src);
        } else {
            mat2f_copy(dst, src);
        }
    }
};

// out = a b with a at src and b at src + b_offset of the same buffer; out at dst.
template <int N, typename S>
struct multiply_into {
    int b_offset;
    __host__ __device__ void operator()(S* out, const S* ab) const
    {
        S* a = const_cast<S*>(ab);
        S* b = a + b_offset;
        if constexpr (N == 3) {
            mat3f_mult(a, b, out);
        } else if constexpr (sizeof(S) == 8) {
            mat2_mult(a, b, out);
        } else {
            mat2f_mult(a, b, out);
        }
    }
};

// The vector argument of the Hodge dual lies in the array it writes (offset 0 to 6).
template <typename S>
__host__ __device__ void hodge_of_column(alias_outcome& o, int offset)
{
    using V = basic_vect3<S>;
    S buf[9];
    for (int k = 0; k < 9; ++k) buf[k] = sample<S>(k);
    V& v = *reinterpret_cast<V*>(buf + offset);
    const V copy = v;
    S want[9];
    mat3f_hodgedual(copy, want);
    mat3f_hodgedual(v, buf);
    for (int k = 0; k < 9; ++k) o.put(buf[k], want[k]);
}

// The vector written by mat3f_hodgedual(m, v) lies in m.
template <typename S>
__host__ __device__ void vector_into_matrix(alias_outcome& o, int offset)
{
    using V = basic_vect3<S>;
    S buf[9];
    for (int k = 0; k < 9; ++k) buf[k] = sample<S>(k * 5 + 1);
    S want[9];
    for (int k = 0; k < 9; ++k) want[k] = buf[k];
    V separate;
    mat3f_hodgedual(static_cast<const S*>(want), separate);
    for (int k = 0; k < 3; ++k) want[offset + k] = separate[k];
    mat3f_hodgedual(static_cast<const S*>(buf), *reinterpret_cast<V*>(buf + offset));
    for (int k = 0; k < 9; ++k) o.put(buf[k], want[k]);
}

// The angle of the axis-angle rotation is an element of the array it writes.
template <typename S>
__host__ __device__ void rotation_angle_in_output(alias_outcome& o, int k_angle)
{
    using V = basic_vect3<S>;
    S buf[9];
    for (int k = 0; k < 9; ++k) buf[k] = sample<S>(k) / S(3);
    const V axis(S(1), S(-2), S(0.5));
    const S angle = buf[k_angle];
    S want[9];
    mat3f_rot_from_axisangle(axis, angle, want);
    mat3f_rot_from_axisangle(axis, buf[k_angle], buf);
    for (int k = 0; k < 9; ++k) o.put(buf[k], want[k]);
}

// get_azel (reference form 0, pointer form 1) and get_azelf (form 2).
template <int Form, typename S>
__host__ __device__ void call_azel(const S& x, const S& y, const S& z, S& az, S& el)
{
    if constexpr (Form == 0) {
        get_azel(x, y, z, az, el);
    } else if constexpr (Form == 1) {
        get_azel(x, y, z, &az, &el);
    } else {
        get_azelf(x, y, z, az, el);
    }
}

// az and el among the coordinates: variant = point (2) x placement (12). A placement puts az and
// el each in a separate variable (0) or in the coordinate x, y or z (1 to 3), never both in one
// object (that has no unaliased twin).
constexpr int azel_variants = 2 * 12;

template <int Form, typename S>
__host__ __device__ void azel_into_inputs(alias_outcome& o, int variant)
{
    const int placements[12][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 0},
                                   {1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}};
    const int az_at = placements[variant % 12][0];
    const int el_at = placements[variant % 12][1];
    // On the z axis the elevation's sign is read from z; elsewhere both angles come from all three.
    const S on_axis[3] = {0, 0, 2};
    const S general[3] = {S(1), S(-2), S(0.5)};
    S p[3];
    for (int k = 0; k < 3; ++k) p[k] = variant < 12 ? on_axis[k] : general[k];
    S want[5] = {p[0], p[1], p[2], 0, 0};
    S a = 0;
    S e = 0;
    call_azel<Form>(want[0], want[1], want[2], a, e);
    if (az_at != 0) want[az_at - 1] = a;
    if (el_at != 0) want[el_at - 1] = e;
    want[3] = az_at == 0 ? a : S(0);
    want[4] = el_at == 0 ? e : S(0);
    S az_separate = 0;
    S el_separate = 0;
    call_azel<Form>(p[0], p[1], p[2], az_at == 0 ? az_separate : p[az_at - 1], el_at == 0 ? el_separate : p[el_at - 1]);
    const S got[5] = {p[0], p[1], p[2], az_separate, el_separate};
    for (int k = 0; k < 5; ++k) o.put(got[k], want[k]);
}

// One row per member or function and precision; variants are the places the argument can lie.
enum alias_op {
    vect3_times_own_component,
    vect3_over_own_component,
    vect3_plus_itself,
    vect3_minus_itself,
    mat3_times_own_element,
    mat3_over_own_element,
    mat3_plus_itself,
    mat3_minus_itself,
    mat3_times_itself,
    raw3_copy_overlapping,
    raw3_mult_overlapping,
    hodge_vector_in_output,
    hodge_output_vector_in_matrix,
    rotation_angle_in_array,
    complex_assign_own_part,
    complex_assign_itself,
    alias_ops_per_precision,
};
// Rows of one precision only.
enum alias_op_single {
    vect2f_times_own_component = 2 * alias_ops_per_precision,
    vect2f_over_own_component,
    vect2f_plus_itself,
    vect2f_minus_itself,
    mat2f_times_own_element,
    mat2f_over_own_element,
    mat2f_plus_itself,
    mat2f_minus_itself,
    mat2f_times_itself,
    raw2_copy_overlapping,
    raw2f_copy_overlapping,
    raw2_mult_overlapping,
    raw2f_mult_overlapping,
    azel_reference_outputs_in_inputs,
    azel_pointer_outputs_in_inputs,
    azelf_outputs_in_inputs,
    alias_op_count,
};

const char* const op_names[] = {
    "cuvect3 *= own component",
    "cuvect3 /= own component",
    "cuvect3 += itself",
    "cuvect3 -= itself",
    "cumat3 *= own element",
    "cumat3 /= own element",
    "cumat3 += itself",
    "cumat3 -= itself",
    "cumat3 *= itself",
    "mat3f_copy overlapping",
    "mat3f_mult overlapping",
    "mat3f_hodgedual(v, out), v in out",
    "mat3f_hodgedual(m, v), v in m",
    "mat3f_rot_from_axisangle angle in out",
    "cucomp = own part",
    "cucomp = itself",
};
const char* const single_names[] = {
    "cuvect2f *= own component",
    "cuvect2f /= own component",
    "cuvect2f += itself",
    "cuvect2f -= itself",
    "cumat2f *= own element",
    "cumat2f /= own element",
    "cumat2f += itself",
    "cumat2f -= itself",
    "cumat2f *= itself",
    "mat2_copy overlapping",
    "mat2f_copy overlapping",
    "mat2_mult overlapping",
    "mat2f_mult overlapping",
    "get_azel(x, y, z, az&, el&) outputs in inputs",
    "get_azel(x, y, z, az*, el*) outputs in inputs",
    "get_azelf outputs in inputs",
};
static_assert(sizeof(op_names) / sizeof(op_names[0]) == alias_ops_per_precision, "a name per row");
static_assert(sizeof(single_names) / sizeof(single_names[0]) == alias_op_count - 2 * alias_ops_per_precision,
              "a name per row");

// Overlap variants of a raw copy of Size elements: the destination starts shift elements after the
// source, shift from -(Size - 1) to Size - 1 (0: the same array).
__host__ __device__ inline int copy_shift(int size, int variant) { return variant - (size - 1); }

// Overlap variants of a raw product of n x n arrays: (dst, src, b offset from src).
struct mult_layout {
    int dst, src, b_offset;
};
__host__ __device__ inline mult_layout mult_variant(int n, int variant)
{
    const int m = n * n;
    const mult_layout layouts[] = {
        {m, m, m},      // out is a
        {2 * m, m, m},  // out is b
        {m, m, 0},      // out, a and b one array
        {m + 1, m, m},  // out overlaps a and b
        {m - 1, m, m},  // out overlaps a from below
    };
    return layouts[variant];
}

int variants_of(int op)
{
    if (op < 2 * alias_ops_per_precision) {
        switch (op % alias_ops_per_precision) {
            case vect3_times_own_component:
            case vect3_over_own_component: return 3;
            case mat3_times_own_element:
            case mat3_over_own_element:
            case rotation_angle_in_array: return 9;
            case raw3_copy_overlapping: return 17;
            case raw3_mult_overlapping: return 5;
            case hodge_vector_in_output:
            case hodge_output_vector_in_matrix: return 7;
            case complex_assign_own_part: return 2;
            default: return 1;
        }
    }
    switch (op) {
        case vect2f_times_own_component:
        case vect2f_over_own_component: return 2;
        case mat2f_times_own_element:
        case mat2f_over_own_element: return 4;
        case raw2_copy_overlapping:
        case raw2f_copy_overlapping: return 7;
        case raw2_mult_overlapping:
        case raw2f_mult_overlapping: return 5;
        case azel_reference_outputs_in_inputs:
        case azel_pointer_outputs_in_inputs:
        case azelf_outputs_in_inputs: return azel_variants;
        default: return 1;
    }
}

template <typename S>
__host__ __device__ void run_per_precision(alias_outcome& o, int op, int v)
{
    using V = basic_vect3<S>;
    using M = basic_mat3<S>;
    using C = cmp::basic_complex<S>;
    switch (op) {
        case vect3_times_own_component: scalar_of_self<V, 3>(o, v, scale_by()); break;
        case vect3_over_own_component: scalar_of_self<V, 3>(o, v, divide_by()); break;
        case vect3_plus_itself: whole_of_self<V, 3>(o, add()); break;
        case vect3_minus_itself: whole_of_self<V, 3>(o, subtract()); break;
        case mat3_times_own_element: scalar_of_self<M, 9>(o, v, scale_by()); break;
        case mat3_over_own_element: scalar_of_self<M, 9>(o, v, divide_by()); break;
        case mat3_plus_itself: whole_of_self<M, 9>(o, add()); break;
        case mat3_minus_itself: whole_of_self<M, 9>(o, subtract()); break;
        case mat3_times_itself: whole_of_self<M, 9>(o, multiply()); break;
        case raw3_copy_overlapping: overlapping_arrays<S, 9, 9>(o, 9 + copy_shift(9, v), 9, copy_into<9, S>()); break;
        case raw3_mult_overlapping: {
            const mult_layout l = mult_variant(3, v);
            overlapping_arrays<S, 9, 18>(o, l.dst, l.src, multiply_into<3, S>{l.b_offset});
            break;
        }
        case hodge_vector_in_output: hodge_of_column<S>(o, v); break;
        case hodge_output_vector_in_matrix: vector_into_matrix<S>(o, v); break;
        case rotation_angle_in_array: rotation_angle_in_output<S>(o, v); break;
        case complex_assign_own_part: scalar_of_self<C, 2>(o, v, assign()); break;
        case complex_assign_itself: whole_of_self<C, 2>(o, assign()); break;
        default: break;
    }
}

struct evaluate_alias {
    __host__ __device__ alias_outcome operator()(const alias_case& c) const
    {
        alias_outcome o{};
        const int op = c.op;
        const int v = c.variant;
        if (op < alias_ops_per_precision) {
            run_per_precision<double>(o, op, v);
        } else if (op < 2 * alias_ops_per_precision) {
            run_per_precision<float>(o, op - alias_ops_per_precision, v);
        } else {
            switch (op) {
                case vect2f_times_own_component: scalar_of_self<cuvect2f, 2>(o, v, scale_by()); break;
                case vect2f_over_own_component: scalar_of_self<cuvect2f, 2>(o, v, divide_by()); break;
                case vect2f_plus_itself: whole_of_self<cuvect2f, 2>(o, add()); break;
                case vect2f_minus_itself: whole_of_self<cuvect2f, 2>(o, subtract()); break;
                case mat2f_times_own_element: scalar_of_self<cumat2f, 4>(o, v, scale_by()); break;
                case mat2f_over_own_element: scalar_of_self<cumat2f, 4>(o, v, divide_by()); break;
                case mat2f_plus_itself: whole_of_self<cumat2f, 4>(o, add()); break;
                case mat2f_minus_itself: whole_of_self<cumat2f, 4>(o, subtract()); break;
                case mat2f_times_itself: whole_of_self<cumat2f, 4>(o, multiply()); break;
                case raw2_copy_overlapping:
                    overlapping_arrays<double, 4, 4>(o, 4 + copy_shift(4, v), 4, copy_into<4, double>());
                    break;
                case raw2f_copy_overlapping:
                    overlapping_arrays<float, 4, 4>(o, 4 + copy_shift(4, v), 4, copy_into<4, float>());
                    break;
                case raw2_mult_overlapping: {
                    const mult_layout l = mult_variant(2, v);
                    overlapping_arrays<double, 4, 8>(o, l.dst, l.src, multiply_into<2, double>{l.b_offset});
                    break;
                }
                case raw2f_mult_overlapping: {
                    const mult_layout l = mult_variant(2, v);
                    overlapping_arrays<float, 4, 8>(o, l.dst, l.src, multiply_into<2, float>{l.b_offset});
                    break;
                }
                case azel_reference_outputs_in_inputs: azel_into_inputs<0, double>(o, v); break;
                case azel_pointer_outputs_in_inputs: azel_into_inputs<1, double>(o, v); break;
                case azelf_outputs_in_inputs: azel_into_inputs<2, float>(o, v); break;
                default: break;
            }
        }
        return o;
    }
};

std::string name_of(int op)
{
    if (op < alias_ops_per_precision) return std::string(op_names[op]) + " (double)";
    if (op < 2 * alias_ops_per_precision) return std::string(op_names[op - alias_ops_per_precision]) + " (float)";
    return single_names[op - 2 * alias_ops_per_precision];
}

TEST(ValueAliasing, EveryArgumentInsideTheObjectItChangesGivesTheUnaliasedResult)
{
    std::vector<alias_case> cases;
    for (int op = 0; op < alias_op_count; ++op) {
        for (int v = 0; v < variants_of(op); ++v) cases.push_back(alias_case{op, v});
    }
    const auto host = testkit::on_host<alias_outcome>(evaluate_alias(), cases);
    const auto device = testkit::on_device<alias_outcome>(evaluate_alias(), cases);
    int compared = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::string what = name_of(cases[c].op) + ", variant " + std::to_string(cases[c].variant);
        for (const auto& [got, side] : {std::pair{host[c], "host "}, std::pair{device[c], "device "}}) {
            ASSERT_LE(got.n, 32) << what;
            for (int k = 0; k < got.n; ++k) {
                EXPECT_TRUE(testkit::same_bits(got.aliased[k], got.unaliased[k]))
                    << side << what << ", element " << k << ": aliased " << got.aliased[k] << ", unaliased "
                    << got.unaliased[k];
            }
        }
        compared += host[c].n;
        EXPECT_GT(host[c].n, 0) << what << " compared nothing";
    }
    EXPECT_GT(compared, 1000);
}

}  // namespace
