// Peak resident memory of the random-fill self-check on the CPU device: it should hold its 100 MB
// device buffer and its 100 MB host array, and nothing more (limit: 215 MB).
// Runs the routine once in a scratch directory and reports the process's peak resident size.
#include "zudediv/kivcuarray_dops.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main()
{
    const auto scratch = std::filesystem::temp_directory_path() / ("zudediv-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "test_scripts");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    zudediv::test_dbuff_rand_dpr32();
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(scratch);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mb = double(usage.ru_maxrss) / 1000.0;  // ru_maxrss is in kilobytes
    std::printf("test_dbuff_rand_dpr32 peak resident memory: %.1f MB (limit 215 MB): %s\n", peak_mb,
                peak_mb <= 215.0 ? "met" : "missed");
    return 0;
}
