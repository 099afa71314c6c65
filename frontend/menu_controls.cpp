// Customize Controls: the twenty bindings with what each is bound to, and the
// start of a capture (the frame loop binds the next key or the first axis moved
// past half its travel; Esc cancels).
#include "frontend/menu.h"

#include "assets/mem.h"
#include "assets/tex.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "frontend/menu_loop.h"
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

MenuButton controls_back = {"Back to Main Menu", GUI_NO_RECT};

// Row 0 is the back button, so row 1 maps to binding_keys[0]; the row must be at least 1.
BindingOption *row_binding(int row) { return binding_keys[row - 1].option; }

} // namespace

// The mouse finds a row through this table, but drawing and keys go through row_binding, so the
// bindings must stand in the same order as in binding_keys.
extern PixelRect *const menu_table_controls[] = {
    &controls_back.rect,           &opt_throttle_key.rect,  &opt_front_brake_key.rect, &opt_rear_brake_key.rect,
    &opt_left_key.rect,            &opt_right_key.rect,     &opt_clutch_key.rect,      &opt_upshift_key.rect,
    &opt_downshift_key.rect,       &opt_dab_key.rect,       &opt_back_up_key.rect,     &opt_lean_forward_key.rect,
    &opt_lean_backward_key.rect,   &opt_pause_key.rect,     &opt_step_key.rect,        &opt_rewind_key.rect,
    &opt_skip_key.rect,            &opt_prev_key.rect,      &opt_next_key.rect,        &opt_console_key.rect,
    &opt_screenshot_key.rect,      nullptr,
};

// The first match wins: a pending capture hides the old binding, and a key name comes before an
// axis. The sign of axis_max gives the direction, with 0 shown as positive.
void menu_binding_text(const BindingOption *b, char *out, int size)
{
    if (b == binding_capture)
        std::snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (b->key_name)
        std::snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        std::snprintf(out, (size_t)size, "%.1000s %s", b->axis_name, b->axis_max >= 0.0f ? "(Positive)" : "(Negative)");
    else
        std::snprintf(out, (size_t)size, "None");
}

// f is the label's share of the width w and the value box takes the rest, with a border's space on
// each side of the split. One rectangle covers both boxes, so a click on either counts.
void menu_draw_binding_row(BindingOption *b, int highlighted, const GuiPen *pen, const GuiScale *scale, float w,
                           float align, float f)
{
    // Large enough for a key name cut at 1023 characters plus the terminator, the longest text
    // menu_binding_text produces.
    char text[1100];
    menu_binding_text(b, text, (int)sizeof text);
    gui_widget_rect(pen, scale, w, &b->rect);
    const GuiColorPair &c = highlighted ? GUI_HIGHLIGHT : GUI_NORMAL;
    gui_draw_label_box(b->label, GUI_LABEL.text, GUI_LABEL.box, w * f - GUI_BORDER, align);
    // The shift to the value box is undone by the pop, so the pen and the next row are not
    // affected.
    gui_sink->push();
    gui_sink->translate(w * f + GUI_BORDER, 0.0f);
    gui_draw_label_box(text, c.text, c.box, w * (1.0f - f) - GUI_BORDER, align);
    gui_sink->pop();
}

void menu_draw_controls(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Customize Controls", &controls_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -1.875f);
    for (int row = 1; row <= BINDING_OPTIONS; row++) {
        if (row > 1)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        menu_draw_binding_row(row_binding(row), menu_row == row, &pen, &scale, MENU_WIDE, 0.0f, 0.25f);
    }
    gui_end_2d();
}

void menu_key_controls(int code)
{
    menu_row_move(code, BINDING_OPTIONS);
    if (menu_row == 0) {
        if (gui_button_pressed(&controls_back, code))
            menu_open(MENU_MAIN);
        return;
    }
    BindingOption *b = row_binding(menu_row);
    // The enter keys need only the highlight, but a click must also lie inside the row, since the
    // highlight can be on a row the mouse is not over.
    if (code == key_enter || code == key_keypad_enter || (code == key_mouse_left && gui_mouse_in_rect(&b->rect)))
        menu_watch_axes(b);
}

void menu_watch_axes(BindingOption *binding)
{
    menu_capture_end();  // a capture still pending gives its axes back first
    binding_capture = binding;
    // Without a window there are no axis names, and the capture goes on with no axes to watch.
    capture_axis_names = main_window ? kobl_get_axis_names(main_window) : nullptr;
    if (verbosity)
        kobl_log("Watching pots\n");
    int n = 0;
    while (capture_axis_names && capture_axis_names[n])
        n++;
    if (n == 0) {
        capture_axes = nullptr;
        capture_axis_count = 0;
        return;
    }
    capture_axes = (AxisHandle **)mem_alloc(sizeof(AxisHandle *) * (size_t)n);
    capture_axis_count = n;
    for (int i = 0; i < n; i++) {
        AxisHandle *h = kobl_axis_open(main_window, capture_axis_names[i]);
        // An axis already resting far from centre, in either direction, is closed and left out,
        // since it could be taken for the one the player moves.
        if (h && std::abs(kobl_axis_read(h)) > 0x4000) {
            kobl_axis_close(h);
            h = nullptr;
            if (verbosity)
                kobl_log("\t%s Ignored (not centered)\n", capture_axis_names[i]);
        } else if (verbosity) {
            kobl_log("\t%s %s\n", capture_axis_names[i], h ? "Ok" : "Failed");
        }
        // Ignored and failed axes are stored as null, which keeps entry i in step with
        // capture_axis_names[i]. Users of the array must test each handle.
        capture_axes[i] = h;
    }
}
