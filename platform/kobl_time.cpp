// The millisecond clock and sleep.
#include "platform/kobl_time.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

// Serves time and waits from the system's monotonic clock, or from a source installed by a test,
// in which case both go through it. The sleep is built on the same clock it reads, so a scripted
// source must advance for kobl_sleep to end.
static const KoblClockSource *clock_source = nullptr;

void kobl_time_set_source_for_test(const KoblClockSource *source)
{
    clock_source = source;
}

int64_t kobl_time_ms(void)
{
    if (clock_source)
        return clock_source->now_ms(clock_source->ctx);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int kobl_time_now(int *seconds, int *microseconds)
{
    int64_t ms = kobl_time_ms();
    if (seconds)
        *seconds = (int)(ms / 1000);
    // 12345 ms splits into 12 s and 345000 us.
    if (microseconds)
        *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

static void sleep_ms(int64_t ms)
{
    if (clock_source) {
        clock_source->wait_ms(clock_source->ctx, ms > 0 ? ms : 0);
        return;
    }
    if (ms <= 0) {
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = (time_t)(ms / 1000);
    ts.tv_nsec = (long)(ms % 1000) * 1000000;
    // nanosleep writes the time left back into ts, so a wait broken by a signal goes on with the
    // remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// Sleeps all but the last millisecond, then yields until the clock reaches the end.
void kobl_sleep(int seconds, int microseconds)
{
    int start_s, start_us;
    kobl_time_now(&start_s, &start_us);
    if (seconds < 0)
        seconds = 0;
    if (microseconds < 0)
        microseconds = 0;
    int64_t d = (int64_t)seconds * 1000 + microseconds / 1000;
    sleep_ms(d > 1 ? d - 1 : d);

    // Carries whole seconds out of the microseconds: from 3 s 999000 us, a sleep of 5000 us ends
    // at 4 s 4000 us. The 64-bit sums keep large arguments from overflowing.
    int64_t end_s = (int64_t)start_s + seconds + (start_us + (int64_t)microseconds) / 1000000;
    int64_t end_us = (start_us + (int64_t)microseconds) % 1000000;
    for (;;) {
        int s, us;
        kobl_time_now(&s, &us);
        if (s > end_s || (s == end_s && us >= end_us))
            return;
        sleep_ms(0);
    }
}
