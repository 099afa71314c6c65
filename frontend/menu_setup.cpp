// Bike Setup, Suspension and Gearing, and Advanced Stability Setup: the rider's
// bike, identity, appearance and riding aids. A change reaches the viewed rider
// at once when the local human drives it; the bike and the appearance take effect
// with the next race.
#include "frontend/menu.h"

#include "ui/config.h"
#include "ui/gear_lists.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "sim/bikeinfo.h"
#include "sim/rider_settings.h"

#include <cmath>
#include <cstdio>

// The index is the button's row number on the Bike Setup screen (0 to 2). It also selects the
// entry of targets in menu_key_bike_setup, so reordering the buttons means reordering that table
// too.
MenuButton bike_setup_buttons[3] = {
    {"Back to Main Menu", GUI_NO_RECT},
    {"Suspension and Gearing", GUI_NO_RECT},
    {"Advanced Stability Setup", GUI_NO_RECT},
};

namespace {

MenuButton suspension_back = {"Back to Bike Setup Menu", GUI_NO_RECT};
MenuButton stability_back = {"Back to Bike Setup Menu", GUI_NO_RECT};

// Rows 6 to 9 of Bike Setup; entry i belongs to row 6 + i. appearance_titles runs in parallel and
// gives the chooser its heading, so both arrays must keep the same order.
ChoiceOption *const appearance[4] = {&opt_rider_texture, &opt_head_texture, &opt_bike_texture, &opt_wheel_texture};
const char *const appearance_titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                          "Choose Wheel Graphics"};
// Rows 10 to 14. The first entry is drawn from here like the others, but its keys are handled in a
// branch of their own because it can also change the advanced stability values.
NumberOption *const setup_sliders[5] = {&opt_stability, &opt_auto_clutch_rpms, &opt_brake_torque,
                                        &opt_rear_brake_torque, &opt_max_dab_speed};
// Rows 15 to 19, the left column. The switch in menu_key_bike_setup picks the rider setter by row
// number, so moving an entry here without moving its case would send the value to the wrong
// setter.
ChoiceOption *const left_choices[5] = {&opt_arcade, &opt_front_brake, &opt_rear_brake, &opt_stop_wheelies,
                                       &opt_auto_shift};
// Rows 20 to 23, the right column. Only the first is passed on to the rider when it changes; the
// other three just keep their new index in the option.
ChoiceOption *const right_choices[4] = {&opt_auto_dab, &opt_sticky_dab, &opt_reverse_steering,
                                        &opt_lean_indicator};

// Row 0 is the back button, so row n is entry n - 1. The case numbers in suspension_text and the
// group gaps in menu_draw_suspension depend on this order.
NumberOption *const suspension_rows[16] = {
    &opt_fork_compression_adjustment, &opt_fork_rebound_adjustment,  &opt_fork_spring_rate_adjustment,
    &opt_fork_preload_adjustment,     &opt_fork_oil_level_adjustment, &opt_shock_compression_adjustment,
    &opt_shock_rebound_adjustment,    &opt_shock_spring_rate_adjustment, &opt_shock_preload_adjustment,
    &opt_front_sprocket_adjustment,   &opt_rear_sprocket_adjustment, &opt_rider_yspring,
    &opt_rider_ydamping,              &opt_rider_zspring,            &opt_rider_zdamping,
    &opt_rider_mass_distribution,
};

// Ties a slider to the setter that carries its value to the rider, so one line in
// menu_key_stability serves the whole screen.
struct StabilityRow {
    NumberOption *option;
    void (*set)(Rider *, float);
    float factor;  // option value to setter argument
};
// Row n of the screen is entry n - 1. The roll limit angle is the one row with a real conversion,
// from degrees to radians: a slider at 45 reaches its setter as about 0.785.
const StabilityRow stability_rows[12] = {
    {&opt_leveling, rider_set_leveling, 1.0f},
    {&opt_roll_damping, rider_set_roll_damping, 1.0f},
    {&opt_roll_limit_angle, rider_set_roll_limit_angle, (float)(M_PI / 180.0)},
    {&opt_roll_limit_factor, rider_set_roll_limit_factor, 1.0f},
    {&opt_steering_damping, rider_set_steer_damping, 1.0f},
    {&opt_steering_strength, rider_set_steer_strength, 1.0f},
    {&opt_max_steering_force, rider_set_max_steer_force, 1.0f},
    {&opt_direct_steering, rider_set_direct_steering, 1.0f},
    {&opt_slow_damping_speed, rider_set_slow_damping_speed, 1.0f},
    {&opt_slow_damping_factor, rider_set_slow_damping_factor, 1.0f},
    {&opt_land_damping_falloff, rider_set_land_damping_falloff, 1.0f},
    {&opt_land_damping_factor, rider_set_land_damping_factor, 1.0f},
};

// Null when the hook is not installed or when it returns null, so callers test the result before
// using a setter.
Rider *local_rider(void) { return menu_hooks.local_rider ? menu_hooks.local_rider() : nullptr; }

void info_changed(void)
{
    if (menu_hooks.rider_info_changed)
        menu_hooks.rider_info_changed();
}

// Without the hook the answer is 0, which leaves the arcade choice in force.
int server_no_arcade(void) { return menu_hooks.server_no_arcade ? menu_hooks.server_no_arcade() : 0; }

// Does nothing when there is no local rider; the option values have already been changed by then
// and stay as set.
void apply_setup(void)
{
    if (Rider *r = local_rider())
        bike_apply_setup(r);
}

int is_activate(int code)
{
    return code == key_enter || code == key_keypad_enter || code == ' ' || code == key_mouse_left;
}

// Null when the choice has no text or the name is not found. The suspension screen then draws its
// sliders without physical values.
const BikeInfo *chosen_bike(void)
{
    const char *name = gui_choice_text(&opt_bike);
    return *name ? bikeinfo_find(name) : nullptr;
}

// The physical value shown over a suspension or gearing slider; 0 when the row has none.
int suspension_text(int row, const BikeInfo *bike, char *out, int size)
{
    // t is the slider value as a fraction, so 50 becomes 0.5, for the bike's range functions. v is
    // the unscaled value, which the sprocket rows add straight to the bike's tooth count: 13 teeth
    // with a slider at 1 shows "14.00 teeth".
    float t = (float)(suspension_rows[row - 1]->value * 0.01);
    float v = (float)suspension_rows[row - 1]->value;
    switch (row) {
    case 3: std::snprintf(out, (size_t)size, "%.3f kg/mm", bikeinfo_fork_rate_kgmm(bike, t)); return 1;
    case 4: std::snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_preload_mm(bike, t)); return 1;
    case 5: std::snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_oil_mm(bike, t)); return 1;
    case 8: std::snprintf(out, (size_t)size, "%.2f kg/mm", bikeinfo_shock_rate_kgmm(bike, t)); return 1;
    case 9: std::snprintf(out, (size_t)size, "%.2f mm", bikeinfo_shock_preload_mm(bike, t)); return 1;
    case 10: std::snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_front_sprocket(bike) + v); return 1;
    case 11: std::snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_rear_sprocket(bike) + v); return 1;
    default: return 0;
    }
}

} // namespace

// An entry's position is its row number, 0 to 23, matching the menu_row tests in the draw and key
// functions; nullptr ends the list. The extern is needed because a const array at namespace scope
// would otherwise be private to this file.
extern PixelRect *const menu_table_bike_setup[] = {
    &bike_setup_buttons[0].rect, &bike_setup_buttons[1].rect, &bike_setup_buttons[2].rect, &opt_bike.rect,
    &opt_name.rect,              &opt_number.rect,            &opt_rider_texture.rect,     &opt_head_texture.rect,
    &opt_bike_texture.rect,      &opt_wheel_texture.rect,     &opt_stability.rect,         &opt_auto_clutch_rpms.rect,
    &opt_brake_torque.rect,      &opt_rear_brake_torque.rect, &opt_max_dab_speed.rect,     &opt_arcade.rect,
    &opt_front_brake.rect,       &opt_rear_brake.rect,        &opt_stop_wheelies.rect,     &opt_auto_shift.rect,
    &opt_auto_dab.rect,          &opt_sticky_dab.rect,        &opt_reverse_steering.rect,  &opt_lean_indicator.rect,
    nullptr,
};

// Rows 0 to 16 in the order of suspension_rows, shifted by one for the back button.
extern PixelRect *const menu_table_suspension[] = {
    &suspension_back.rect,
    &opt_fork_compression_adjustment.rect, &opt_fork_rebound_adjustment.rect,  &opt_fork_spring_rate_adjustment.rect,
    &opt_fork_preload_adjustment.rect,     &opt_fork_oil_level_adjustment.rect, &opt_shock_compression_adjustment.rect,
    &opt_shock_rebound_adjustment.rect,    &opt_shock_spring_rate_adjustment.rect, &opt_shock_preload_adjustment.rect,
    &opt_front_sprocket_adjustment.rect,   &opt_rear_sprocket_adjustment.rect, &opt_rider_yspring.rect,
    &opt_rider_ydamping.rect,              &opt_rider_zspring.rect,            &opt_rider_zdamping.rect,
    &opt_rider_mass_distribution.rect,     nullptr,
};

// Rows 0 to 12 in the order of stability_rows, again after the back button.
extern PixelRect *const menu_table_stability[] = {
    &stability_back.rect,          &opt_leveling.rect,           &opt_roll_damping.rect,
    &opt_roll_limit_angle.rect,    &opt_roll_limit_factor.rect,  &opt_steering_damping.rect,
    &opt_steering_strength.rect,   &opt_max_steering_force.rect, &opt_direct_steering.rect,
    &opt_slow_damping_speed.rect,  &opt_slow_damping_factor.rect, &opt_land_damping_falloff.rect,
    &opt_land_damping_factor.rect, nullptr,
};

// Translates the position in the choice list into the rider's mode number, which is not the same:
// index 1 gives 3 and index 2 gives 2. An index out of range gives 0, the same as the first entry.
int menu_stop_wheelies_mode(int index)
{
    static const int modes[3] = {0, 3, 2};
    return index >= 0 && index < 3 ? modes[index] : 0;
}

// The pen moves are relative and add up, so each block starts from where the previous one ended.
// Changing one offset or the number of rows in a block shifts everything drawn after it.
void menu_draw_bike_setup(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Bike Setup", &bike_setup_buttons[0], &pen, &scale);
    for (int i = 1; i < 3; i++) {
        gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_button_draw(&bike_setup_buttons[i], menu_row == i, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    }
    // Moves to the right-hand column for bike, name and number; the later move of -21.663334
    // brings the pen back to the left.
    gui_translate(&pen, &scale, 21.993334f, 0.875f);
    gui_choice_draw(&opt_bike, menu_row == 3, &pen, &scale, MENU_HALF, 0.0f, 0.33f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_textfield_draw(&opt_name, menu_row == 4, &pen, &scale, MENU_HALF, 0.0f, 0.33f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_textfield_draw(&opt_number, menu_row == 5, &pen, &scale, MENU_HALF, 0.0f, 0.33f);
    gui_translate(&pen, &scale, -21.663334f, -1.875f);
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_choice_draw(appearance[i], menu_row == 6 + i, &pen, &scale, MENU_WIDE, 0.0f, 0.33f);
    }
    gui_translate(&pen, &scale, 0.0f, -1.875f);
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_slider_draw(setup_sliders[i], menu_row == 10 + i, &pen, &scale, MENU_WIDE, 0.0f, 0.5f);
    }
    gui_translate(&pen, &scale, 0.0f, -1.875f);
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_choice_draw(left_choices[i], menu_row == 15 + i, &pen, &scale, MENU_HALF, 0.0f, 0.67f);
    }
    // Goes back up and to the right from the last left-hand choice, to start the second column
    // beside the first.
    gui_translate(&pen, &scale, 21.663334f, 5.5f);
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_choice_draw(right_choices[i], menu_row == 20 + i, &pen, &scale, MENU_HALF, 0.0f, 0.67f);
    }
    gui_end_2d();
}

void menu_key_bike_setup(int code)
{
    // 23 is the last row. The move comes first and row is read afterwards, so the code is then
    // handled by the row that is selected after the move.
    menu_row_move(code, 23);
    int row = menu_row;
    Rider *rider = local_rider();
    if (row <= 2) {
        static const int targets[3] = {MENU_MAIN, MENU_SUSPENSION, MENU_STABILITY};
        if (gui_button_pressed(&bike_setup_buttons[row], code))
            menu_open(targets[row]);
    } else if (row == 3) {
        // The gear lists are rebuilt only when the bike really changed, not on each key that
        // reaches this row.
        int before = opt_bike.index;
        gui_choice_key(&opt_bike, code);
        if (opt_bike.index != before) {
            gear_bike_rebuild();
            info_changed();
        }
    } else if (row == 4 || row == 5) {
        gui_textfield_key(row == 4 ? &opt_name : &opt_number, code);
        info_changed();
    } else if (row <= 9) {
        // An activating key or click opens the full chooser; other codes go to the choice itself.
        if (is_activate(code))
            menu_open_chooser(appearance[row - 6], appearance_titles[row - 6]);
        else
            gui_choice_key(appearance[row - 6], code);
        info_changed();
    } else if (row == 10) {
        // A shortcut to the advanced screen. It returns early so that the slider never sees the
        // '*'.
        if (code == '*') {
            menu_open(MENU_STABILITY);
            return;
        }
        // Compares whole numbers, so cfg_apply_stability runs only when the integer part differs.
        // apply_setup still follows for each key.
        int before = (int)opt_stability.value;
        gui_slider_key(&opt_stability, code);
        if ((int)opt_stability.value != before)
            cfg_apply_stability((int)opt_stability.value);
        apply_setup();
    } else if (row <= 14) {
        gui_slider_key(setup_sliders[row - 10], code);
        apply_setup();
    } else if (row <= 19) {
        ChoiceOption *c = left_choices[row - 15];
        gui_choice_key(c, code);
        // The option has already taken the key, so the choice is kept even when there is no rider
        // to receive it.
        if (!rider)
            return;
        switch (row) {
        // A server that forbids arcade physics forces 0 on the rider, while the player's own
        // choice stays in the option.
        case 15: rider_set_arcade(rider, server_no_arcade() ? 0 : c->index); break;
        case 16: rider_set_front_abs(rider, c->index); break;
        case 17: rider_set_rear_abs(rider, c->index); break;
        case 18: rider_set_stop_wheelies(rider, menu_stop_wheelies_mode(c->index)); break;
        case 19: rider_set_auto_shift(rider, c->index); break;
        }
    } else {
        ChoiceOption *c = right_choices[row - 20];
        gui_choice_key(c, code);
        if (row == 20 && rider)
            rider_set_dab_stopped(rider, c->index);
    }
}

void menu_draw_suspension(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Suspension and Gearing", &suspension_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -2.875f);
    const BikeInfo *bike = chosen_bike();
    char text[64];
    for (int row = 1; row <= 16; row++) {
        // Wider gaps start a new group: fork at 1, shock at 6, sprockets at 10, then the rider's y
        // pair, z pair and mass distribution.
        float gap = (row == 6 || row == 10 || row == 12 || row == 14 || row == 16) ? 1.875f : MENU_ROW_STEP;
        if (row > 1)
            gui_translate(&pen, &scale, 0.0f, -gap);
        gui_slider_draw(suspension_rows[row - 1], menu_row == row, &pen, &scale, MENU_WIDE, 0.0f, 0.5f);
        if (bike && suspension_text(row, bike, text, (int)sizeof text))
            gui_text_centered(GuiColor{0.5f, 0.5f, 0.5f, 0.8f}, 20.998335f, MENU_WIDE, text, 0);
    }
    gui_end_2d();
}

void menu_key_suspension(int code)
{
    menu_row_move(code, 16);
    if (menu_row == 0) {
        if (gui_button_pressed(&suspension_back, code))
            menu_open(MENU_BIKE_SETUP);
        return;
    }
    // Row 0 has returned above, so the index is 0 to 15.
    gui_slider_key(suspension_rows[menu_row - 1], code);
    apply_setup();
}

void menu_draw_stability(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Advanced Stability Setup", &stability_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -2.875f);
    for (int row = 1; row <= 12; row++) {
        if (row > 1)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_slider_draw(stability_rows[row - 1].option, menu_row == row, &pen, &scale, MENU_WIDE, 0.0f, 0.5f);
    }
    gui_end_2d();
}

void menu_key_stability(int code)
{
    menu_row_move(code, 12);
    if (menu_row == 0) {
        if (gui_button_pressed(&stability_back, code))
            menu_open(MENU_BIKE_SETUP);
        return;
    }
    const StabilityRow &row = stability_rows[menu_row - 1];
    gui_slider_key(row.option, code);
    // The slider keeps its new value without a rider. With one, the setter runs for each key that
    // gets here, even if the value did not move.
    if (Rider *rider = local_rider())
        row.set(rider, (float)row.option->value * row.factor);
}
