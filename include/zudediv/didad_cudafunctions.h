// The CUDA error trap: reports the error a runtime call or kernel launch left pending on the
// calling host thread, after a message naming the place of the check.
#pragma once

#include "zudediv/common.h"

namespace zudediv {

/// Reads and clears the calling thread's last CUDA error. With none pending, returns 0 and prints
/// nothing; otherwise prints "<message> :<error text>\n" on standard output and returns 1. It does
/// not synchronise, so a running kernel's error shows only after a synchronising call. A null
/// message prints as an empty one. Host only.
int cuda_errortrap(const char* message);

}  // namespace zudediv
