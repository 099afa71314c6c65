// Input events in the editor view and the per-step update common to all tools:
// hover, panning, held panel widgets and the strokes of the current mode.
#include "editor/editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "ui/gui.h"
#include "ui/ui_window.h"
#include "terrain/terrain.h"

namespace {

// Zoom keeps growing with "=", but stops where 2^Zoom still leaves a visible
// height, so the view's arithmetic stays finite.
constexpr double ZOOM_KEY_MAX = 24.0;

void hover_refresh(void)
{
    // The hit test runs only when the pointer has moved since the last call. ed_init sets the
    // cached position to -1, -1, so the first call at any other position does the lookup.
    if (mouse_x != ed.cached_mouse_x || mouse_y != ed.cached_mouse_y) {
        ed.cached_mouse_x = mouse_x;
        ed.cached_mouse_y = mouse_y;
        ed.hovered_widget = gui_item_under_mouse(ed_hit_table);
    }
}

// Runs once per left press in the view, after held and stroke_steps are set. Gradient painting and
// the tilemap have no case here because their work starts with the first stroke_step.
void press_action(void)
{
    switch (ed.mode) {
    case ED_RAISE:
    case ED_LOWER:
    case ED_SMOOTH:
    case ED_SNAP: ed_checkpoint(); break;
    case ED_SMUDGE:
        // The smudge stroke needs its starting point, so it is taken before the first dab.
        ed_cursor_world(&ed.smudge_x, &ed.smudge_z);
        ed_checkpoint();
        break;
    case ED_GRADIENT_PLACEMENT: ed_gradient_placement_press(); break;
    case ED_GRADIENT_EDIT: ed_gradient_edit_click(); break;
    case ED_TIMING_GATE: ed_gate_press(); break;
    case ED_BILLBOARDS: ed_billboard_press(); break;
    case ED_STATUES: ed_statue_press(); break;
    case ED_DECALS: ed_decal_click(); break;
    default: break;
    }
}

// The bound for the '[' and ']' keys is the track's extent, not the 16.0 in the slider's record.
double strength_bound(void) { return ed.track ? (double)ed.track->extent : 16.0; }

// The negated comparison sends NaN to lo as well, since every comparison with NaN is false.
double clampd(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// Returns 1 when the key had a meaning in the current mode and 0 otherwise. The caller passes
// presses only, and only while no widget is hovered.
int key_effect(int code)
{
    if (code == key_left || code == key_right) {
        // An arrow moves the view by a quarter of the visible height: with an extent of 1024 at
        // zoom 1 that is 512 / 4 = 128.
        ed.view_x += (code == key_left ? -1.0f : 1.0f) * ed_visible_height() / 4.0f;
        return 1;
    }
    if (code == key_up || code == key_down) {
        ed.view_z += (code == key_up ? -1.0f : 1.0f) * ed_visible_height() / 4.0f;
        return 1;
    }
    switch (code) {
    case '=': ed_zoom.value = ed_zoom.value + 0.5 > ZOOM_KEY_MAX ? ZOOM_KEY_MAX : ed_zoom.value + 0.5; return 1;
    // Half a zoom step changes the scale by the square root of 2. The floor of -3 shows 2^3 = 8
    // times the extent.
    case '-': ed_zoom.value = ed_zoom.value - 0.5 < -3.0 ? -3.0 : ed_zoom.value - 0.5; return 1;
    case ']': ed_strength.value = clampd(2.0 * ed_strength.value, 0.0, strength_bound()); return 1;
    case '[': ed_strength.value = clampd(ed_strength.value / 2.0, 0.0, strength_bound()); return 1;
    case 's': ed_save(); return 1;
    case 'p':
        // The export says what it did: "Pov!" only when the file was written.
        ed.status = pov_export() ? "Pov!" : "Pov export failed!";
        return 1;
    case 'u': ed_checkpoint(); return 1;
    case 8: ed_undo(); return 1;
    case 'f': ed_gradient_reset_profile(); return 1;
    default: break;
    }
    if (code >= '1' && code <= '9') {
        // Maps '1' to '9' to mode ids and leaves out 0, 1 and 3, so '1' selects mode 2 and '3'
        // selects mode 5.
        static const int modes[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
        ed_set_mode(modes[code - '1']);
        return 1;
    }
    if (code == 127 || code == 'x') {
        if (ed.mode == ED_BILLBOARDS) {
            ed_billboard_delete();
            return 1;
        }
        if (ed.mode == ED_STATUES) {
            ed_statue_delete();
            return 1;
        }
        if (ed.mode == ED_DECALS) {
            // A radius of 0 makes ed_decal_erase use half the handle size, while 'X' below clears
            // a fixed radius of 50.
            ed_decal_erase(0.0f);
            return 1;
        }
        return 0;
    }
    if (code == 'X' && ed.mode == ED_DECALS) {
        ed_decal_erase(50.0f);
        return 1;
    }
    if (code == 'd') {
        if (ed.mode == ED_STATUES) {
            ed_statue_duplicate();
            return 1;
        }
        if (ed.mode == ED_DECALS) {
            // Step 1 puts the copy one spacing from the selected decal towards the cursor, not
            // under the cursor.
            ed_decal_place(1);
            return 1;
        }
    }
    return 0;
}

void stroke_step(void)
{
    // The press zeroes the counter, so the first step of a stroke sees 0 and dabs at once, then
    // again at 32, 64 and so on. The drag handlers ignore the count and run on each step.
    int steps = ed.stroke_steps++;
    switch (ed.mode) {
    case ED_RAISE:
    case ED_LOWER:
    case ED_SMOOTH:
    case ED_SMUDGE:
    case ED_GRADIENT_LINEAR_PAINT:
    case ED_GRADIENT_LINEAR_ADD:
    case ED_GRADIENT_RADIAL_PAINT:
    case ED_GRADIENT_RADIAL_ADD:
        if (steps % 32 == 0)
            ed_brush_dab();
        break;
    case ED_SNAP:
        if (steps % 16 == 0)
            ed_snap_dab();
        break;
    case ED_TILEMAP:
        if (steps % 32 == 0)
            ed_tile_dab();
        break;
    case ED_GRADIENT_PLACEMENT: ed_gradient_placement_drag(); break;
    case ED_GRADIENT_EDIT: ed_gradient_edit_drag(); break;
    case ED_TIMING_GATE: ed_gate_drag(); break;
    case ED_BILLBOARDS: ed_billboard_drag(); break;
    case ED_STATUES: ed_statue_drag(); break;
    case ED_DECALS: ed_decal_drag(); break;
    default: break;
    }
}

} // namespace

int ed_handle_input(int32_t code, int32_t pressed)
{
    if (code == 9)
        return 0;
    if (!ed.track)
        return 0;
    if (pressed && code >= 0 && code < 256) {
        if (std::isprint((unsigned char)code))
            std::snprintf(ed.status_buffer, sizeof ed.status_buffer, "Pressed 0x%02x ('%c')", code, code);
        else
            std::snprintf(ed.status_buffer, sizeof ed.status_buffer, "Pressed 0x%02x", code);
        // The status points into the buffer, so its text changes with the next press. A key's own
        // effect may replace it further down.
        ed.status = ed.status_buffer;
    }
    // The branches below choose between panel and view by hovered_widget, so it must be current
    // first.
    hover_refresh();

    if (code == key_mouse_left) {
        if (!pressed) {
            // Only a stroke in the view sets held to exactly 1, so letting go of a widget skips
            // this. The checkpoint turns the finished height stroke into an undo level.
            if (ed.held == 1) {
                if (ed.mode <= ED_SNAP)
                    ed_checkpoint();
                else if (ed.mode == ED_GRADIENT_PLACEMENT)
                    ed_gradient_placement_release();
            }
            ed.held = 0;
            return 1;
        }
        ed.stroke_steps = 0;
        if (ed.hovered_widget >= 0) {
            // The flag keeps held nonzero even for widget 0, and ed_update strips it to get the id
            // back.
            ed.held = ed.hovered_widget | ED_HELD_WIDGET;
            ed_panel_key(code);
            return 0;
        }
        ed.held = 1;
        press_action();
        return 1;
    }
    if (code == key_mouse_right) {
        ed.panning = pressed ? 1 : 0;
        if (pressed) {
            ed.pan_anchor_x = (float)mouse_x;
            ed.pan_anchor_y = (float)mouse_y;
        }
        return 1;
    }
    if (ed.hovered_widget >= 0) {
        if (pressed)
            ed_panel_key(code);
        return 1;
    }
    if (!pressed)
        return 0;
    return key_effect(code);
}

void ed_update(void)
{
    if (!ed.track)
        return;
    hover_refresh();
    if (ed.panning) {
        float wh = window_height > 0 ? (float)window_height : 1.0f;
        // World units per pixel: extent 1024, window height 512 and zoom 1 give 1024 / (512 * 2) =
        // 1.
        float k = ed.track->extent / (wh * std::exp2((float)ed_zoom.value));
        // An infinite scale would spoil the view position for good, so such a step moves nothing.
        if (std::isfinite(k)) {
            ed.view_x += (ed.pan_anchor_x - (float)mouse_x) * k;
            ed.view_z += (ed.pan_anchor_y - (float)mouse_y) * k;
        }
        // Re-anchoring each step makes the next one add only the new movement.
        ed.pan_anchor_x = (float)mouse_x;
        ed.pan_anchor_y = (float)mouse_y;
    }
    if (ed.held == 0)
        return;
    if (ed.held & ED_HELD_WIDGET) {
        // ed_panel_key acts on the hovered widget, so a drag that slides onto another one must not
        // reach it. Moving back resumes the drag.
        if ((ed.held & ~ED_HELD_WIDGET) == ed.hovered_widget)
            ed_panel_key(GUI_KEY_DRAG);
        return;
    }
    if (ed.held == 1)
        stroke_step();
}
