// The arithmetic self-check shared by both complex precisions, printed after each routine's own
// size lines.
#pragma once

#include "zudediv/detail/complex_impl.h"

#include <stdio.h>

namespace zudediv {
namespace cmp {
namespace detail {

template <typename S>
void print_arithmetic_check(basic_complex<S> a, basic_complex<S> b)
{
    const auto print = [](const char* format, const basic_complex<S>& c) {
        printf(format, double(c[0]), double(c[1]));
    };
    print("a=%1.4f + %1.4fi\n", a);
    print("b=%1.4f + %1.4fi\n", b);
    print("c=a+b: c=%1.4f + %1.4fi\n", a + b);
    print("c=a-b: c=%1.4f + %1.4fi\n", a - b);
    print("c=a*b: c=%1.4f + %1.4fi\n", a * b);
    print("c=a/b: c=%1.4f + %1.4fi\n", a / b);
    printf("abs(a)=%1.4f\n", double(a.mag()));
}

}  // namespace detail
}  // namespace cmp
}  // namespace zudediv
