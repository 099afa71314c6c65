// Allocation and the one fatal-error exit.
#include "assets/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Let a failed allocation return NULL under AddressSanitizer too, so the fatal path runs.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {
void close_audio()
{
    std::fputs("audio closed\n", stderr);
}
void close_window()
{
    std::fputs("window closed\n", stderr);
}
void failing_window_close()
{
    std::fputs("window closing\n", stderr);
    mem_fatal("Error", "Out of virtual memory");
}

volatile size_t huge = SIZE_MAX - 4096;
} // namespace

TEST(Mem, ZeroBytesGiveABlock)
{
    void *p = mem_alloc(0);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 1);
    p = mem_realloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*(unsigned char *)p, 0x5a);
    p = mem_realloc(p, 0);
    EXPECT_NE(p, nullptr);
    std::free(p);
}

TEST(MemDeathTest, FailedAllocationExitsWithStatus1)
{
    unsetenv("DISPLAY");  // no box may wait for a click
    EXPECT_EXIT(mem_alloc(huge), ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
    EXPECT_EXIT(
        {
            void *p = mem_alloc(16);
            mem_realloc(p, huge);
        },
        ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
}

TEST(MemDeathTest, ClosesAudioThenWindowThenShowsBox)
{
    unsetenv("DISPLAY");
    EXPECT_EXIT(
        {
            mem_close_audio_hook = close_audio;
            mem_close_window_hook = close_window;
            mem_alloc(huge);
        },
        ::testing::ExitedWithCode(1), "audio closed\nwindow closed\nError: Out of virtual memory\n");
}

TEST(MemDeathTest, FailureInsideTheFatalPathDoesNotRecurse)
{
    unsetenv("DISPLAY");
    EXPECT_EXIT(
        {
            mem_close_audio_hook = close_audio;
            mem_close_window_hook = failing_window_close;
            mem_fatal("Error", "Out of virtual memory");
        },
        ::testing::ExitedWithCode(1), "audio closed\nwindow closing\nError: Out of virtual memory\n");
}
