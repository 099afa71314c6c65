// SIGINT and SIGTERM ask the frame loop to end, so the normal shutdown runs.
#include <csignal>
#include "platform/kobl_signals.h"

static volatile sig_atomic_t quit_signal;
static volatile int *quit_target;

static void on_signal(int number)
{
    quit_signal = number;
    if (quit_target)
        *quit_target = 1;
}

void kobl_signals_install(int *quit_flag)
{
    quit_target = quit_flag;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // One signal asks politely; a second one (the default action) ends a stuck game.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int kobl_quit_signal(void)
{
    return quit_signal;
}
