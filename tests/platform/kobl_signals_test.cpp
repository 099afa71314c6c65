// SIGTERM and SIGINT set the quit flag instead of ending the process; a repeat at
// once is the same request, a later signal ends a stuck game.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include "platform/kobl_signals.h"

namespace {

TEST(Signals, TermAndIntSetTheQuitFlag)
{
    for (int number : {SIGTERM, SIGINT}) {
        int quit = 0;
        kobl_signals_install(&quit);
        EXPECT_EQ(kobl_quit_signal(), 0);
        raise(number);
        EXPECT_EQ(quit, 1);
        EXPECT_EQ(kobl_quit_signal(), number);
    }
}

// As timeout sends them: to the process and to its group, one right after the other.
// The second must not kill the game before its shutdown road has run.
TEST(SignalsDeathTest, TwoAtOnceAreOneRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static int quit = 0;
            kobl_signals_install(&quit);
            kill(getpid(), SIGTERM);
            kill(getpid(), SIGTERM);
            raise(SIGINT);
            std::_Exit(quit == 1 && kobl_quit_signal() == SIGTERM ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalsDeathTest, ALaterSignalEndsAStuckGame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static int quit = 0;
            kobl_signals_install(&quit);
            raise(SIGTERM);
            usleep((KOBL_SIGNAL_REPEAT_MS + 100) * 1000);
            raise(SIGTERM);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
