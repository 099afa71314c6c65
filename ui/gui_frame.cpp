// The widget kit's palette, 2-D frames and filled primitives.
#include "ui/gui.h"

#include "assets/font.h"
#include "ui/gui_sink.h"

// The two row pairs differ only in their first colour, 0.2 against 0.3 grey, which is what makes
// the stripes of gui_list_row_draw.
const GuiColorPair GUI_ROW_ODD = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const GuiColorPair GUI_ROW_EVEN = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const GuiColorPair GUI_NORMAL = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const GuiColorPair GUI_HIGHLIGHT = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.0f, 0.0f, 0.0f, 1.0f}};
const GuiColorPair GUI_GO = {{0.0f, 1.0f, 0.0f, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const GuiColorPair GUI_GO_HIGHLIGHT = {{0.0f, 1.0f, 0.0f, 0.8f}, {0.9f, 0.9f, 0.9f, 1.0f}};
const GuiColorPair GUI_LABEL = {{0.0f, 0.0f, 0.0f, 0.25f}, {0.9f, 0.9f, 0.9f, 1.0f}};
const GuiColorPair GUI_AVAILABLE = {{0.0f, 1.0f, 0.0f, 0.5f}, {0.9f, 0.9f, 0.9f, 1.0f}};
const GuiColorPair GUI_UNAVAILABLE = {{1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};

GuiView gui_view;

void gui_frame_layout(const GuiView *view, float height, float x, float y, GuiFrame *out)
{
    float hw = view->half_width, hh = view->half_height;
    float wpx = (float)view->width_px, hpx = (float)view->height_px;
    // The negated tests catch NaN as well as zero and negative sizes, and keep the divisions below
    // from dividing by zero.
    if (!(hw > 0.0f) || !(hh > 0.0f) || !(height > 0.0f)) {
        // No view yet: a frame of zero size, whose rectangles hold no point.
        *out = GuiFrame{0.0f, 0.0f, 0.0f, {x, y}, {0.0f, 0.0f}};
        return;
    }
    // The view is wider than 4:3, so its height sets the scale and the 4:3 area is centred
    // sideways. With hw 2, hh 1 and height 30 the area is 40 units wide in a view of 60, and the
    // pen moves right by the 10 unit margin.
    if (hw / hh > 4.0f / 3.0f) {
        out->tx = -hh * 4.0f / 3.0f;
        out->ty = hh;
        out->s = 2.0f * hh / height;
        out->pen = GuiPen{x + (hw - hh * 4.0f / 3.0f) * height / (2.0f * hh), y};
        out->scale = GuiScale{hpx / height, -hpx / height};
    } else {
        // The view is 4:3 or narrower, so its width sets the scale and the margin lies above and
        // below. With hw 1, hh 1 and height 30 a unit is 0.05, and the top margin of 0.25 lowers
        // the pen by 5 units.
        out->tx = -hw;
        out->ty = 0.75f * hw;
        out->s = 1.5f * hw / height;
        out->pen = GuiPen{x, y - (hh - 0.75f * hw) * (4.0f / 3.0f) * height / (2.0f * hw)};
        float sx = wpx / (height * 4.0f / 3.0f);
        out->scale = GuiScale{sx, -sx};
    }
}

void gui_begin_2d(float height, float x, float y, GuiPen *pen, GuiScale *scale)
{
    GuiFrame f;
    gui_frame_layout(&gui_view, height, x, y, &f);
    // The push must come before the frame, which replaces the current transform. gui_end_2d then
    // restores what was there, so the two calls have to be paired.
    gui_sink->push();
    gui_sink->frame(f.tx, f.ty, f.s);
    gui_sink->translate(x, y);
    *pen = f.pen;
    *scale = f.scale;
}

void gui_begin_2d_left(float lines)
{
    float hw = gui_view.half_width, hh = gui_view.half_height;
    float s = lines > 0.0f ? 2.0f * hh / lines : 0.0f;
    gui_sink->push();
    // The origin lies one line below the top edge, because a line of text occupies 0 to 1 above
    // its origin; the first line then touches the top of the view.
    gui_sink->frame(-hw, hh - s, s);
}

void gui_end_2d(void) { gui_sink->pop(); }

// Moves the drawing origin and the pen together. Moving only the sink would leave the rectangles
// for the mouse behind the picture.
void gui_translate(GuiPen *pen, const GuiScale *, float dx, float dy)
{
    gui_sink->translate(dx, dy);
    pen->x += dx;
    pen->y += dy;
}

void gui_fill_rect(GuiColor c, float x0, float y0, float x1, float y1) { gui_sink->quad(c, x0, y0, x1, y1, 0); }

void gui_fill_rect_rgba(const GuiColor *color, float x0, float y0, float x1, float y1)
{
    gui_fill_rect(*color, x0, y0, x1, y1);
}

// Draws the border outside the given area, with y1 as the upper edge and y0 as the lower. The side
// strips stop at y0 and y1, so translucent corners are not blended twice.
void gui_draw_frame(GuiColor c, float x0, float y0, float x1, float y1)
{
    const float b = GUI_BORDER;
    gui_fill_rect(c, x0 - b, y1 + b, x1 + b, y1);
    gui_fill_rect(c, x0 - b, y0, x1 + b, y0 - b);
    gui_fill_rect(c, x0 - b, y1, x0, y0);
    gui_fill_rect(c, x1, y1, x1 + b, y0);
}

void gui_draw_box(GuiColor c, float w)
{
    const float b = GUI_BORDER;
    gui_fill_rect(c, -b, 1.0f + b, w + b, 1.0f);
    gui_fill_rect(c, -b, 0.0f, w + b, -b);
    gui_fill_rect(c, -b, 1.0f, 0.0f, 0.0f);
    gui_fill_rect(c, w, 1.0f, w + b, 0.0f);
    // This quad covers the border strips as well as the inside, so the border is blended twice and
    // stands out: a colour with alpha 0.25 reaches a coverage of 0.4375 there.
    gui_fill_rect(c, -b, 1.0f + b, w + b, -b);
}

void gui_draw_label_box(const char *text, GuiColor text_color, GuiColor box_color, float width, float align)
{
    if (!text)
        text = "";
    float tw = text_width(text);
    // The box grows to hold a text wider than width, and align then has no effect. Otherwise align
    // spreads the spare room: width 10, text 4 and align 0.5 put the text at 3.
    float w = tw > width ? tw : width;
    gui_draw_box(box_color, w);
    gui_text_at(text_color, (w - tw) * align, text, 0);
}
