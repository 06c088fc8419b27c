// Everything zudediv offers, in one include.
#pragma once

#include "zudediv/common.h"
#include "zudediv/launch.h"
#include "zudediv/version.h"

#include "zudediv/kivcuarray.h"
#include "zudediv/kivcuarray_dops.h"
#include "zudediv/kivcugeom.h"
#include "zudediv/vuzivuza2.h"
#include "zudediv/kivcumath.h"
#include "zudediv/kivcurarray.h"
#include "zudediv/didad_comp128.h"
#include "zudediv/didad_comp64.h"
#include "zudediv/didad_cudafunctions.h"
#include "zudediv/didad_random.h"
#include "zudediv/cuvect2.h"
#include "zudediv/cuvect2f.h"
#include "zudediv/cuvect3.h"
#include "zudediv/cuvect3f.h"
#include "zudediv/cuvect4.h"
#include "zudediv/cuvect4f.h"
#include "zudediv/exact_sum.h"
