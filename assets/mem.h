// Allocation that never returns empty, and the one fatal-error exit.
#pragma once
#include <cstddef>

void *mem_alloc(size_t size);
void *mem_realloc(void *block, size_t size);
// Closes audio and the window (through the hooks their modules install), shows the
// box, exits with status 1.
[[noreturn]] void mem_fatal(const char *title, const char *text);
// Installed by the audio and window modules when they open; NULL when closed.
extern void (*mem_close_audio_hook)(void);
extern void (*mem_close_window_hook)(void);
