// Module vuzivuza2: its own copy of the shared constants, nothing more.
#include "zudediv/vuzivuza2.h"
