// Key and mouse handling of the widgets: event codes change the option records;
// mouse events are tested against the rectangles stored when they were drawn.
#include "ui/gui.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "ui/ui_window.h"

// The pointer in the same pixel units as the stored rectangles. The handlers read it from here and
// not from the event, so it must be current before a mouse code is passed on.
int32_t mouse_x, mouse_y;

namespace {

int is_enter(int code) { return code == key_enter || code == key_keypad_enter || code == ' '; }

// The scan stops at max_len, so the result stays within the field even if no terminator is found.
int length_of(const TextOption *option) { return (int)strnlen(option->text, (size_t)option->max_len); }

} // namespace

int gui_mouse_in_rect(const PixelRect *r)
{
    // The comparisons are strict, so an edge pixel belongs to no rectangle and one of zero size is
    // never hit.
    return r->x0 < mouse_x && mouse_x < r->x1 && r->y0 < mouse_y && mouse_y < r->y1;
}

int gui_item_under_mouse(PixelRect *const *table)
{
    if (!table)
        return -1;
    // A null pointer ends the table. Where rectangles overlap, the earlier entry wins.
    for (int i = 0; table[i]; i++)
        if (gui_mouse_in_rect(table[i]))
            return i;
    return -1;
}

int gui_button_pressed(const MenuButton *button, int code)
{
    // Enter and space count wherever the mouse is, so the caller must decide which button receives
    // them.
    return is_enter(code) || (code == key_mouse_left && gui_mouse_in_rect(&button->rect));
}

void gui_choice_key(ChoiceOption *option, int code)
{
    if (option->count <= 0 || !option->values)
        return; // nothing to choose from: the index stays
    int index = option->index;
    if (is_enter(code) || code == key_right || (code == key_mouse_left && gui_mouse_in_rect(&option->rect)))
        index++;
    else if (code == key_left)
        index--;
    // Steps wrap round at both ends: with three values, right from 2 gives 0 and left from 0 gives
    // 2. An index that was already out of range is brought back here too, whatever the code was.
    if (index < 0)
        index = option->count - 1;
    else if (index >= option->count)
        index = 0;
    option->index = index;
}

void gui_slider_key(NumberOption *option, int code)
{
    double v;
    if (code == key_left) {
        v = option->value - option->step;
    } else if (code == key_right) {
        v = option->value + option->step;
    } else if (code == key_mouse_left || code == GUI_KEY_DRAG) {
        int32_t b0 = option->bar_x0, b1 = option->bar_x1;
        // The 15 pixels of slack on each side make the end values easy to reach; a position past
        // an end is clamped further down.
        if (!gui_mouse_in_rect(&option->rect) || mouse_x < b0 - 15 || mouse_x > b1 + 15)
            return;
        // A bar of no width or a slider without a step has no position to click.
        if (b1 <= b0 || !(option->step > 0.0))
            return;
        double along = (double)(mouse_x - b0) / (double)(b1 - b0);
        // Rounds to the nearest whole step from the minimum. For a range of 0 to 50, step 1 and a
        // bar from 100 to 300, mouse_x 151 is 0.255 along, 12.75 steps, and gives 13.
        v = option->min + option->step * std::floor(along * (option->max - option->min) / option->step + 0.5);
    } else {
        return;
    }
    // Value and limits are compared in the same precision, so the stored result at either end is
    // exactly the limit as a float.
    float f = (float)v, lo = (float)option->min, hi = (float)option->max;
    if (std::isnan(f))
        return;
    if (f < lo)
        f = lo;
    if (f > hi)
        f = hi;
    option->value = f;
}

void gui_textfield_key(TextOption *option, int code)
{
    if (!option->text || option->max_len < 0)
        return;
    int max_len = option->max_len;
    int len = length_of(option);
    // The caret can outlive a shorter text (gui_textfield_set keeps it).
    int caret = option->caret < 0 ? 0 : option->caret > len ? len : option->caret;
    char *t = option->text;
    if (code == key_left || code == key_right) {
        caret += code == key_left ? -1 : 1;
        option->caret = caret < 0 ? 0 : caret > len ? len : caret;
        return;
    }
    // std::isprint is defined only for unsigned char values and EOF, so other codes must leave
    // before it is reached.
    if (code > 255 || code < 0)
        return;
    if (code == 8) {
        if (caret > 0) {
            // With the caret already moved back, len - caret bytes cover the rest of the text and
            // its terminator. For length 5 and caret 3, three bytes move down from index 3 to
            // index 2.
            caret--;
            std::memmove(t + caret, t + caret + 1, (size_t)(len - caret));
        }
    } else if (code == 127) {
        if (caret < len)
            std::memmove(t + caret, t + caret + 1, (size_t)(len - caret));
    } else if (std::isprint(code)) {
        if (caret >= max_len) {
            option->caret = caret;
            return;
        }
        if (option->insert) {
            // Shifts from the end so that no character is overwritten before it is copied. A full
            // field loses its last character: "abcd" with max_len 4 and x typed at 2 becomes
            // "abxc". The buffer needs max_len + 1 bytes.
            for (int i = max_len - 1; i > caret; i--)
                t[i] = t[i - 1];
            t[max_len] = '\0';
            if (len < max_len)
                t[len + 1] = '\0';
        } else if (caret == len) {
            // Overwriting at the end lengthens the text by one, so the terminator moves on first.
            // Elsewhere the typed character just replaces the one under the caret.
            t[caret + 1] = '\0';
        }
        t[caret] = (char)code;
        caret++;
    }
    option->caret = caret;
}
