/*
 * Sets the value held in an option record from a piece of text, returning 1 when the record was
 * set and 0 when it was left as it was.
 */
#include "ui/gui_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int gui_choice_select(ChoiceOption *option, const char *text)
{
    if (!text || !option->values)
        return 0;
    for (int i = 0; i < option->count; i++)
        if (option->values[i] && std::strcmp(option->values[i], text) == 0) {
            option->index = i;
            return 1;
        }
    return 0;
}

int gui_slider_parse(NumberOption *option, const char *text)
{
    float f;
    if (!text || std::sscanf(text, "%f", &f) != 1 || std::isnan(f))
        return 0;
    // An infinity read by "%f" is not NaN and ends up at the nearer limit.
    float lo = (float)option->min, hi = (float)option->max;
    if (f < lo)
        f = lo;
    if (f > hi)
        f = hi;
    option->value = f;
    return 1;
}

int gui_textfield_set(TextOption *option, const char *text)
{
    if (option->max_len < 0 || !option->text)
        return 0;
    if (!text)
        text = "";
    // Stops at max_len without reading further, so the destination needs max_len + 1 bytes.
    size_t n = strnlen(text, (size_t)option->max_len);
    std::memcpy(option->text, text, n);
    option->text[n] = '\0';
    return 1;
}

void gui_rect_reset(PixelRect *rect) { *rect = PixelRect GUI_NO_RECT; }
