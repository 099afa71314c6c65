// The notice service: log line plus the on-screen message ring.
#pragma once
#include <cstdint>

enum { MESSAGE_LINES = 1000, MESSAGE_WIDTH = 128, MESSAGE_MAX_VISIBLE = 5 };

extern char message_ring[MESSAGE_LINES][MESSAGE_WIDTH];
extern int32_t message_head;
extern int32_t message_visible;
extern double message_hide_time;
// Seconds of scaled wall time; drives message expiry.
extern double game_time;

void msg_print(const char *text);
// printf-style front of msg_print.
void msg_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Once per frame: hides the oldest visible line when its time is up.
void msg_expire(void);
// Zeroes the ring and its companions.
void msg_reset(void);
