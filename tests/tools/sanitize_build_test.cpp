// The sanitizer build stops at undefined behaviour the game must never reach,
// including a float converted to an int it does not fit (a NaN or out-of-range
// physics value, a hostile file's number).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#ifdef QL_SANITIZE_BUILD
namespace {

volatile float sink_float;
volatile int sink_int;

// Runs fn in a child with its standard error silenced; its exit status.
int child_status(void (*fn)(void))
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        fn();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace
#endif

TEST(SanitizeBuild, StopsAtFloatToIntOverflow)
{
#ifndef QL_SANITIZE_BUILD
    GTEST_SKIP() << "only the sanitizer build checks this";
#else
    const struct {
        const char *what;
        void (*fn)(void);
    } cases[] = {
        {"1e20 to int", [] {
             sink_float = 1e20f;
             sink_int = (int)sink_float;
         }},
        {"NaN to int", [] {
             sink_float = std::numeric_limits<float>::quiet_NaN();
             sink_int = (int)sink_float;
         }},
        {"signed overflow", [] {
             sink_int = std::numeric_limits<int>::max();
             sink_int = sink_int + 1;
         }},
    };
    for (const auto &c : cases) {
        int status = child_status(c.fn);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << " ran on unnoticed";
    }
    // A conversion that fits is fine.
    int status = child_status([] {
        sink_float = 12345.0f;
        sink_int = (int)sink_float;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}
