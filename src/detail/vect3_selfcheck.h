// The three-dimensional self-check, written once for both precisions; each module runs it with
// its own types and its own mapping of rand() onto [0, 1].
#pragma once

#include "zudediv/detail/vect3_impl.h"

#include <stdio.h>
#include <stdlib.h>

namespace zudediv {
namespace detail {

template <typename S>
void print_vector_block(const basic_vect3<S>& a, const basic_vect3<S>& b, const basic_vect3<S>& c)
{
    for (int i = 0; i < 3; ++i) {
        printf("a[%d] = %1.3f, b[%d] = %1.3f, c[%d] = %1.3f\n", i, double(a[i]), i, double(b[i]), i, double(c[i]));
    }
}

template <typename S>
void print_dots_and_norms(const basic_vect3<S>& a, const basic_vect3<S>& b, const basic_vect3<S>& c)
{
    printf("c dot a = %1.3f, c dot b = %1.3f\n", double(dot(c, a)), double(dot(c, b)));
    printf("norm(a)=%1.3f, norm(b)=%1.3f, norm(c)=%1.3f\n", double(norm(a)), double(norm(b)), double(norm(c)));
}

template <typename S>
void print_raw_matrix(const char* format, const S* m)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) printf(format, i, j, double(m[i + 3 * j]));
    }
}

template <typename S, typename RandomUnit>
void vect3_selfcheck(RandomUnit random_unit)
{
    basic_vect3<S> a;
    basic_vect3<S> b;
    basic_vect3<S> c;
    S ma[9];
    S mb[9];
    S mc[9];
    printf("3 dim vector and matrix functional tests on host side\n");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const S u = random_unit(rand());
            ma[i + 3 * j] = u;
            mb[i + 3 * j] = u;
        }
    }
    raw_inverse3(mb);
    product_from_zero<3>(ma, mb, mc);
    print_raw_matrix("ma[%d,%d] = %1.3f\n", ma);
    print_raw_matrix("mb[%d,%d] = %1.3f\n", mb);
    print_raw_matrix("mc[%d,%d] = %1.3f\n", mc);

    a = basic_vect3<S>(1, 1, 1);
    b = product_from_zero<3>(ma, a);
    b = product_from_zero<3>(mb, b);
    for (int i = 0; i < 3; ++i) printf("a[%d] = %1.3f, b[%d] = %1.3f\n", i, double(a[i]), i, double(b[i]));

    a = basic_vect3<S>(1, 0, 1);
    b = basic_vect3<S>(0, 1, -1);
    c = a + b;
    print_vector_block(a, b, c);
    c = c / S(2);
    print_vector_block(a, b, c);
    c = cross3(a, b);
    print_vector_block(a, b, c);
    print_dots_and_norms(a, b, c);
    a = normalize(a);
    b = normalize(b);
    c = normalize(c);
    print_vector_block(a, b, c);
    print_dots_and_norms(a, b, c);
}

}  // namespace detail
}  // namespace zudediv
