// Drawing of the widgets and the layout rules their hit tests rely on.
#include "ui/gui.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/font.h"
#include "ui/gui_sink.h"

namespace {

// Truncation toward zero, with NaN and far-off values kept in range.
int32_t to_px(float v)
{
    // The negated test is true for NaN as well as for values at or below -1.0e9, and v != v then
    // picks out the NaN. Both must leave before the cast, because converting NaN or a value
    // outside int32_t is undefined.
    if (!(v > -1.0e9f))
        return v != v ? 0 : -1000000000;
    if (v > 1.0e9f)
        return 1000000000;
    return (int32_t)v;
}

// Saves the transform before moving it, so each call needs a matching pop() or all later drawing
// stays shifted.
void push_translate(float dx)
{
    gui_sink->push();
    gui_sink->translate(dx, 0.0f);
}

void pop(void) { gui_sink->pop(); }

// Width of the n characters of text from first (at most a buffer's worth).
float span_width(const char *text, int first, int n)
{
    char span[512];
    // Clamps n to 0..511, which leaves a byte for the terminator. The copy does not stop at the
    // end of text, so callers must keep first + n within its length.
    n = n < 0 ? 0 : n < (int)sizeof span - 1 ? n : (int)sizeof span - 1;
    std::memcpy(span, text + first, (size_t)n);
    span[n] = '\0';
    return text_width(span);
}

// Width of the caret's block: the character under it, a space at the end.
float caret_cell(const char *text, int len, int position)
{
    // At the end of the text there is no character to measure, and the width of a space keeps the
    // block visible there.
    char under[2] = {position < len ? text[position] : ' ', '\0'};
    return text_width(under);
}

// The caret at position as an opaque block, for a text drawn from its character first.
void caret_block(const char *text, int len, int first, int position, GuiColor color)
{
    // Measuring from first rather than from 0 keeps the block aligned with a scrolled text: with
    // first 3 and position 5 it starts two characters in.
    float x0 = span_width(text, first, position - first);
    gui_sink->quad(color, x0, 0.0f, x0 + caret_cell(text, len, position), 1.0f, 1);
}

// The characters of a field's text that fit a box room units wide with the caret's
// block inside: *count of them from *first. The whole text when it fits.
void field_view(const char *text, int len, int caret, float room, int *first, int *count)
{
    *first = 0;
    *count = len;
    if (text_width(text) <= room)
        return;
    float cell = caret_cell(text, len, caret);
    int f = 0;
    // Drops characters from the left until the text before the caret and the caret's block fit.
    // The loop stops at the caret, so a box narrower than the block still gets a valid start.
    while (f < caret && span_width(text, f, caret - f) + cell > room)
        f++;
    // Extends the view to the right while it still fits. With characters one unit wide, room 5,
    // length 10 and caret 7, f stops at 3 and end at 8, so five characters show, the one under the
    // caret last.
    int end = caret;
    while (end < len && span_width(text, f, end + 1 - f) <= room)
        end++;
    *first = f;
    *count = end - f;
}

} // namespace

void gui_widget_rect(const GuiPen *pen, const GuiScale *scale, float width, PixelRect *out)
{
    // In the layouts gui_frame_layout makes for a real view, sy is negative, so the widget's upper
    // edge, pen->y + 1, gives the smaller pixel value. gui_mouse_in_rect needs that order, y0
    // below y1.
    out->x0 = to_px(pen->x * scale->sx);
    out->y0 = to_px((pen->y + 1.0f) * scale->sy);
    out->x1 = to_px((pen->x + width) * scale->sx);
    out->y1 = to_px(pen->y * scale->sy);
}

float gui_slider_reserve(double max)
{
    char buf[128];
    // Sizing from at least 1000 gives sliders with smaller limits the same value column: maxima of
    // 60 and 400 both reserve the width of "1000.00".
    std::snprintf(buf, sizeof buf, "%.2f", max > 1000.0 ? max : 1000.0);
    return text_width(buf);
}

float gui_slider_fraction(const NumberOption *option)
{
    double range = option->max - option->min;
    // Written negated so that a NaN range is refused along with an empty or reversed one, before
    // the division.
    if (!(range > 0.0))
        return 0.0f;
    double q = (option->value - option->min) / range;
    // A value below the minimum or a NaN gives an empty bar, and one above the maximum a full bar.
    // A value of 5 in 0..50 gives 0.1.
    if (!(q > 0.0))
        return 0.0f;
    return q < 1.0 ? (float)q : 1.0f;
}

void gui_slider_bar(NumberOption *option, const GuiPen *pen, const GuiScale *scale, float w, float f)
{
    // Stores the pixel ends of the bar for gui_slider_key, which turns mouse_x back into a value.
    // The left end must stay at w * f + GUI_BORDER, where gui_slider_draw starts the bar, or
    // clicks and picture drift apart.
    option->bar_x0 = to_px((pen->x + w * f + GUI_BORDER) * scale->sx);
    option->bar_x1 = to_px((pen->x + w) * scale->sx);
}

const char *gui_choice_text(const ChoiceOption *option)
{
    // The values can be null with a count of 0 until start-up builds them, and a stored index may
    // not suit the list, so both are checked before the array is read.
    if (!option->values || option->index < 0 || option->index >= option->count)
        return "";
    const char *text = option->values[option->index];
    return text ? text : "";
}

void gui_label_draw(MenuButton *item, const GuiPen *pen, const GuiScale *scale, float width, float align,
                    GuiColor text_color, GuiColor box_color)
{
    // The click test uses this stored rectangle, so a widget that moves has to be drawn again
    // before a click finds it at its new place.
    gui_widget_rect(pen, scale, width, &item->rect);
    gui_draw_label_box(item->label, text_color, box_color, width, align);
}

void gui_button_draw(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                     float align)
{
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : GUI_NORMAL;
    gui_label_draw(button, pen, scale, width, align, c.text, c.box);
}

void gui_list_row_draw(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                       float align, int shade)
{
    // Only the lowest bit of shade counts, so passing a running row number stripes the list. The
    // highlight takes precedence over the stripe.
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : (shade & 1) ? GUI_ROW_ODD : GUI_ROW_EVEN;
    gui_label_draw(button, pen, scale, width, align, c.text, c.box);
}

void gui_choice_draw(ChoiceOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float w,
                     float align, float f)
{
    const float b = GUI_BORDER;
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : GUI_NORMAL;
    gui_widget_rect(pen, scale, w, &option->rect);
    // Boxes draw their border outside their width. The label box ends at w * f - b and the value
    // box starts at w * f + b, so the two borders meet at w * f without overlapping.
    gui_draw_label_box(option->label, GUI_LABEL.text, GUI_LABEL.box, w * f - b, align);
    push_translate(w * f + b);
    gui_draw_label_box(gui_choice_text(option), c.text, c.box, w * (1.0f - f) - b, align);
    pop();
}

void gui_slider_draw(NumberOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float w,
                     float align, float f)
{
    const float b = GUI_BORDER;
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : GUI_NORMAL;
    float reserve = gui_slider_reserve(option->max);
    char value[128];
    std::snprintf(value, sizeof value, "%.2f", option->value);
    float q = gui_slider_fraction(option);

    gui_widget_rect(pen, scale, w, &option->rect);
    gui_slider_bar(option, pen, scale, w, f);
    // Three boxes share the row, and 3 * b leaves room for the borders between label and value and
    // the value's right border. The value box ends at w * f - b, so its border meets the bar's at
    // w * f.
    gui_draw_label_box(option->label, GUI_LABEL.text, GUI_LABEL.box, w * f - reserve - 3.0f * b, align);
    push_translate(w * f - reserve - b);
    gui_draw_label_box(value, GUI_LABEL.text, GUI_LABEL.box, reserve, 1.0f);
    // Undoes the shift by hand instead of with pop(), so the bar is laid out from the widget's
    // left edge under the same single push.
    gui_sink->translate(-(w * f - reserve - b), 0.0f);
    float bar0 = w * f + b;
    gui_sink->translate(bar0, 0.0f);
    gui_draw_box(c.box, w - bar0);
    gui_sink->translate(-bar0, 0.0f);
    // The filled part covers the fraction q of the bar from its left end, laid over the box just
    // drawn.
    gui_fill_rect(c.text, bar0, 0.0f, bar0 + (w - bar0) * q, 1.0f);
    pop();
}

void gui_caret_draw(const TextOption *option, float r, float g, float b, int position)
{
    if (!option->text || position < 0)
        return;
    int len = (int)std::strlen(option->text);
    // A position equal to len is allowed: it is the caret after the last character.
    if (position > len)
        return;
    caret_block(option->text, len, 0, position, GuiColor{r, g, b, 1.0f});
}

void gui_textfield_draw(TextOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float w,
                        float align, float f)
{
    const float b = GUI_BORDER;
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : GUI_NORMAL;
    gui_widget_rect(pen, scale, w, &option->rect);
    gui_draw_label_box(option->label, GUI_LABEL.text, GUI_LABEL.box, w * f - b, align);
    push_translate(w * f + b);
    float room = w * (1.0f - f) - b;
    gui_draw_box(c.box, room);
    // A text wider than the box shows the part around the caret, inside the box.
    const char *text = option->text ? option->text : "";
    int len = (int)std::strlen(text);
    // The clamped copy only chooses which part of the text shows. The stored caret is left alone,
    // and its own range decides below whether a block is drawn.
    int caret = option->caret < 0 ? 0 : option->caret > len ? len : option->caret;
    int first, count;
    field_view(text, len, caret, room, &first, &count);
    // The block is opaque, so it goes down before the text; drawn afterwards it would hide the
    // character under the caret.
    if (highlighted && option->caret >= 0 && option->caret <= len)
        caret_block(text, len, first, caret, GuiColor{0.5f, 0.5f, 0.5f, 1.0f});
    char shown[512];
    count = count < (int)sizeof shown - 1 ? count : (int)sizeof shown - 1;
    // The sink takes a terminated string without a length, so the visible part is copied out and
    // cut to the buffer.
    std::memcpy(shown, text + first, (size_t)count);
    shown[count] = '\0';
    gui_sink->text(c.text, shown, 0);
    pop();
}
