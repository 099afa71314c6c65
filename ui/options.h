// The option records: every user setting is one statically initialised record
// whose initial value is its default. The menus draw and edit the records, the
// config file stores them by key, and the rest of the game reads them directly.
#pragma once
#include <cstdint>

struct AxisHandle;
struct KoblWindow;

// Window pixels, y down, where a widget was last drawn; all -1 = not on screen.
struct PixelRect {
    int32_t x0, y0, x1, y1;
};
#define GUI_NO_RECT {-1, -1, -1, -1}

struct MenuButton {
    const char *label;
    PixelRect rect;
};

struct ChoiceOption {
    const char *label;
    const char **values;
    int32_t count;
    int32_t index;  // the current value; its initial value is the default
    PixelRect rect;
};

struct NumberOption {
    const char *label;
    double value;   // initial = default
    double step;    // the slider's increment
    double min, max; // inclusive
    PixelRect rect;
    int32_t bar_x0, bar_x1;  // the slider bar's pixel span, written when drawn
};

struct TextOption {
    const char *label;
    int32_t max_len;
    char *text;     // max_len + 1 characters, owned by the record
    int32_t caret;
    int32_t insert; // 1 insert mode, 0 overwrite mode
    PixelRect rect;
};

// Either a key or an axis, never both. The names are interned; the code and the
// handle are resolved from them at start-up.
struct BindingOption {
    const char *label;
    const char *key_name;   // NULL = none
    int32_t key_code;
    const char *axis_name;  // NULL = none
    AxisHandle *axis;
    float axis_min, axis_max;  // the axis values that map to 0 and 1
    PixelRect rect;
};

struct ControlBinding {
    BindingOption *option;
    int32_t channel;  // 0..8
    float scale;      // +1 or -1
    float value;      // 0..1, the binding's current contribution
};

// Plain settings, stored in the config by key.
extern int32_t xres, yres;                 // windowed size
extern int32_t draw_fps, draw_time, draw_ping; // overlay switches
extern int32_t spy;                        // spectator switching always allowed
extern int32_t billboard_optimize_lookahead;

enum {
    CONTROL_BINDING_ROWS = 13,  // twelve rows and the all-zero end mark
    OPTION_GATES = 40,
    OPTION_BIKES = 21,  // the bike table without "125sx", which only a replay or a peer can name
    SERVER_HISTORY_LINES = 16,
    SERVER_HISTORY_LEN = 126,
    BINDING_OPTIONS = 20,
    STABILITY_ASSISTS = 12,
    STABILITY_LEVELS = 6,
};

extern ControlBinding control_bindings[CONTROL_BINDING_ROWS];

// Race and player.
extern ChoiceOption opt_record, opt_skill;
extern NumberOption opt_minutes, opt_laps;
extern ChoiceOption opt_gates[OPTION_GATES];  // "slot%02d", "Gate 1" ... "Gate 40"
extern NumberOption opt_ghost_fade_distance;
extern ChoiceOption opt_time_trial_abort, opt_bike;
extern TextOption opt_name, opt_number;
extern ChoiceOption opt_rider_texture, opt_head_texture, opt_bike_texture, opt_wheel_texture;
extern ChoiceOption opt_playback_mode;

// Advanced stability.
extern NumberOption opt_stability, opt_leveling, opt_roll_damping, opt_roll_limit_angle, opt_roll_limit_factor,
    opt_steering_damping, opt_steering_strength, opt_max_steering_force, opt_direct_steering,
    opt_slow_damping_speed, opt_slow_damping_factor, opt_land_damping_falloff, opt_land_damping_factor;

// Bike setup, suspension and gearing.
extern ChoiceOption opt_arcade, opt_front_brake, opt_rear_brake, opt_stop_wheelies, opt_auto_shift, opt_auto_dab,
    opt_sticky_dab, opt_reverse_steering, opt_lean_indicator;
extern NumberOption opt_auto_clutch_rpms, opt_brake_torque, opt_rear_brake_torque, opt_max_dab_speed,
    opt_front_sprocket_adjustment, opt_rear_sprocket_adjustment, opt_fork_compression_adjustment,
    opt_fork_rebound_adjustment, opt_fork_spring_rate_adjustment, opt_fork_preload_adjustment,
    opt_fork_oil_level_adjustment, opt_shock_compression_adjustment, opt_shock_rebound_adjustment,
    opt_shock_spring_rate_adjustment, opt_shock_preload_adjustment, opt_rider_yspring, opt_rider_ydamping,
    opt_rider_zspring, opt_rider_zdamping, opt_rider_mass_distribution;

// Graphics, sound and network.
extern ChoiceOption opt_video_mode;
extern TextOption opt_server_name;
extern char server_history[SERVER_HISTORY_LINES][SERVER_HISTORY_LEN + 1];
extern NumberOption opt_ground_detail, opt_ground_texture_detail;
extern ChoiceOption opt_ground_texture_dim, opt_ground_mipmaps, opt_render_texture, opt_use_shader;
extern NumberOption opt_roost_density;
extern ChoiceOption opt_lens_flare, opt_hide_rider, opt_rigid_camera;
extern NumberOption opt_model_detail, opt_model_texture_detail, opt_fov, opt_first_person_height,
    opt_first_person_angle, opt_volume;

// Not stored under their own key: the track choice (filled at start-up) and the
// framebuffer switch, which only the old key "use_fbo" sets.
extern ChoiceOption opt_track, opt_use_fbo;

// The twelve control bindings, then the eight interface keys.
extern BindingOption opt_throttle_key, opt_front_brake_key, opt_rear_brake_key, opt_left_key, opt_right_key,
    opt_clutch_key, opt_upshift_key, opt_downshift_key, opt_dab_key, opt_back_up_key, opt_lean_forward_key,
    opt_lean_backward_key, opt_pause_key, opt_step_key, opt_rewind_key, opt_skip_key, opt_prev_key, opt_next_key,
    opt_console_key, opt_screenshot_key;

// The bindings in config order, with their keys.
struct BindingKey {
    const char *key;
    BindingOption *option;
};
extern const BindingKey binding_keys[BINDING_OPTIONS];

// The bikes; the file-name prefix of each one's graphics, parallel to the values.
extern const char *bike_names[OPTION_BIKES];
extern const char *const bike_graphics_prefix[OPTION_BIKES];
// Older saved names and the value each now means.
struct BikeNameAlias {
    const char *old_name;
    const char *name;
};
extern const BikeNameAlias bike_name_aliases[4];
// The alias target of a saved bike name, or the name itself.
const char *bike_name_translate(const char *name);

// One row per assist option (Leveling ... Landing Damping Factor), one value per preset level.
struct StabilityPreset {
    NumberOption *option;
    float level[STABILITY_LEVELS];
};
extern const StabilityPreset stability_presets[STABILITY_ASSISTS];

// Resolves a binding's name at start-up: the key code by name, else the axis
// opened by name. 1 when it is bound to something that exists.
int binding_resolve(KoblWindow *window, BindingOption *option);
// Releases the binding's axis handle.
void binding_release_axis(BindingOption *option);
