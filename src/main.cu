// The driver: prints the library's banner.
#include "zudediv/common.h"
#include "zudediv/version.h"

#include <stdio.h>

int main()
{
    printf("zudediv %s (%s backend)\n", ZUDEDIV_VERSION_STRING, zudediv::platform::backend_name);
    return 0;
}
