// Half and lower precision types are not part of the CPU device: refused here, by name, instead of
// letting the toolkit's header of this name (written for nvcc) be read.
#pragma once

#error "zudediv CPU device: half precision (cuda_fp8.h) is not supported"
