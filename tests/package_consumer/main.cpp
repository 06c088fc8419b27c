// Prints the backend zudediv::zudediv gave this program.
#include <zudediv/zudediv.h>

#include <cstdio>

int main()
{
    std::printf("%s\n", zudediv::platform::backend_name);
    return 0;
}
