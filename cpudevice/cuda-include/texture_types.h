// Textures and surfaces are not part of the CPU device: refused here, by name, instead of letting
// the toolkit's header of this name (written for nvcc) be read.
#pragma once

#error "zudediv CPU device: textures and surfaces (texture_types.h) are not supported"
