// The shared entry point's exit codes: a binary whose every test that ran skipped itself reports
// the skip code, so CTest shows it skipped; one skip beside a passing test is an ordinary pass.
// tests/tools/check_exit_code.cmake runs this binary with each filter and compares the codes.
#include <gtest/gtest.h>

TEST(SkipProtocol, SkipsItself) { GTEST_SKIP() << "nothing to show on this machine"; }

TEST(SkipProtocol, Passes) { SUCCEED(); }
