// Byte-level helpers shared by the image readers (internal to the image module).
#pragma once
#include "assets/img.h"

int img_src_get(ImgSource *src);
void img_src_unget(ImgSource *src, int c);
// Reads count bytes (the held byte first); returns how many arrived.
int32_t img_src_read(ImgSource *src, void *buffer, int32_t count);
// Skips blanks and '#' comment lines, then reads a decimal number as "%d" would (the byte that
// ends it is held). 1 with the value, 0 when there is no number. Large values saturate.
int img_src_header_number(ImgSource *src, int32_t *value);
// 1 when the sides are acceptable for a decoded image.
int img_sides_ok(int32_t width, int32_t height);
