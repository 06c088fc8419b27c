// The self-check runner: calls every test_ routine of the library in module order, so a user sees
// the whole library at work. Named routines on the command line run alone, in the order given.
//
// The routines print and judge nothing; the runner judges what they print. Their output passes
// through a judging process on its way to standard output, and a line that reports a failure (an
// operation's error message, an error trap's report) makes the runner exit with 1 once every check
// has run. A check that cannot allocate its memory is reported and counts as failed.
#include "zudediv/zudediv.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <errno.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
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

// Texts of the runtime's errors, for the reports of cuda_errortrap ("<marker> :<text>").
std::vector<std::string> error_texts()
{
    std::vector<std::string> texts;
    for (int code = 1; code < 1024; ++code) {
        const char* text = cudaGetErrorString(static_cast<cudaError_t>(code));
        if (text != nullptr) texts.emplace_back(text);
    }
    return texts;
}

// True when a printed line reports a failure. The flat array's check prints "error: res=1" when
// its copy succeeded; every other line with "error" in it reports one, and so does a line that
// ends in " :" and a runtime error's text.
bool reports_failure(const std::string& text, const std::vector<std::string>& errors)
{
    if (text == "error: res=1") return false;
    for (std::size_t k = 0; k + 5 <= text.size(); ++k) {
        if (strncasecmp(text.c_str() + k, "error", 5) == 0) return true;
    }
    const std::size_t colon = text.rfind(" :");
    if (colon == std::string::npos) return false;
    const std::string said = text.substr(colon + 2);
    for (const std::string& e : errors) {
        if (said == e) return true;
    }
    return false;
}

// A line of standard output that names the check whose output follows; never passed on.
constexpr char check_mark = '\x1e';

void write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) return;  // a reader that went away: keep draining, so the checks never block
        p += w;
        n -= std::size_t(w);
    }
}

// The judge, a child process: passes everything it reads to the real standard output at once (so
// nothing is lost if the checks' process dies), and names on standard error each check that printed
// a failure. Exits 1 when one did.
[[noreturn]] void judge(int from, const std::vector<std::string>& errors)
{
    std::string check = "a self-check";
    std::string line;
    bool check_failed = false;
    bool any_failed = false;
    const auto end_check = [&] {
        if (check_failed) fprintf(stderr, "zudediv-selfcheck: %s reported a failure\n", check.c_str());
        any_failed = any_failed || check_failed;
        check_failed = false;
    };
    const auto end_line = [&] {
        if (!line.empty() && line[0] == check_mark) {
            end_check();
            check = line.substr(1);
        } else {
            check_failed = reports_failure(line, errors) || check_failed;
            line += '\n';
            write_all(STDOUT_FILENO, line.data(), line.size());
        }
        line.clear();
    };
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (chunk[k] == '\n') {
                end_line();
            } else {
                line += chunk[k];
            }
        }
    }
    if (!line.empty()) {
        // The last line had no newline: pass it on as it was.
        if (line[0] != check_mark) {
            check_failed = reports_failure(line, errors) || check_failed;
            write_all(STDOUT_FILENO, line.data(), line.size());
        }
    }
    end_check();
    _exit(any_failed ? 1 : 0);
}

// Standard output goes through the judge while the checks run. Without a pipe or a process for
// it, the output goes straight out, unjudged.
class judged_output {
public:
    judged_output()
    {
        const std::vector<std::string> errors = error_texts();
        fflush(stdout);
        int ends[2];
        if (pipe(ends) != 0) return;
        judge_ = fork();  // before the checks start any thread
        if (judge_ == 0) {
            close(ends[1]);
            judge(ends[0], errors);
        }
        close(ends[0]);
        if (judge_ < 0 || (real_ = dup(STDOUT_FILENO)) < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
            close(ends[1]);
            finish();
            return;
        }
        close(ends[1]);
    }
    ~judged_output() { finish(); }
    judged_output(const judged_output&) = delete;
    judged_output& operator=(const judged_output&) = delete;

    // Tells the judge which check's output follows.
    void starting(const char* name)
    {
        if (judge_ > 0) printf("%c%s\n", check_mark, name);
        fflush(stdout);
    }

    // Ends the output and waits for the judge; true when it saw a check report a failure.
    bool finish()
    {
        fflush(stdout);
        if (real_ >= 0) {
            dup2(real_, STDOUT_FILENO);  // closes the pipe: the judge reads to its end
            close(real_);
            real_ = -1;
        }
        if (judge_ <= 0) return false;
        int status = 0;
        const pid_t waited = waitpid(judge_, &status, 0);
        judge_ = -1;
        return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0;
    }

private:
    pid_t judge_ = -1;
    int real_ = -1;
};

// Runs one check; false when it could not allocate its memory.
bool run_check(const self_check& check, judged_output& output)
{
    output.starting(check.name);
    try {
        check.run();
    } catch (const std::bad_alloc&) {
        fflush(stdout);
        fprintf(stderr, "zudediv-selfcheck: %s could not allocate the memory it needs\n", check.name);
        return false;
    }
    return true;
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
    const bool reported = output.finish();
    return passed && !reported ? 0 : 1;
}
