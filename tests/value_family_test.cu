// The vector and matrix family at every size and precision: every operator takes const operands,
// the operators and accessors are the same at every size (compound assignments, data(), unary
// minus, the element-list constructor, the index rules), and the compound forms give the bits of
// the two-operand forms, on the host and in a kernel.
#include "device_eval.h"
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace zudediv;
using testkit::same_bits;

template <typename V, typename M>
constexpr bool plain_values = std::is_standard_layout<V>::value&& std::is_trivially_copyable<V>::value&&
    std::is_standard_layout<M>::value&& std::is_trivially_copyable<M>::value;
static_assert(plain_values<cuvect2, cumat2> && plain_values<cuvect2f, cumat2f>, "2D values are plain");
static_assert(plain_values<cuvect3, cumat3> && plain_values<cuvect3f, cumat3f>, "3D values are plain");
static_assert(plain_values<cuvect4, cumat4> && plain_values<cuvect4f, cumat4f>, "4D values are plain");
static_assert(sizeof(cuvect4) == 32 && sizeof(cumat4) == 128 && sizeof(cumat2f) == 16, "exactly the elements");

// Only a float matrix is built from an array, and only explicitly.
static_assert(std::is_constructible<cumat2f, const float*>::value && std::is_constructible<cumat4f, float*>::value,
              "float matrices from an array");
static_assert(!std::is_constructible<cumat2, const double*>::value && !std::is_constructible<cumat4, double*>::value,
              "no double matrix from an array");
static_assert(!std::is_convertible<const float*, cumat3f>::value, "the array constructor is explicit");
static_assert(std::is_same<basic_mat4<float>, basic_mat<4, float>>::value &&
                  std::is_same<cuvect2, basic_vect2<double>>::value,
              "the size-named templates are the family's");

// Element k of a test matrix: a mix of signs, sizes and a negative zero, none of them 1 or 0 only.
template <typename S>
S element(int k, int salt)
{
    const double v[] = {1.5,   -2.25, 3.0e-3, -0.0, 7.0,     0.125, -5.5, 11.0,
                        2.0e5, -3.75, 0.5,    9.0,  -1.0e-4, 6.25,  -8.0, 4.5};
    return S(v[(k + 5 * salt) % 16] * (salt + 1));
}

template <int N, typename S>
basic_mat<N, S> matrix(int salt)
{
    basic_mat<N, S> m;
    for (int k = 0; k < N * N; ++k) m[k] = element<S>(k, salt);
    return m;
}

template <int N, typename S>
basic_vect<N, S> vector(int salt)
{
    basic_vect<N, S> v;
    for (int k = 0; k < N; ++k) v[k] = element<S>(k, salt + 3);
    return v;
}

// What one type's operators give for one set of operands, each two-operand result beside the
// compound form of the same operation. Everything is reached through const references.
template <int N, typename S>
struct outcomes {
    basic_mat<N, S> sum, difference, scaled, quotient, product, negated, transposed;
    basic_mat<N, S> sum_in_place, difference_in_place, scaled_in_place, quotient_in_place, product_in_place;
    basic_vect<N, S> vsum, vdifference, vscaled, vquotient, vnegated, times_vector;
    basic_vect<N, S> vsum_in_place, vdifference_in_place, vscaled_in_place, vquotient_in_place;
    S det;
};

template <int N, typename S>
struct evaluate {
    __host__ __device__ outcomes<N, S> operator()(const basic_mat<N, S>& in) const
    {
        const basic_mat<N, S>& a = in;
        const basic_mat<N, S> b = in.transpose() * S(0.75) - in;
        const basic_vect<N, S> v = make_vector(in, 0);
        const basic_vect<N, S> w = make_vector(in, 1);
        const S s = in.data()[1];
        outcomes<N, S> o;
        o.sum = a + b;
        o.difference = a - b;
        o.scaled = a * s;
        o.quotient = a / s;
        o.product = a * b;
        o.negated = -a;
        o.transposed = a.transpose();
        o.det = a.det();
        o.times_vector = a * v;
        o.vsum = v + w;
        o.vdifference = v - w;
        o.vscaled = v * s;
        o.vquotient = v / s;
        o.vnegated = -v;
        basic_mat<N, S> c = a;
        o.sum_in_place = c += b;
        c = a;
        o.difference_in_place = c -= b;
        c = a;
        o.scaled_in_place = c *= s;
        c = a;
        o.quotient_in_place = c /= s;
        c = a;
        o.product_in_place = c *= b;
        basic_vect<N, S> u = v;
        o.vsum_in_place = u += w;
        u = v;
        o.vdifference_in_place = u -= w;
        u = v;
        o.vscaled_in_place = u *= s;
        u = v;
        o.vquotient_in_place = u /= s;
        return o;
    }

    __host__ __device__ static basic_vect<N, S> make_vector(const basic_mat<N, S>& m, int column)
    {
        basic_vect<N, S> v;
        for (int k = 0; k < N; ++k) v[k] = m(k, column);
        return v;
    }
};

template <typename T>
struct Family : ::testing::Test {
};

template <int N, typename S>
struct size_and_precision {
    static constexpr int n = N;
    using scalar = S;
};
using all_types =
    ::testing::Types<size_and_precision<2, double>, size_and_precision<2, float>, size_and_precision<3, double>,
                     size_and_precision<3, float>, size_and_precision<4, double>, size_and_precision<4, float>>;
TYPED_TEST_SUITE(Family, all_types);

template <typename T>
void expect_same(const T& want, const T& got, const std::string& what)
{
    EXPECT_TRUE(same_bits(want, got)) << what;
}

TYPED_TEST(Family, CompoundFormsGiveTheBitsOfTheTwoOperandForms)
{
    constexpr int N = TypeParam::n;
    using S = typename TypeParam::scalar;
    std::vector<basic_mat<N, S>> in;
    for (int salt = 0; salt < 6; ++salt) in.push_back(matrix<N, S>(salt));
    const auto host = testkit::on_host<outcomes<N, S>>(evaluate<N, S>(), in);
    const auto device = testkit::on_device<outcomes<N, S>>(evaluate<N, S>(), in);
    for (std::size_t i = 0; i < in.size(); ++i) {
        for (const auto* o : {&host[i], &device[i]}) {
            const std::string where = std::string(o == &host[i] ? "host" : "kernel") + " case " + std::to_string(i);
            expect_same(o->sum, o->sum_in_place, "+= " + where);
            expect_same(o->difference, o->difference_in_place, "-= " + where);
            expect_same(o->scaled, o->scaled_in_place, "*= scalar " + where);
            expect_same(o->quotient, o->quotient_in_place, "/= " + where);
            expect_same(o->product, o->product_in_place, "*= matrix " + where);
            expect_same(o->vsum, o->vsum_in_place, "vector += " + where);
            expect_same(o->vdifference, o->vdifference_in_place, "vector -= " + where);
            expect_same(o->vscaled, o->vscaled_in_place, "vector *= " + where);
            expect_same(o->vquotient, o->vquotient_in_place, "vector /= " + where);
        }
        // Sums, differences, quotients, negations and transposes round once: the same bits in a
        // kernel (products may fuse on a GPU, and are checked against their formulas elsewhere).
        expect_same(host[i].sum, device[i].sum, "kernel +");
        expect_same(host[i].difference, device[i].difference, "kernel -");
        expect_same(host[i].quotient, device[i].quotient, "kernel /");
        expect_same(host[i].negated, device[i].negated, "kernel unary -");
        expect_same(host[i].transposed, device[i].transposed, "kernel transpose");
        expect_same(host[i].vsum, device[i].vsum, "kernel vector +");
        expect_same(host[i].vquotient, device[i].vquotient, "kernel vector /");
        expect_same(host[i].vnegated, device[i].vnegated, "kernel vector unary -");
        // Elementwise results follow their one operation on each element.
        const basic_mat<N, S>& a = in[i];
        const S s = a.data()[1];
        for (int k = 0; k < N * N; ++k) {
            EXPECT_TRUE(same_bits(S(a.m[k] / s), host[i].quotient.m[k])) << "element " << k;
            EXPECT_TRUE(same_bits(S(-a.m[k]), host[i].negated.m[k])) << "element " << k;
            EXPECT_TRUE(same_bits(a.m[(k / N) + N * (k % N)], host[i].transposed.m[k])) << "element " << k;
        }
    }
}

// The case that did not compile: const objects, default-constructed, as both operands.
TYPED_TEST(Family, ConstObjectsMultiply)
{
    constexpr int N = TypeParam::n;
    using S = typename TypeParam::scalar;
    const basic_mat<N, S> a;
    const basic_mat<N, S> b;
    const basic_vect<N, S> v;
    const basic_mat<N, S> p = a * b;
    const basic_vect<N, S> w = a * v;
    EXPECT_TRUE(same_bits(p, basic_mat<N, S>())) << "0 x 0 is +0 everywhere";
    EXPECT_TRUE(same_bits(w, basic_vect<N, S>()));
    EXPECT_EQ(a.det(), S(0));
}

TYPED_TEST(Family, ConstructorsAndIndexRules)
{
    constexpr int N = TypeParam::n;
    using S = typename TypeParam::scalar;
    // The element-list constructor takes rows in reading order: argument k lands at k / N + N (k mod N).
    const basic_mat<N, S> listed = [] {
        if constexpr (N == 2) {
            return basic_mat<2, S>(0, 1, 2, 3);
        } else if constexpr (N == 3) {
            return basic_mat<3, S>(0, 1, 2, 3, 4, 5, 6, 7, 8);
        } else {
            return basic_mat<4, S>(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    }();
    for (int k = 0; k < N * N; ++k) EXPECT_EQ(listed.data()[k / N + N * (k % N)], S(k)) << "argument " << k;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) EXPECT_EQ(listed(i, j), S(N * i + j)) << "element (" << i << ", " << j << ")";
    }
    // Out-of-range indices select the first component or element at every size, const or not.
    basic_mat<N, S> m = listed;
    const basic_mat<N, S>& cm = m;
    basic_vect<N, S> v;
    const basic_vect<N, S>& cv = v;
    for (int k : {-1, N, N * N, 1000}) {
        EXPECT_EQ(&v[k], &v.x) << "vector index " << k;
        EXPECT_EQ(&cv[k], &v.x) << "const vector index " << k;
        if (k >= N * N || k < 0) {
            EXPECT_EQ(&m[k], &m.m[0]) << "matrix position " << k;
            EXPECT_EQ(&cm[k], &m.m[0]) << "const matrix position " << k;
        }
        EXPECT_EQ(&m(k, 0), &m.m[0]) << "row " << k;
        EXPECT_EQ(&cm.at(0, k), &m.m[0]) << "column " << k;
    }
    for (int k = 0; k < N; ++k) EXPECT_EQ(&v[k], &v.x + k) << "component " << k;
    // Unary minus flips every sign bit, zeros and NaN included.
    basic_vect<N, S> z;
    z[N - 1] = std::numeric_limits<S>::quiet_NaN();
    const basic_vect<N, S> nz = -z;
    EXPECT_TRUE(std::signbit(nz.x) && std::signbit(nz[N - 1])) << "vector: -0 and a negative NaN";
    const basic_mat<N, S> nm = -basic_mat<N, S>();
    for (int k = 0; k < N * N; ++k) EXPECT_TRUE(std::signbit(nm.m[k])) << "matrix element " << k;
}

}  // namespace
