// SIGINT and SIGTERM ask the frame loop to end, so the normal shutdown runs.
#include <atomic>
#include <csignal>
#include <ctime>
#include "platform/kobl_signals.h"

static volatile sig_atomic_t quit_signal;
static volatile int *quit_target;
// Monotonic milliseconds of the first quit signal, -1 before it.
static std::atomic<long long> first_signal_ms{-1};
static_assert(std::atomic<long long>::is_always_lock_free, "the handler needs a lock-free stamp");

static long long monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void on_signal(int number)
{
    long long now = monotonic_ms();
    long long none = -1;
    if (first_signal_ms.compare_exchange_strong(none, now)) {
        quit_signal = number;
        if (quit_target)
            *quit_target = 1;
        return;
    }
    // The same request again (timeout signals the process and its group at once).
    if (now - first_signal_ms.load() < KOBL_SIGNAL_REPEAT_MS)
        return;
    // A later one ends a game stuck on its way out: the default action, once this
    // handler returns and the signal is unblocked.
    signal(number, SIG_DFL);
    raise(number);
}

void kobl_signals_install(int *quit_flag)
{
    quit_target = quit_flag;
    quit_signal = 0;
    first_signal_ms.store(-1);
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int kobl_quit_signal(void)
{
    return quit_signal;
}
