// The tool panel's widget records, their hit table, and what each widget does
// with an event.
#include "editor/editor.h"

#include "ui/gui.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

namespace {

// The position of a label in these lists is the index its option holds, so reordering the labels
// changes what a stored choice means.
const char *submode_values[] = {"Assign", "Raise Only", "Lower Only"};
const char *segment_values[] = {"Line", "Curve"};
// The order has to agree with the ED_ORIENT_ constants, since ed_decal_place switches on the
// index.
const char *orientation_values[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
// The decal filter tests for index 1, so "Yes" must stay second.
const char *hide_values[] = {"No", "Yes"};

} // namespace

// The position is the mode id: ed_panel_key hands the button's index straight to ed_set_mode.
MenuButton ed_mode_buttons[ED_MODE_COUNT] = {
    {"Raise", {}},
    {"Lower", {}},
    {"Smooth", {}},
    {"Smudge", {}},
    {"Snap", {}},
    {"Gradient Linear Paint", {}},
    {"Gradient Linear Add", {}},
    {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}},
    {"Gradient Placement", {}},
    {"Gradient Edit", {}},
    {"Timing Gate", {}},
    {"Billboards", {}},
    {"Statues", {}},
    {"Tilemap Edit", {}},
    {"Decals", {}},
};
ChoiceOption ed_submode = {"SubMode", submode_values, 3, 0, {}};
MenuButton ed_save_button = {"Save", {}};
// The '=' key can carry the value past the 8.0 given here, up to ZOOM_KEY_MAX, while '-' stops at
// the same -3.0.
NumberOption ed_zoom = {"Zoom", 1.0, 0.125, -3.0, 8.0, {}, 0, 0};
// The ']' key is bounded by the track's extent, so the value can lie above this 16.0.
NumberOption ed_strength = {"Strength", 8.0, 0.25, 0.0, 16.0, {}, 0, 0};
NumberOption ed_focus = {"Focus", 0.5, 0.03125, 0.0, 1.0, {}, 0, 0};
NumberOption ed_radius = {"Radius", 64.0, 1.0, 1.0, 128.0, {}, 0, 0};
NumberOption ed_billboard_spacing = {"Spacing", 1.0, 0.25, 0.25, 1000.0, {}, 0, 0};
// The value follows the selection, as picking a billboard overwrites it with that billboard's
// offset.
NumberOption ed_billboard_height = {"Height", 0.0, 0.25, -50.0, 50.0, {}, 0, 0};
MenuButton ed_new_gradient = {"New Gradient", {}};
MenuButton ed_copy_gradient = {"Copy Gradient", {}};
ChoiceOption ed_segment_type = {"Segment Type", segment_values, 2, 0, {}};
NumberOption ed_granularity = {"Granularity", 0.0, 0.0625, 0.0, 1.0, {}, 0, 0};
MenuButton ed_set_from_terrain = {"Set From Terrain", {}};
MenuButton ed_flatten = {"Flatten", {}};
// ed_init replaces the maximum of 255 with the last plain tile of the track.
NumberOption ed_tile = {"Tile", 0.0, 1.0, 0.0, 255.0, {}, 0, 0};
NumberOption ed_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4.0, {}, 0, 0};
ChoiceOption ed_orientation = {"Orientation", orientation_values, 5, ED_ORIENT_FLOW, {}};
ChoiceOption ed_hide_different = {"Hide different", hide_values, 2, 0, {}};
// The last widget id. It has no action of its own, but while it is hovered ed_handle_input sends
// events to the panel, so keys and clicks there don't reach the view.
MenuButton ed_dummy = {"dummy", {}};

// An entry's position is its widget id, so the order must match the ED_WIDGET_ constants: the 16
// mode buttons fill 0 to 15 and the submode follows at 16. The closing null marks the end for the
// hit test, and a new widget needs an entry here, a constant and a case in ed_panel_key.
PixelRect *const ed_hit_table[ED_WIDGET_COUNT + 1] = {
    &ed_mode_buttons[0].rect,  &ed_mode_buttons[1].rect,  &ed_mode_buttons[2].rect,  &ed_mode_buttons[3].rect,
    &ed_mode_buttons[4].rect,  &ed_mode_buttons[5].rect,  &ed_mode_buttons[6].rect,  &ed_mode_buttons[7].rect,
    &ed_mode_buttons[8].rect,  &ed_mode_buttons[9].rect,  &ed_mode_buttons[10].rect, &ed_mode_buttons[11].rect,
    &ed_mode_buttons[12].rect, &ed_mode_buttons[13].rect, &ed_mode_buttons[14].rect, &ed_mode_buttons[15].rect,
    &ed_submode.rect,          &ed_save_button.rect,      &ed_zoom.rect,             &ed_strength.rect,
    &ed_focus.rect,            &ed_radius.rect,           &ed_billboard_spacing.rect, &ed_billboard_height.rect,
    &ed_new_gradient.rect,     &ed_copy_gradient.rect,    &ed_segment_type.rect,     &ed_granularity.rect,
    &ed_set_from_terrain.rect, &ed_flatten.rect,          &ed_tile.rect,             &ed_decal_spacing.rect,
    &ed_orientation.rect,      &ed_hide_different.rect,   &ed_dummy.rect,            nullptr,
};

// Repeats the starting values of the records above, so a changed default has to be changed in both
// places.
void ed_panel_defaults(void)
{
    ed_submode.index = 0;
    ed_zoom.value = 1.0;
    ed_strength.value = 8.0;
    ed_focus.value = 0.5;
    ed_radius.value = 64.0;
    ed_billboard_spacing.value = 1.0;
    ed_billboard_height.value = 0.0;
    ed_segment_type.index = 0;
    ed_granularity.value = 0.0;
    ed_tile.value = 0.0;
    // Undoes the lower maximum that ed_init sets for a track with fewer plain tiles.
    ed_tile.max = 255.0;
    ed_decal_spacing.value = 0.75;
    ed_orientation.index = ED_ORIENT_FLOW;
    ed_hide_different.index = 0;
    // The loop stops before the closing null, which must not be dereferenced. Empty rectangles
    // leave no old layout behind.
    for (int i = 0; i < ED_WIDGET_COUNT; i++)
        *ed_hit_table[i] = PixelRect{0, 0, 0, 0};
}


// Handles presses, keys and GUI_KEY_DRAG alike, always for the hovered widget and not for the held
// one. Callers therefore refresh the hover first and compare it with the held id before sending a
// drag.
void ed_panel_key(int code)
{
    int id = ed.hovered_widget;
    // Mode ids and widget ids coincide for the first ED_MODE_COUNT entries, so one test covers all
    // mode buttons.
    if (id >= 0 && id < ED_MODE_COUNT) {
        if (gui_button_pressed(&ed_mode_buttons[id], code))
            ed_set_mode(id);
        return;
    }
    switch (id) {
    case ED_WIDGET_SUBMODE: gui_choice_key(&ed_submode, code); break;
    case ED_WIDGET_SAVE:
        if (gui_button_pressed(&ed_save_button, code))
            ed_save();
        break;
    case ED_WIDGET_ZOOM: gui_slider_key(&ed_zoom, code); break;
    case ED_WIDGET_STRENGTH: gui_slider_key(&ed_strength, code); break;
    case ED_WIDGET_FOCUS: gui_slider_key(&ed_focus, code); break;
    case ED_WIDGET_RADIUS: gui_slider_key(&ed_radius, code); break;
    case ED_WIDGET_BILLBOARD_SPACING: gui_slider_key(&ed_billboard_spacing, code); break;
    case ED_WIDGET_BILLBOARD_HEIGHT:
        gui_slider_key(&ed_billboard_height, code);
        // Applied after every event on the slider, even when the value stayed the same. Without a
        // valid selected billboard it does nothing.
        ed_billboard_apply_height();
        break;
    case ED_WIDGET_NEW_GRADIENT:
        if (gui_button_pressed(&ed_new_gradient, code))
            ed_gradient_new();
        break;
    case ED_WIDGET_COPY_GRADIENT:
        if (gui_button_pressed(&ed_copy_gradient, code))
            ed_gradient_copy();
        break;
    case ED_WIDGET_SEGMENT_TYPE: {
        gui_choice_key(&ed_segment_type, code);
        EditorGradient *g = ed_selected_gradient();
        // The choice is written to the segment of the selected point. ed.point is -1 when nothing
        // is selected, and a point at or past the end of segment_types has no entry to write, so
        // both are skipped.
        if (g && ed.point >= 0 && ed.point < g->segment_types.count)
            ((uint8_t *)g->segment_types.items)[ed.point] = (uint8_t)ed_segment_type.index;
        break;
    }
    case ED_WIDGET_GRANULARITY: gui_slider_key(&ed_granularity, code); break;
    case ED_WIDGET_SET_FROM_TERRAIN:
        if (gui_button_pressed(&ed_set_from_terrain, code))
            ed_gradient_set_from_terrain();
        break;
    case ED_WIDGET_FLATTEN:
        // Does the same as the 'f' key.
        if (gui_button_pressed(&ed_flatten, code))
            ed_gradient_reset_profile();
        break;
    case ED_WIDGET_TILE: gui_slider_key(&ed_tile, code); break;
    case ED_WIDGET_DECAL_SPACING: gui_slider_key(&ed_decal_spacing, code); break;
    case ED_WIDGET_ORIENTATION: gui_choice_key(&ed_orientation, code); break;
    case ED_WIDGET_HIDE_DIFFERENT: gui_choice_key(&ed_hide_different, code); break;
    default: break;  // the backstop and nothing hovered
    }
}
