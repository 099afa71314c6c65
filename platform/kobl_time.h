// The layer's millisecond clock (time since the system started) and sleep.
#pragma once
#include <cstdint>

// Whole seconds and microseconds (a multiple of 1000). Always 1.
int kobl_time_now(int *seconds, int *microseconds);
void kobl_sleep(int seconds, int microseconds);
// The same clock in milliseconds.
int64_t kobl_time_ms(void);
