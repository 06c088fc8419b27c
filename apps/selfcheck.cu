// The self-check runner: calls every test_ routine of the library in module order, so a user sees
// the whole library at work. Named routines on the command line run alone, in the order given.
#include "zudediv/zudediv.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <system_error>

namespace {

struct self_check {
    const char* name;
    void (*run)();
};

const self_check checks[] = {
    {"test_cuarray", zudediv::test_cuarray},
    {"test_dbuff_rand_dpr32", zudediv::test_dbuff_rand_dpr32},
    {"test_kivcumath1", zudediv::test_kivcumath1},
    {"test_kivcurarray1", zudediv::test_kivcurarray1},
    {"test_cucomp128_1", zudediv::cmp::test_cucomp128_1},
    {"test_cucomp64_1", zudediv::cmp::test_cucomp64_1},
    {"test_dprg32", zudediv::test_dprg32},
    {"test_dprg64", zudediv::test_dprg64},
    {"test_cuvect2_1", zudediv::test_cuvect2_1},
    {"test_cuvect2f_1", zudediv::test_cuvect2f_1},
    {"test_cudavect_logic1", zudediv::test_cudavect_logic1},
    {"test_cudavectf_logic1", zudediv::test_cudavectf_logic1},
};

const self_check* find_check(const char* name)
{
    for (const self_check& check : checks) {
        if (strcmp(check.name, name) == 0) return &check;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // The random-fill check writes its file under ./test_scripts/ and does not create it.
    std::error_code ignored;
    std::filesystem::create_directories("test_scripts", ignored);
    if (argc == 1) {
        for (const self_check& check : checks) check.run();
        return 0;
    }
    for (int k = 1; k < argc; ++k) {
        const self_check* check = find_check(argv[k]);
        if (check == nullptr) {
            fprintf(stderr, "zudediv-selfcheck: no self-check named %s; known:", argv[k]);
            for (const self_check& known : checks) fprintf(stderr, " %s", known.name);
            fprintf(stderr, "\n");
            return 2;
        }
        check->run();
    }
    return 0;
}
