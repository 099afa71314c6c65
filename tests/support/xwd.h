// Screen dumps of the virtual X server (xwd -root) for tests that drive the game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// One pixel of an XWD dump (ZPixmap, 24 or 32 bits per pixel); false outside it.
bool xwd_pixel(const std::string &xwd, int x, int y, Rgb *out);
// The whole dump as RGB rows from the top; false when it is not a dump we read.
bool xwd_to_rgb(const std::string &xwd, int *width, int *height, std::vector<uint8_t> *rgb);
// Dumps the X screen; empty when xwd fails.
std::string xwd_capture(void);
// Dumps the X screen and writes it as a PNG (rows from the top); true on success.
bool xwd_capture_png(const std::string &path);
