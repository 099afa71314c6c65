/*
 * Holds the option records with their start values, and the tables that tie them to names,
 * controls and presets. Small builder functions fill most records, each starting without a screen
 * rectangle until the widget is drawn. The tables point at the records instead of copying them, so
 * a reader going through a table sees the current value. Key bindings start as names only:
 * binding_resolve has to run with a window before key_code means anything, and again after a name
 * changes. It can also open an axis, which the record then owns until binding_release_axis closes
 * it.
 */
#include "ui/options.h"

#include "platform/kobl_input.h"

#include <cstring>

int32_t xres = 640, yres = 480;
int32_t draw_fps = 0, draw_time = 0, draw_ping = 1;
int32_t spy = 0;
int32_t billboard_optimize_lookahead = 8;

namespace {

// An option keeps only the index, so the order of these lists is part of its meaning: here 0 is
// "No" and 1 is "Yes". Reordering a list changes what the start values below select.
const char *no_yes[] = {"No", "Yes"};
const char *skills[] = {"Novice", "Amateur", "Expert"};
const char *gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char *playback_modes[] = {"Playback Only", "Race Against"};
const char *brake_modes[] = {"Normal", "Antilock"};
const char *wheelie_modes[] = {"No", "Yes", "Front Only"};
const char *texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct"};

// The count is given by hand and not checked against the array, so a list that gains or loses an
// entry needs its count changed wherever it is used.
constexpr ChoiceOption choice(const char *label, const char **values, int count, int index)
{
    return ChoiceOption{label, values, count, index, GUI_NO_RECT};
}
constexpr ChoiceOption yes_no(const char *label, int index) { return choice(label, no_yes, 2, index); }
// The arguments run value, lo, hi, step, while the record stores the step before the limits. The
// two zeros at the end are the pixel ends of the bar; with no width yet, gui_slider_key ignores
// clicks until the slider has been drawn.
constexpr NumberOption number(const char *label, double value, double lo, double hi, double step)
{
    return NumberOption{label, value, step, lo, hi, GUI_NO_RECT, 0, 0};
}
// The code starts at 0 and the axis name and axis handle at null, so the binding does nothing
// until binding_resolve looks up its key name.
constexpr BindingOption key(const char *label, const char *name)
{
    return BindingOption{label, name, 0, nullptr, nullptr, 0.0f, 1.0f, GUI_NO_RECT};
}

// These are arrays and not pointers to literals because gui_textfield_key edits them in place.
// Each is one byte longer than its option's max_len, for the terminator: 64 for 63, 4 for 3 and
// 128 for 127.
char name_text[64] = "Pat Grindlo";
char number_text[4] = "999";
char server_name_text[128] = "localhost";

} // namespace

ChoiceOption opt_record = yes_no("Record Demo", 0);
ChoiceOption opt_skill = choice("Robot Skill", skills, 3, 0);
NumberOption opt_minutes = number("Minutes", 0, 0, 60, 1);
NumberOption opt_laps = number("Laps", 5, 0, 50, 1);

namespace {
const char *const gate_labels[OPTION_GATES] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",  "Gate 9",  "Gate 10",
    "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16", "Gate 17", "Gate 18", "Gate 19", "Gate 20",
    "Gate 21", "Gate 22", "Gate 23", "Gate 24", "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30",
    "Gate 31", "Gate 32", "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};
// "Robot" at gates 18, 19, 21, 22 and 23, "Human" at gate 20, "Empty" elsewhere.
constexpr int gate_default(int gate)
{
    return gate == 20 ? 1 : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) ? 2 : 0;
}
} // namespace

// The index i counts from 0 while gate_default counts gates from 1, hence the + 1: GATE(17) is
// "Gate 18" and starts at index 2, "Robot".
#define GATE(i) choice(gate_labels[i], gate_kinds, 5, gate_default((i) + 1))
#define GATES10(b) GATE(b), GATE(b + 1), GATE(b + 2), GATE(b + 3), GATE(b + 4), GATE(b + 5), GATE(b + 6), \
    GATE(b + 7), GATE(b + 8), GATE(b + 9)
// Four runs of ten fill the table. A larger OPTION_GATES would need another run and more labels,
// or the extra records would be zeroed, with no label and no values.
ChoiceOption opt_gates[OPTION_GATES] = {GATES10(0), GATES10(10), GATES10(20), GATES10(30)};
#undef GATES10
#undef GATE

NumberOption opt_ghost_fade_distance = number("Ghost Fade Distance", 10, 0, 40, 1);
ChoiceOption opt_time_trial_abort = yes_no("Backing Up Aborts Attempt", 1);

// The position in this list is the index opt_bike stores, and bike_graphics_prefix is read by the
// same position, so a new bike needs an entry at the same place in both and a larger OPTION_BIKES.
const char *bike_names[OPTION_BIKES] = {
    "tx250(2009)", "vx250f(2009)", "sz250(2009)", "bz250f(2009)", "tx250(2008)", "vx250f(2008)", "sz250(2008)",
    "bz250f(2008)", "tx250(2007)", "vx250f(2007)", "sz250(2007)", "bz250f(2007)", "bz250f_se(2006)", "tx125",
    "vx125", "sz125", "bz125", "m50t", "m50v", "m50s", "m50b",
};
// Parallel to bike_names. Prefixes repeat: the three model years of a bike share one, and "m50t"
// at index 17 uses "tx125-".
const char *const bike_graphics_prefix[OPTION_BIKES] = {
    "tx250-", "vx250f-", "sz250-", "bz250f-", "tx250-", "vx250f-", "sz250-", "bz250f-", "tx250-", "vx250f-", "sz250-",
    "bz250f-", "bz250f_se-", "tx125-", "vx125-", "sz125-", "bz125-", "tx125-", "vx125-", "sz125-", "bz125-",
};
// Maps names without a year to the 2008 entries. Each right-hand name must match one in bike_names
// exactly, or a lookup by text would not find it.
const BikeNameAlias bike_name_aliases[4] = {
    {"tx250", "tx250(2008)"},
    {"vx250f", "vx250f(2008)"},
    {"sz250", "sz250(2008)"},
    {"bz250f", "bz250f(2008)"},
};

ChoiceOption opt_bike = choice("Bike", bike_names, OPTION_BIKES, 0);
// The 63 is max_len and must stay below the size of name_text. Raising it means enlarging the
// buffer as well.
TextOption opt_name = {"Name", 63, name_text, 0, 1, GUI_NO_RECT};
TextOption opt_number = {"Number", 3, number_text, 0, 0, GUI_NO_RECT};
// The appearance values are built at start-up.
ChoiceOption opt_rider_texture = choice("Riding Gear", nullptr, 0, 0);
// With null values and a count of 0, gui_choice_text shows an empty string and gui_choice_key
// leaves the index alone, so the menu can be drawn before the lists exist.
ChoiceOption opt_head_texture = choice("Helmet", nullptr, 0, 0);
ChoiceOption opt_bike_texture = choice("Bike Graphics", nullptr, 0, 0);
ChoiceOption opt_wheel_texture = choice("Wheel Graphics", nullptr, 0, 0);
ChoiceOption opt_playback_mode = choice("Playback Mode", playback_modes, 2, 0);

NumberOption opt_stability = number("Stability", 100, 0, 100, 1);
NumberOption opt_leveling = number("Leveling", 20, 0, 100, 1);
NumberOption opt_roll_damping = number("Roll Damping", 60, 0, 100, 1);
NumberOption opt_roll_limit_angle = number("Roll Limit Angle", 45, 0, 180, 1);
NumberOption opt_roll_limit_factor = number("Roll Limit Factor", 10, 0, 64, 1);
NumberOption opt_steering_damping = number("Steering Damping", 45, 0, 100, 1);
NumberOption opt_steering_strength = number("Steering Strength", 75, 0, 100, 1);
NumberOption opt_max_steering_force = number("Max Steering Force", 400, 0, 1000, 5);
// A step of 0.125 divides the range into eight exact binary fractions, so stepping up and back
// returns to the same value without rounding drift.
NumberOption opt_direct_steering = number("Direct Steering", 1, 0, 1, 0.125);
NumberOption opt_slow_damping_speed = number("Slow Damping Speed", 40, 0, 100, 1);
NumberOption opt_slow_damping_factor = number("Slow Damping Factor", 2, 1, 10, 0.25);
// Steps of 0.0625 are exact in binary too, giving eight steps from 0 to 0.5, with the start value
// in the middle.
NumberOption opt_land_damping_falloff = number("Landing Damping Falloff", 0.25, 0, 0.5, 0.0625);
NumberOption opt_land_damping_factor = number("Landing Damping Factor", 2, 1, 3, 0.25);

ChoiceOption opt_arcade = yes_no("Arcade Physics", 1);
// Index 1 is "Antilock" for the front brake, while the rear brake below starts at 0, "Normal".
ChoiceOption opt_front_brake = choice("Front Brake", brake_modes, 2, 1);
ChoiceOption opt_rear_brake = choice("Rear Brake", brake_modes, 2, 0);
ChoiceOption opt_stop_wheelies = choice("Stop Wheelies", wheelie_modes, 3, 0);
ChoiceOption opt_auto_shift = yes_no("Automatic Shifting", 1);
ChoiceOption opt_auto_dab = yes_no("Dab When Stopped", 1);
ChoiceOption opt_sticky_dab = yes_no("Sticky Sit/Dab", 0);
ChoiceOption opt_reverse_steering = yes_no("Reversed Steering", 1);
ChoiceOption opt_lean_indicator = yes_no("Lean Indicator", 1);
NumberOption opt_auto_clutch_rpms = number("Auto Clutch RPMs", 5000, 0, 5000, 100);
NumberOption opt_brake_torque = number("Braking Torque (Front)", 250, 0, 500, 10);
NumberOption opt_rear_brake_torque = number("Braking Torque (Rear)", 250, 0, 500, 10);
NumberOption opt_max_dab_speed = number("Max Dab Speed (MPH)", 20, 10, 20, 1);
NumberOption opt_front_sprocket_adjustment = number("Countershaft Sprocket", 0, -2, 2, 1);
NumberOption opt_rear_sprocket_adjustment = number("Rear Sprocket", 0, -2, 2, 1);
NumberOption opt_fork_compression_adjustment = number("Fork Compression Damping", 50, 0, 100, 1);
NumberOption opt_fork_rebound_adjustment = number("Fork Rebound Damping", 50, 0, 100, 1);
NumberOption opt_fork_spring_rate_adjustment = number("Fork Spring Rate", 50, 0, 100, 1);
NumberOption opt_fork_preload_adjustment = number("Fork Preload", 50, 0, 100, 1);
NumberOption opt_fork_oil_level_adjustment = number("Fork Oil Level", 50, 0, 100, 1);
NumberOption opt_shock_compression_adjustment = number("Shock Compression Damping", 50, 0, 100, 1);
NumberOption opt_shock_rebound_adjustment = number("Shock Rebound Damping", 50, 0, 100, 1);
NumberOption opt_shock_spring_rate_adjustment = number("Shock Spring Rate", 50, 0, 100, 1);
NumberOption opt_shock_preload_adjustment = number("Shock Preload", 50, 0, 100, 1);
NumberOption opt_rider_yspring = number("Rider Vertical Spring", 50, 0, 100, 1);
NumberOption opt_rider_ydamping = number("Rider Vertical Damping", 50, 0, 100, 1);
NumberOption opt_rider_zspring = number("Rider Forward Spring", 50, 0, 100, 1);
NumberOption opt_rider_zdamping = number("Rider Forward Damping", 50, 0, 100, 1);
// Neither 0.33 nor 0.01 is exact in binary, and the slider code stores a float. After an edit the
// minimum is the float nearest to 0.33, which no longer equals the double given here, so avoid
// testing for equality.
NumberOption opt_rider_mass_distribution = number("Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01);

// The values are built at start-up; the index is the stored one.
ChoiceOption opt_video_mode = choice("Video Mode", nullptr, 0, 0);
TextOption opt_server_name = {"Server", 127, server_name_text, 0, 1, GUI_NO_RECT};
// Each row has one byte more than SERVER_HISTORY_LEN for the terminator. Static storage starts
// zeroed, so every row begins as an empty string.
char server_history[SERVER_HISTORY_LINES][SERVER_HISTORY_LEN + 1];
NumberOption opt_ground_detail = number("Ground Geometric Detail", 50, 0, 100, 1);
NumberOption opt_ground_texture_detail = number("Ground Texture Levels", 9, 0, 10, 1);
// Index 2 of texture_dims is "128x128".
ChoiceOption opt_ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 6, 2);
ChoiceOption opt_ground_mipmaps = yes_no("Enable Ground Mipmaps", 1);
// Index 2 of render_methods is "Hardware/Direct", the last of the three.
ChoiceOption opt_render_texture = choice("Terrain Rendering Method", render_methods, 3, 2);
ChoiceOption opt_use_shader = yes_no("Use Shader Programs", 1);
NumberOption opt_roost_density = number("Roost Density", 250, 0, 1000, 10);
ChoiceOption opt_lens_flare = yes_no("Enable Lens Flares", 1);
ChoiceOption opt_hide_rider = yes_no("Hide 1st Person Rider", 0);
ChoiceOption opt_rigid_camera = yes_no("Rigid 3rd person camera", 0);
NumberOption opt_model_detail = number("Model Geometric Detail", 50, 0, 100, 1);
NumberOption opt_model_texture_detail = number("Model Texture Detail", 9, 0, 10, 1);
NumberOption opt_fov = number("Field Of View", 110, 10, 170, 1);
// The step is 1/32, exact in binary, so the range from 0 to 1 has 32 even steps.
NumberOption opt_first_person_height = number("1st Person Height", 0, 0, 1, 0.03125);
NumberOption opt_first_person_angle = number("1st Person Angle", 0, 0, 40, 1);
NumberOption opt_volume = number("Volume", 10, 0, 10, 1);

ChoiceOption opt_track = choice("Track", nullptr, 0, 0);
ChoiceOption opt_use_fbo = yes_no("Use Framebuffer Objects", 1);

// The second argument is the name binding_resolve hands to kobl_button_code_from_name, so it must
// be spelled as the platform layer knows it. The label is only for display.
BindingOption opt_throttle_key = key("Throttle", "x");
BindingOption opt_front_brake_key = key("Front Brake", "c");
BindingOption opt_rear_brake_key = key("Rear Brake", "v");
BindingOption opt_left_key = key("Left", "left");
BindingOption opt_right_key = key("Right", "right");
BindingOption opt_clutch_key = key("Clutch", "z");
BindingOption opt_upshift_key = key("Upshift", "up");
BindingOption opt_downshift_key = key("Downshift", "down");
BindingOption opt_dab_key = key("Sit/Dab", "right ctrl");
BindingOption opt_back_up_key = key("Back up", "b");
BindingOption opt_lean_forward_key = key("Lean Forward", "n");
BindingOption opt_lean_backward_key = key("Lean Backward", "m");
BindingOption opt_pause_key = key("Pause", "pause");
BindingOption opt_step_key = key("Step", ".");
// The name is a single backslash, escaped for the string literal.
BindingOption opt_rewind_key = key("Rewind", "\\");
BindingOption opt_skip_key = key("Skip", "/");
BindingOption opt_prev_key = key("Previous Bike", "[");
BindingOption opt_next_key = key("Next Bike", "]");
BindingOption opt_console_key = key("Chat", "t");
BindingOption opt_screenshot_key = key("Screenshot", "s");

// Pairs a name with the record it stands for. The table has BINDING_OPTIONS rows, so a new binding
// needs a row here and a larger count; a count raised alone would leave rows with null pointers.
const BindingKey binding_keys[BINDING_OPTIONS] = {
    {"throttle_key", &opt_throttle_key},
    {"front_brake_key", &opt_front_brake_key},
    {"rear_brake_key", &opt_rear_brake_key},
    {"left_key", &opt_left_key},
    {"right_key", &opt_right_key},
    {"clutch_key", &opt_clutch_key},
    {"upshift_key", &opt_upshift_key},
    {"downshift_key", &opt_downshift_key},
    {"dab_key", &opt_dab_key},
    {"back_up_key", &opt_back_up_key},
    {"lean_forward_key", &opt_lean_forward_key},
    {"lean_backward_key", &opt_lean_backward_key},
    {"pause_key", &opt_pause_key},
    {"step_key", &opt_step_key},
    {"rewind_key", &opt_rewind_key},
    {"skip_key", &opt_skip_key},
    {"prev_key", &opt_prev_key},
    {"next_key", &opt_next_key},
    {"console_key", &opt_console_key},
    {"screenshot_key", &opt_screenshot_key},
};

// The number after the option selects the control, and the signed factor gives its direction.
// Opposed keys share a number: left and right use 0 with +1 and -1, upshift and downshift use 4,
// and the two lean keys use 8. The last row has a null option as an end mark and must stay last.
ControlBinding control_bindings[CONTROL_BINDING_ROWS] = {
    {&opt_left_key, 0, +1.0f, 0.0f},
    {&opt_right_key, 0, -1.0f, 0.0f},
    {&opt_throttle_key, 1, +1.0f, 0.0f},
    {&opt_front_brake_key, 2, +1.0f, 0.0f},
    {&opt_rear_brake_key, 3, +1.0f, 0.0f},
    {&opt_upshift_key, 4, +1.0f, 0.0f},
    {&opt_downshift_key, 4, -1.0f, 0.0f},
    {&opt_clutch_key, 5, +1.0f, 0.0f},
    {&opt_dab_key, 6, +1.0f, 0.0f},
    {&opt_back_up_key, 7, +1.0f, 0.0f},
    {&opt_lean_forward_key, 8, -1.0f, 0.0f},
    {&opt_lean_backward_key, 8, +1.0f, 0.0f},
    {nullptr, 0, 0.0f, 0.0f},
};

const StabilityPreset stability_presets[STABILITY_ASSISTS] = {
    {&opt_leveling, {20, 20, 20, 20, 20, 20}},
    {&opt_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&opt_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&opt_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&opt_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&opt_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&opt_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&opt_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&opt_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&opt_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&opt_land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&opt_land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
};

// Turns "tx250" into "tx250(2008)" and gives any name without an alias back as the same pointer,
// so the result may live in the caller's buffer and last only as long as that does. Translated
// names have no alias themselves, so a second pass changes nothing. The name must not be null.
const char *bike_name_translate(const char *name)
{
    for (const BikeNameAlias &a : bike_name_aliases)
        if (std::strcmp(a.old_name, name) == 0)
            return a.name;
    return name;
}

// Returns 1 when the binding has a usable key or axis. A key name takes precedence, and the axis
// name is considered only without one.
int binding_resolve(KoblWindow *window, BindingOption *option)
{
    // Cleared first so that a failed lookup cannot leave the code of the previous key in force; 0
    // means no key.
    option->key_code = 0;
    if (option->key_name) {
        // Starting from 0 makes a lookup that writes nothing count as a failure.
        uint32_t code = 0;
        kobl_button_code_from_name(window, &code, option->key_name);
        option->key_code = (int32_t)code;
        return code != 0;
    }
    if (option->axis_name) {
        // The record may still hold an axis from an earlier call. Closing it before the pointer is
        // overwritten keeps the handle from leaking.
        binding_release_axis(option);
        option->axis = kobl_axis_open(window, option->axis_name);
        return option->axis != nullptr;
    }
    return 0;
}

void binding_release_axis(BindingOption *option)
{
    if (option->axis)
        kobl_axis_close(option->axis);
    // Clearing the pointer makes a second release harmless and keeps a closed axis from being used
    // again.
    option->axis = nullptr;
}
