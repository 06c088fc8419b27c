// The CPU device within its process: objects of users that outlive it at exit, programs with
// signal handlers of their own, and the self-check runner's exit status.
#include "zudediv/cpudevice/controls.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
// Defined by the sanitizers' runtimes only.
[[gnu::weak]] void __asan_init();
[[gnu::weak]] void __tsan_init();
}

namespace {

namespace cpu = zudediv::cpudevice;

bool under_sanitizer() { return __asan_init != nullptr || __tsan_init != nullptr; }

__global__ void count_threads(int* ran) { atomicAdd(ran, 1); }

__global__ void store_through(int* bad) { *bad = int(threadIdx.x); }

// A user's object made before the device is first used and destroyed at exit, after every static
// made later: it frees device memory, destroys a stream and an event, and launches a kernel.
struct late_user {
    void* memory = nullptr;
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    ~late_user()
    {
        if (cudaFree(memory) != cudaSuccess) std::_Exit(3);
        if (cudaEventDestroy(event) != cudaSuccess) std::_Exit(4);
        if (cudaStreamDestroy(stream) != cudaSuccess) std::_Exit(5);
        int ran = 0;
        zudediv::launch(count_threads, dim3(8), dim3(64), &ran);
        if (cudaGetLastError() != cudaSuccess || ran != 8 * 64) std::_Exit(6);
        std::_Exit(0);
    }
};

void use_the_device_from_an_earlier_static()
{
    static late_user user;
    if (cudaMalloc(&user.memory, 1000) != cudaSuccess) std::_Exit(10);
    if (cudaStreamCreate(&user.stream) != cudaSuccess) std::_Exit(11);
    if (cudaEventCreate(&user.event) != cudaSuccess) std::_Exit(12);
    int ran = 0;
    zudediv::launch(count_threads, dim3(8), dim3(64), &ran);
    if (ran != 8 * 64) std::_Exit(13);
    std::exit(0);  // destroys the statics: the later ones first
}

// The handler a program had before the CPU device's: it says so and ends the process.
void programs_own_handler(int, siginfo_t*, void*)
{
    const char said[] = "the program's own handler ran\n";
    (void)!::write(STDERR_FILENO, said, sizeof said - 1);
    std::_Exit(7);
}

void install_programs_handler()
{
    struct sigaction action {};
    action.sa_sigaction = programs_own_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSEGV, &action, nullptr) != 0) std::_Exit(20);
}

// A handler installed after the CPU device's, which calls what it replaced, as crash reporters do.
struct sigaction replaced_by_later {};

void later_handler(int sig, siginfo_t* info, void* context)
{
    const char said[] = "the later handler ran\n";
    (void)!::write(STDERR_FILENO, said, sizeof said - 1);
    if ((replaced_by_later.sa_flags & SA_SIGINFO) != 0) replaced_by_later.sa_sigaction(sig, info, context);
}

void install_later_handler()
{
    struct sigaction action {};
    action.sa_sigaction = later_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSEGV, &action, &replaced_by_later) != 0) std::_Exit(22);
}

bool segv_handler_is(void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == handler;
}

bool segv_is_default()
{
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

void fault_in_a_kernel() { zudediv::launch(store_through, dim3(2), dim3(4), static_cast<int*>(nullptr)); }

void run_a_kernel()
{
    int ran = 0;
    zudediv::launch(count_threads, dim3(64), dim3(64), &ran);
    if (ran != 64 * 64) std::_Exit(21);
}

TEST(ProcessDeathTest, TheDeviceOutlivesUsersAndLeavesTheirHandlersAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct process_case {
        const char* name;
        void (*body)();
        bool needs_own_handler;  // skipped under the sanitizers, which install theirs
        std::function<bool(int)> exits;
        const char* says;
    };
    const process_case cases[] = {
        {"a user's static frees and launches at exit", use_the_device_from_an_earlier_static, false,
         ::testing::ExitedWithCode(0), ""},
        {"a fault reaches the program's handler after the report",
         [] {
             install_programs_handler();
             fault_in_a_kernel();
             std::_Exit(0);
         },
         true, ::testing::ExitedWithCode(7),
         "zudediv CPU device: SIGSEGV in kernel at /.*\\+0x[0-9a-f]+, block .*\\(addr2line -Cf -e .* 0x[0-9a-f]+ names "
         "the kernel\\).*the program.s own handler ran"},
        {"reports turned off by the control: nothing is installed",
         [] {
             cpu::set_fault_report(false);
             install_programs_handler();
             run_a_kernel();
             if (!segv_handler_is(programs_own_handler) || cpu::fault_report_installed()) std::_Exit(30);
             fault_in_a_kernel();
             std::_Exit(0);
         },
         true, ::testing::ExitedWithCode(7), "the program's own handler ran"},
        {"reports turned off by the environment",
         [] {
             setenv(cpu::fault_report_variable, "0", 1);
             run_a_kernel();
             if (!segv_is_default() || cpu::fault_report_installed()) std::_Exit(31);
             std::_Exit(0);
         },
         true, ::testing::ExitedWithCode(0), ""},
        {"a later handler keeps calling the report, which ends in the default action",
         [] {
             run_a_kernel();
             install_later_handler();
             cpu::set_fault_report(false);  // leaves the later handler in place
             cpu::set_fault_report(true);   // and stays behind it
             if (!segv_handler_is(later_handler)) std::_Exit(35);
             fault_in_a_kernel();
             std::_Exit(0);
         },
         true, ::testing::KilledBySignal(SIGSEGV), "the later handler ran.*zudediv CPU device: SIGSEGV in kernel"},
        {"turning reports off puts the program's handler back",
         [] {
             install_programs_handler();
             run_a_kernel();
             if (segv_handler_is(programs_own_handler) || !cpu::fault_report_installed()) std::_Exit(32);
             cpu::set_fault_report(false);
             if (!segv_handler_is(programs_own_handler)) std::_Exit(33);
             cpu::set_fault_report(true);
             if (segv_handler_is(programs_own_handler)) std::_Exit(34);
             std::_Exit(0);
         },
         true, ::testing::ExitedWithCode(0), ""},
    };
    for (const process_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_own_handler && under_sanitizer()) continue;
        EXPECT_EXIT(c.body(), c.exits, c.says);
    }
}

// The self-check runner: its exit status says whether a check reported a failure.
struct run_result {
    int status = -1;
    std::string err;
};

run_result run_selfcheck(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                         rlim_t address_cap)
{
    const std::string err_path = dir + "/stderr.txt";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();  // the child makes only async-signal-safe calls before exec
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) std::_Exit(100);
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) std::_Exit(101);
        if (address_cap != 0) {
            const rlimit limit{address_cap, address_cap};
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(102);
        }
        execv(program.c_str(), argv.data());
        std::_Exit(103);
    }
    run_result result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    std::ifstream in(err_path);
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

TEST(Process, TheSelfCheckRunnerExitsNonZeroWhenACheckFails)
{
    const char* program = std::getenv("ZUDEDIV_SELFCHECK");
    if (program == nullptr) GTEST_SKIP() << "ZUDEDIV_SELFCHECK names no runner";
    struct runner_case {
        const char* name;
        std::vector<std::string> args;
        bool blocked_output;  // ./test_scripts is a file: the random fill cannot write its file
        rlim_t address_cap;
        int status;
        const char* says;
    };
    const runner_case cases[] = {
        {"checks that report nothing", {"test_kivcumath1", "test_cuvect2_1"}, false, 0, 0, ""},
        {"a check that cannot write its file",
         {"test_kivcumath1", "test_dbuff_rand_dpr32"},
         true,
         0,
         1,
         "zudediv-selfcheck: test_dbuff_rand_dpr32 reported a failure\n"},
        {"a check that cannot allocate its memory",
         {"test_dbuff_rand_dpr32", "test_kivcumath1"},
         false,
         rlim_t(100) << 20,
         1,
         "zudediv-selfcheck: test_dbuff_rand_dpr32 could not allocate the memory it needs\n"},
        {"an unknown check", {"test_kivcumath1", "no_such_check"}, false, 0, 2, "no self-check named no_such_check"},
    };
    for (const runner_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address_cap != 0 && under_sanitizer()) continue;  // the sanitizers need address space
        const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                          ("selfcheck_" + std::to_string(getpid()) + "_" + std::to_string(&c - cases));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (c.blocked_output) std::ofstream(dir / "test_scripts") << "not a directory\n";
        const run_result got = run_selfcheck(program, dir.string(), c.args, c.address_cap);
        EXPECT_EQ(got.status, c.status) << got.err;
        EXPECT_NE(got.err.find(c.says), std::string::npos) << got.err;
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
