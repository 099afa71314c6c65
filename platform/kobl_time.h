// The layer's millisecond clock (time since the system started) and sleep.
#pragma once
#include <cstdint>

// Whole seconds and microseconds (a multiple of 1000). Always 1.
int kobl_time_now(int *seconds, int *microseconds);
void kobl_sleep(int seconds, int microseconds);
// The same clock in milliseconds.
int64_t kobl_time_ms(void);

// Where the clock's milliseconds and waits come from: the system's monotonic clock
// and nanosleep, or a test's script. wait_ms(0) yields the processor.
struct KoblClockSource {
    void *ctx;
    int64_t (*now_ms)(void *ctx);
    void (*wait_ms)(void *ctx, int64_t ms);
};
// NULL puts the system's clock back. Set while no other thread reads the clock.
void kobl_time_set_source_for_test(const KoblClockSource *source);
