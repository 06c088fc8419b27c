// Four-vectors and 4x4 matrices in single precision. All of it is defined inline in the header, so
// that it inlines into the caller's loops and kernels; this source keeps the module in the build.
#include "zudediv/cuvect4f.h"
