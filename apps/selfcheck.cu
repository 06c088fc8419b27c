// The self-check runner: calls every test_ routine of the library in module order, so a user sees
// the whole library at work. Named routines on the command line run alone, in the order given.
//
// The routines print and judge nothing; the runner judges what they print. Their output passes
// through a memory file, check by check, on its way to standard output, and a line that reports a
// failure (an operation's error message, an error trap's report) makes the runner exit with 1 once
// every check has run. A check that cannot allocate its memory is reported and counts as failed.
#include "zudediv/zudediv.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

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

// True when text ends with " :" and an error text of the runtime: a report of cuda_errortrap.
bool is_trap_report(const std::string& text)
{
    const std::size_t colon = text.rfind(" :");
    if (colon == std::string::npos) return false;
    const std::string said = text.substr(colon + 2);
    for (int code = 1; code < 1024; ++code) {
        if (said == cudaGetErrorString(static_cast<cudaError_t>(code))) return true;
    }
    return false;
}

// True when a printed line reports a failure. The flat array's check prints "error: res=1" when
// its copy succeeded; every other line with "error" in it reports one.
bool reports_failure(const std::string& text)
{
    if (text == "error: res=1") return false;
    for (std::size_t k = 0; k + 5 <= text.size(); ++k) {
        if (strncasecmp(text.c_str() + k, "error", 5) == 0) return true;
    }
    return is_trap_report(text);
}

// Standard output, held in a memory file while a check runs, then judged and passed on.
class judged_output {
public:
    judged_output()
    {
        fflush(stdout);
        const int memory = memfd_create("zudediv-selfcheck-output", MFD_CLOEXEC);
        if (memory < 0) return;  // no memory file: the output goes straight out, unjudged
        real_ = dup(STDOUT_FILENO);
        if (real_ < 0 || dup2(memory, STDOUT_FILENO) < 0) {
            if (real_ >= 0) close(real_);
            real_ = -1;
        }
        close(memory);
    }
    ~judged_output()
    {
        if (real_ < 0) return;
        pass_on();
        dup2(real_, STDOUT_FILENO);
        close(real_);
    }
    judged_output(const judged_output&) = delete;
    judged_output& operator=(const judged_output&) = delete;

    // Passes what the check printed to the real standard output; true when a line reported a failure.
    bool pass_on()
    {
        fflush(stdout);
        if (real_ < 0) return false;
        bool failed = false;
        char chunk[4096];
        off_t at = 0;
        for (;;) {
            const ssize_t n = pread(STDOUT_FILENO, chunk, sizeof chunk, at);
            if (n <= 0) break;
            at += n;
            write_all(chunk, std::size_t(n));
            for (ssize_t k = 0; k < n; ++k) {
                if (chunk[k] == '\n') {
                    failed = reports_failure(line_) || failed;
                    line_.clear();
                } else {
                    line_ += chunk[k];
                }
            }
        }
        if (!line_.empty()) failed = reports_failure(line_) || failed;
        line_.clear();
        // Empty the file for the next check (stdout writes at the file offset).
        if (ftruncate(STDOUT_FILENO, 0) == 0) lseek(STDOUT_FILENO, 0, SEEK_SET);
        return failed;
    }

private:
    void write_all(const char* p, std::size_t n) const
    {
        while (n > 0) {
            const ssize_t w = write(real_, p, n);
            if (w <= 0) return;
            p += w;
            n -= std::size_t(w);
        }
    }

    int real_ = -1;
    std::string line_;
};

// Runs one check; false when it reported a failure or could not allocate its memory.
bool run_check(const self_check& check, judged_output& output)
{
    bool allocated = true;
    try {
        check.run();
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    const bool reported = output.pass_on();
    if (!allocated) fprintf(stderr, "zudediv-selfcheck: %s could not allocate the memory it needs\n", check.name);
    if (reported) fprintf(stderr, "zudediv-selfcheck: %s reported a failure\n", check.name);
    return allocated && !reported;
}

}  // namespace

int main(int argc, char** argv)
{
    // The random-fill check writes its file under ./test_scripts/ and does not create it.
    std::error_code ignored;
    std::filesystem::create_directories("test_scripts", ignored);
    for (int k = 1; k < argc; ++k) {
        if (find_check(argv[k]) != nullptr) continue;
        fprintf(stderr, "zudediv-selfcheck: no self-check named %s; known:", argv[k]);
        for (const self_check& known : checks) fprintf(stderr, " %s", known.name);
        fprintf(stderr, "\n");
        return 2;
    }
    judged_output output;
    bool passed = true;
    if (argc == 1) {
        for (const self_check& check : checks) passed = run_check(check, output) && passed;
    } else {
        for (int k = 1; k < argc; ++k) passed = run_check(*find_check(argv[k]), output) && passed;
    }
    return passed ? 0 : 1;
}
