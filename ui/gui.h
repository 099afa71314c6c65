// The widget kit: immediate-mode buttons, choices, sliders and text fields.
//
// Each frame a screen sets up a 2-D frame (gui_begin_2d), moves a pen and draws
// its widgets; every draw stores the widget's window-pixel rectangle in its
// option record. The key operations of the next input test event codes and, for
// mouse events, the stored rectangles against mouse_x / mouse_y.
//
// Units: one text line is one unit high, y up. The pen is the current origin in
// units from the window's top-left corner; the scale is window pixels per unit
// (sx > 0, sy < 0).
#pragma once
#include <cstdint>

#include "ui/gui_values.h"
#include "ui/options.h"

struct GuiColor {
    float r, g, b, a;
};
struct GuiColorPair {
    GuiColor box, text;
};
struct GuiPen {
    float x, y;
};
struct GuiScale {
    float sx, sy;
};

extern const GuiColorPair GUI_ROW_ODD, GUI_ROW_EVEN, GUI_NORMAL, GUI_HIGHLIGHT, GUI_GO, GUI_GO_HIGHLIGHT, GUI_LABEL,
    GUI_AVAILABLE, GUI_UNAVAILABLE;
constexpr float GUI_BORDER = 0.125f;

// Event code sent while the mouse moves with the left button held.
enum { GUI_KEY_DRAG = 16 };

// The view the 2-D frames are laid over: the half extents of the eye-space
// plane at depth 1 and the window size in pixels. The frame loop sets it each
// frame after the scene's projection.
struct GuiView {
    float half_width, half_height;
    int32_t width_px, height_px;
};
extern GuiView gui_view;

// The mouse in window pixels, y down, read once per frame.
extern int32_t mouse_x, mouse_y;

// What gui_begin_2d loads: translate (tx, ty, -1), scale s uniformly, then
// translate (x, y); and the pen and scale of that origin.
struct GuiFrame {
    float tx, ty, s;
    GuiPen pen;
    GuiScale scale;
};
// The virtual 4:3 screen of height units over the view, origin (x, y) units
// from the 4:3 area's top-left corner: pillar box when the view is wider than
// 4:3, else letter box.
void gui_frame_layout(const GuiView *view, float height, float x, float y, GuiFrame *out);

// Frames (the modelview matrix is pushed; gui_end_2d pops it).
void gui_begin_2d(float height, float x, float y, GuiPen *pen, GuiScale *scale);
void gui_begin_2d_left(float lines);
void gui_end_2d(void);
void gui_translate(GuiPen *pen, const GuiScale *scale, float dx, float dy);

// Primitives at depth 0 of the current frame; blending ends switched off.
void gui_fill_rect(GuiColor color, float x0, float y0, float x1, float y1);
void gui_fill_rect_rgba(const GuiColor *color, float x0, float y0, float x1, float y1);
// Strips GUI_BORDER wide along the outside of the rectangle's edges.
void gui_draw_frame(GuiColor color, float x0, float y0, float x1, float y1);
// A bordered box width units wide over the line 0..1 (border area filled twice).
void gui_draw_box(GuiColor color, float width);
// The basic element: a box at least as wide as the text, the text placed by
// align (0 left, 0.5 centre, 1 right).
void gui_draw_label_box(const char *text, GuiColor text_color, GuiColor box_color, float width, float align);

// Layout rules, also used by the input side.
// The one-unit line of nominal width w at the pen, in window pixels.
void gui_widget_rect(const GuiPen *pen, const GuiScale *scale, float width, PixelRect *out);
// Width in units of the slider's number box: max or 1000 printed with "%.2f".
float gui_slider_reserve(double max);
// (value - min) / (max - min) in [0, 1]; 0 for an empty or inverted range.
float gui_slider_fraction(const NumberOption *option);
// The bar's pixel span, stored in the record.
void gui_slider_bar(NumberOption *option, const GuiPen *pen, const GuiScale *scale, float width, float split);
// The shown value of a choice, "" when it has none.
const char *gui_choice_text(const ChoiceOption *option);

// Widgets: each stores its rect, then draws at the current origin.
void gui_label_draw(MenuButton *item, const GuiPen *pen, const GuiScale *scale, float width, float align,
                    GuiColor text_color, GuiColor box_color);
void gui_button_draw(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                     float align);
void gui_list_row_draw(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                       float align, int shade);
void gui_choice_draw(ChoiceOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                     float align, float split);
void gui_slider_draw(NumberOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                     float align, float split);
// The caret only when highlighted. A text wider than its box shows the characters
// around the caret that fit inside the box, so what is typed stays in view.
void gui_textfield_draw(TextOption *option, int highlighted, const GuiPen *pen, const GuiScale *scale, float width,
                        float align, float split);
void gui_caret_draw(const TextOption *option, float r, float g, float b, int position);

// Input.
// 1 when the mouse is strictly inside the rectangle.
int gui_mouse_in_rect(const PixelRect *rect);
// Index of the first rectangle of the NULL-terminated table holding the mouse, or -1.
int gui_item_under_mouse(PixelRect *const *table);
int gui_button_pressed(const MenuButton *button, int code);
void gui_choice_key(ChoiceOption *option, int code);
void gui_slider_key(NumberOption *option, int code);
void gui_textfield_key(TextOption *option, int code);
