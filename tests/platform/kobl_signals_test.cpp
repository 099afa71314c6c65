// SIGTERM and SIGINT set the quit flag instead of ending the process.
#include <gtest/gtest.h>
#include <csignal>
#include "platform/kobl_signals.h"

namespace {

TEST(Signals, TermAndIntSetTheQuitFlag)
{
    int quit = 0;
    kobl_signals_install(&quit);
    EXPECT_EQ(kobl_quit_signal(), 0);
    raise(SIGTERM);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(kobl_quit_signal(), SIGTERM);
    quit = 0;
    raise(SIGINT);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(kobl_quit_signal(), SIGINT);
}

} // namespace
