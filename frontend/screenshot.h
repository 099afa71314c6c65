// Screenshots "@screenshot%03d.png" in the home folder.
#pragma once

// screenshot_next: 0 until the first screenshot of the run.
extern int screenshot_next;

// The number of the next screenshot: after the largest "screenshot<N>" among the
// data names (names ends with NULL) the first time, then counting on.
int screenshot_number(const char *const *names, int *next);

// Reads the frame buffer and writes it as the next screenshot, with a notice.
void screenshot_save(void);
