// The platform layer's log file, platform options, last error and message box.
#pragma once
#include <cstdarg>

// printf-style log line with a "[h:mm:ss.hh] " prefix. The first call names the
// file: KOBL_LOGFILE from the environment (when set and not empty), else a first
// message "KOBL_LOGFILE=<name>", which is not logged. Pass the name as an argument,
// kobl_log("KOBL_LOGFILE=%s", path), never as the format: a path may hold '%'.
// A name beginning ">>" appends, ">" (or none) truncates. No name: no log, for good.
int kobl_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void kobl_log_close(void);
// Logs "Error: %s\n" and keeps the text as the last error.
void kobl_error(const char *text);
const char *kobl_last_error(void);

// Options from KOBL_OPTIONS: items "[name:value]". The text is read at the first
// lookup. Unrecognised values log "unrecognized setting for <name>" and give the
// default; sound-rate, sound-channels and sound-mixahead are clamped to usable ranges.
int kobl_option_bool(const char *name, int def);
int kobl_option_int(const char *name, int def);

// Modal box with one OK button, the text cut to 1023 characters. The same "title: text"
// always goes to standard error; the box only shows when DISPLAY is set. 1 when shown.
int kobl_message_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Process-wide option flags: bit 0 options read, bit 1 fullscreen, bit 2 threaded.
extern unsigned char kobl_option_flags;

// Test seams: the clock behind the log prefix (NULL restores kobl_time_now), and a
// reset of the log's first-call state and of the cached option text.
void kobl_log_set_clock(int (*clock)(int *seconds, int *microseconds));
void kobl_log_reset_for_test(void);
void kobl_options_reset_for_test(void);
