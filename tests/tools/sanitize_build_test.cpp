// The sanitizer build stops at undefined behaviour the game must never reach,
// including a float converted to an int it does not fit (a NaN or out-of-range
// physics value, a hostile file's number); its leak check at exit runs to its end
// over what the GL driver's libraries leave behind (thread-local blocks of libraries
// loaded at run time) and still finds a leak.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void *volatile sink_ptr;
void *fill[4096];  // keeps the filler chunks reachable

// Loads the thread-local test library with its first block placed where a heap chunk
// begins 16 bytes into a page (the allocator hands out consecutive chunks of a size
// class), then stores a heap pointer in the block alone. Exits 3 when the block missed.
void tls_block_at_page_start()
{
    void *lib = dlopen(QL_TLS_MODULE, RTLD_NOW);
    if (!lib)
        _exit(4);
    auto address = (char *(*)(void))dlsym(lib, "tls_block_address");
    if (!address)
        _exit(4);
    const size_t block = 40;
    uintptr_t prev = (uintptr_t)(fill[0] = std::malloc(block));
    for (int i = 1; i < 4096; i++) {
        uintptr_t p = (uintptr_t)(fill[i] = std::malloc(block));
        uintptr_t stride = p - prev;
        prev = p;
        if ((p + stride) % 4096 == 16)
            break;
    }
    char *tls = address();
    if ((uintptr_t)tls % 4096 != 16)
        _exit(3);
    void *held = std::malloc(77);
    std::memcpy(tls, &held, sizeof held);
    held = nullptr;
    std::exit(0);  // the leak check runs here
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

TEST(SanitizeBuild, LeakCheckAtExitRunsOverThreadLocalBlocksOfLoadedLibraries)
{
#ifndef QL_SANITIZE_BUILD
    GTEST_SKIP() << "only the sanitizer build checks this";
#else
    // A block at a page start once crashed the check ("Tracer caught signal 11") and
    // failed a test that had passed; the pointer held in the block alone is no leak.
    int status = child_status(tls_block_at_page_start);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_NE(WEXITSTATUS(status), 3) << "the test library's block did not land at a page start";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The check still runs and reports a leak.
    status = child_status([] {
        sink_ptr = std::malloc(77);
        sink_ptr = nullptr;
        std::exit(0);
    });
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a leak went unreported";
#endif
}
