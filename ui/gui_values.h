// The widget kit's value setters: a choice by value text, a number from text, a
// text field's contents. The config reader and the console use them.
#pragma once

#include "ui/options.h"

// The first value equal to text (case-sensitive) becomes the index: 1. No match,
// or no values: the index stays, 0.
int gui_choice_select(ChoiceOption *option, const char *text);
// One float with "%f", clamped to [min, max] in single precision: 1. Unreadable
// text or NaN: the value stays, 0.
int gui_slider_parse(NumberOption *option, const char *text);
// At most max_len characters of text, always terminated; the caret stays. 1.
int gui_textfield_set(TextOption *option, const char *text);
void gui_rect_reset(PixelRect *rect);
