// What the parts of the CPU device share among themselves and with nobody else.
#pragma once

#include "zudediv/cpudevice/runtime.h"

namespace zudediv {
namespace cpudevice {

/// Records a failure as the calling host thread's last error (success records nothing).
void record_error(cudaError_t error);

}  // namespace cpudevice
}  // namespace zudediv
