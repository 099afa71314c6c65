/*
 * Turns the option records into "key=value" text and back. Reading and writing share one table
 * that pairs each key with a record and a kind; the kind picks the parser in apply_entry and the
 * format in write_entry. cfg_load cuts the stream into lines and hands each to cfg_apply_line,
 * which tries the table, then the key bindings, then one older key. Lines take effect in file
 * order, and some reset options that later lines set, so the table's order matters as well as its
 * contents. cfg_save writes the table and the bindings to a temporary file that then replaces the
 * config.
 */
#include "ui/config.h"

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/strpool.h"
#include "ui/gear_lists.h"
#include "ui/gui_values.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The home folder (ends in "/"), or NULL; the file layer keeps it to itself, but
// the temporary file must not fall through to another search folder.
const char *fs_home_folder(void);

namespace {

// The kind decides what record points to: an int32_t, a ChoiceOption, a NumberOption, a
// TextOption, or an array for gates and history. CFG_BIKE is a choice and CFG_STABILITY a number
// whose reading also updates other options.
enum CfgKind { CFG_INT, CFG_CHOICE, CFG_NUMBER, CFG_TEXT, CFG_GATES, CFG_HISTORY, CFG_BIKE, CFG_STABILITY };

struct CfgEntry {
    // For CFG_GATES and CFG_HISTORY this is a printf pattern with one number, matched through
    // indexed_key.
    const char *key;
    CfgKind kind;
    // Untyped, so the compiler can't catch a row whose kind doesn't fit its record; the casts in
    // apply_entry and write_entry rely on the pair being right.
    void *record;
};

// Every stored setting, in the order the file is written.
const CfgEntry cfg_entries[] = {
    {"xres", CFG_INT, &xres},
    {"yres", CFG_INT, &yres},
    {"draw_fps", CFG_INT, &draw_fps},
    {"draw_time", CFG_INT, &draw_time},
    {"draw_ping", CFG_INT, &draw_ping},
    {"spy", CFG_INT, &spy},
    {"record", CFG_CHOICE, &opt_record},
    {"skill", CFG_CHOICE, &opt_skill},
    {"minutes", CFG_NUMBER, &opt_minutes},
    {"laps", CFG_NUMBER, &opt_laps},
    {"slot%02d", CFG_GATES, opt_gates},
    {"ghost_fade_distance", CFG_NUMBER, &opt_ghost_fade_distance},
    {"time_trial_abort", CFG_CHOICE, &opt_time_trial_abort},
    {"bike", CFG_BIKE, &opt_bike},
    {"name", CFG_TEXT, &opt_name},
    {"number", CFG_TEXT, &opt_number},
    {"rider_texture", CFG_CHOICE, &opt_rider_texture},
    {"head_texture", CFG_CHOICE, &opt_head_texture},
    {"bike_texture", CFG_CHOICE, &opt_bike_texture},
    {"wheel_texture", CFG_CHOICE, &opt_wheel_texture},
    {"stability", CFG_STABILITY, &opt_stability},
    {"leveling", CFG_NUMBER, &opt_leveling},
    {"roll_damping", CFG_NUMBER, &opt_roll_damping},
    {"roll_limit_angle", CFG_NUMBER, &opt_roll_limit_angle},
    {"roll_limit_factor", CFG_NUMBER, &opt_roll_limit_factor},
    {"steering_damping", CFG_NUMBER, &opt_steering_damping},
    {"steering_strength", CFG_NUMBER, &opt_steering_strength},
    {"max_steering_force", CFG_NUMBER, &opt_max_steering_force},
    {"direct_steering", CFG_NUMBER, &opt_direct_steering},
    {"slow_damping_speed", CFG_NUMBER, &opt_slow_damping_speed},
    {"slow_damping_factor", CFG_NUMBER, &opt_slow_damping_factor},
    {"land_damping_falloff", CFG_NUMBER, &opt_land_damping_falloff},
    {"land_damping_factor", CFG_NUMBER, &opt_land_damping_factor},
    {"arcade", CFG_CHOICE, &opt_arcade},
    {"front_brake", CFG_CHOICE, &opt_front_brake},
    {"rear_brake", CFG_CHOICE, &opt_rear_brake},
    {"stop_wheelies", CFG_CHOICE, &opt_stop_wheelies},
    {"auto_shift", CFG_CHOICE, &opt_auto_shift},
    {"auto_dab", CFG_CHOICE, &opt_auto_dab},
    {"sticky_dab", CFG_CHOICE, &opt_sticky_dab},
    {"reverse_steering", CFG_CHOICE, &opt_reverse_steering},
    {"lean_indicator", CFG_CHOICE, &opt_lean_indicator},
    {"auto_clutch_rpms", CFG_NUMBER, &opt_auto_clutch_rpms},
    {"brake_torque", CFG_NUMBER, &opt_brake_torque},
    {"rear_brake_torque", CFG_NUMBER, &opt_rear_brake_torque},
    {"max_dab_speed", CFG_NUMBER, &opt_max_dab_speed},
    {"front_sprocket_adjustment", CFG_NUMBER, &opt_front_sprocket_adjustment},
    {"rear_sprocket_adjustment", CFG_NUMBER, &opt_rear_sprocket_adjustment},
    {"fork_compression_adjustment", CFG_NUMBER, &opt_fork_compression_adjustment},
    {"fork_rebound_adjustment", CFG_NUMBER, &opt_fork_rebound_adjustment},
    {"fork_spring_rate_adjustment", CFG_NUMBER, &opt_fork_spring_rate_adjustment},
    {"fork_preload_adjustment", CFG_NUMBER, &opt_fork_preload_adjustment},
    {"fork_oil_level_adjustment", CFG_NUMBER, &opt_fork_oil_level_adjustment},
    {"shock_compression_adjustment", CFG_NUMBER, &opt_shock_compression_adjustment},
    {"shock_rebound_adjustment", CFG_NUMBER, &opt_shock_rebound_adjustment},
    {"shock_spring_rate_adjustment", CFG_NUMBER, &opt_shock_spring_rate_adjustment},
    {"shock_preload_adjustment", CFG_NUMBER, &opt_shock_preload_adjustment},
    {"rider_yspring", CFG_NUMBER, &opt_rider_yspring},
    {"rider_ydamping", CFG_NUMBER, &opt_rider_ydamping},
    {"rider_zspring", CFG_NUMBER, &opt_rider_zspring},
    {"rider_zdamping", CFG_NUMBER, &opt_rider_zdamping},
    {"rider_mass_distribution", CFG_NUMBER, &opt_rider_mass_distribution},
    {"video_mode", CFG_CHOICE, &opt_video_mode},
    {"server_name", CFG_TEXT, &opt_server_name},
    {"server_name_hist%02d", CFG_HISTORY, server_history},
    {"ground_detail", CFG_NUMBER, &opt_ground_detail},
    {"ground_texture_detail", CFG_NUMBER, &opt_ground_texture_detail},
    {"ground_texture_dim", CFG_CHOICE, &opt_ground_texture_dim},
    {"ground_mipmaps", CFG_CHOICE, &opt_ground_mipmaps},
    {"render_texture", CFG_CHOICE, &opt_render_texture},
    {"use_shader", CFG_CHOICE, &opt_use_shader},
    {"roost_density", CFG_NUMBER, &opt_roost_density},
    {"lens_flare", CFG_CHOICE, &opt_lens_flare},
    {"hide_rider", CFG_CHOICE, &opt_hide_rider},
    {"rigid_camera", CFG_CHOICE, &opt_rigid_camera},
    {"model_detail", CFG_NUMBER, &opt_model_detail},
    {"model_texture_detail", CFG_NUMBER, &opt_model_texture_detail},
    {"fov", CFG_NUMBER, &opt_fov},
    {"first_person_height", CFG_NUMBER, &opt_first_person_height},
    {"first_person_angle", CFG_NUMBER, &opt_first_person_angle},
    {"volume", CFG_NUMBER, &opt_volume},
    {"playback_mode", CFG_CHOICE, &opt_playback_mode},
    {"billboard_optimize_lookahead", CFG_INT, &billboard_optimize_lookahead},
};

// "%d": leading white space, a sign, digits; trailing text ignored. Out-of-range
// numbers saturate.
int read_int(const char *text, int32_t *out)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // No digits were found: *out keeps its earlier value, so a bad line leaves the setting alone.
    if (end == text)
        return 0;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
    return 1;
}

// The index n (0..count-1) when key is exactly the pattern formatted with n, else -1.
int indexed_key(const char *key, const char *pattern, int count)
{
    // The pattern must contain a '%'. The text before it rejects most keys cheaply, before any
    // formatting.
    const char *percent = std::strchr(pattern, '%');
    size_t stem = (size_t)(percent - pattern);
    if (std::strncmp(key, pattern, stem) != 0)
        return -1;
    // Comparing whole formatted names makes the match exact: with "slot%02d", "slot07" gives 7,
    // while "slot7" and "slot07x" give -1.
    for (int i = 0; i < count; i++) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, i);
        if (std::strcmp(name, key) == 0)
            return i;
    }
    return -1;
}

void apply_entry(const CfgEntry &e, const char *value)
{
    switch (e.kind) {
    case CFG_INT:
        read_int(value, (int32_t *)e.record);
        break;
    case CFG_CHOICE:
        gui_choice_select((ChoiceOption *)e.record, value);
        break;
    case CFG_NUMBER:
        gui_slider_parse((NumberOption *)e.record, value);
        break;
    case CFG_TEXT:
        gui_textfield_set((TextOption *)e.record, value);
        break;
    case CFG_BIKE:
        // Rebuilding the graphics list for the new bike puts its choice back to entry 0. The file
        // has "bike" before "bike_texture", so the saved graphics are selected afterwards from the
        // right list; in the other order they would be lost.
        gui_choice_select((ChoiceOption *)e.record, bike_name_translate(value));
        gear_bike_rebuild();
        break;
    case CFG_STABILITY:
        // The presets overwrite the assist options. The twelve rows after "stability" in the table
        // then restore the values saved for each, so hand-tuned settings survive a reload.
        if (gui_slider_parse((NumberOption *)e.record, value))
            cfg_apply_stability((int)((NumberOption *)e.record)->value);
        break;
    // Nothing to do here: these need an index from the key, so cfg_apply_line handles them itself.
    case CFG_GATES:
    case CFG_HISTORY:
        break;
    }
}

const char *choice_text(const ChoiceOption *o)
{
    // A choice with no values, a bad index or a null entry is written as an empty value, so "%s"
    // never gets a null pointer.
    if (!o->values || o->index < 0 || o->index >= o->count || !o->values[o->index])
        return "";
    return o->values[o->index];
}

void write_entry(Stream *s, const CfgEntry &e)
{
    switch (e.kind) {
    case CFG_INT:
        fs_printf(s, "%s=%d\n", e.key, *(const int32_t *)e.record);
        break;
    case CFG_CHOICE:
    case CFG_BIKE:
        fs_printf(s, "%s=%s\n", e.key, choice_text((const ChoiceOption *)e.record));
        break;
    case CFG_NUMBER:
    case CFG_STABILITY:
        fs_printf(s, "%s=%f\n", e.key, ((const NumberOption *)e.record)->value);
        break;
    case CFG_TEXT:
        fs_printf(s, "%s=%s\n", e.key, ((const TextOption *)e.record)->text);
        break;
    case CFG_GATES:
        // These literal patterns must match the keys in the table, which are the ones used for
        // reading.
        for (int i = 0; i < OPTION_GATES; i++)
            fs_printf(s, "slot%02d=%s\n", i, choice_text(&opt_gates[i]));
        break;
    case CFG_HISTORY:
        for (int i = 0; i < SERVER_HISTORY_LINES; i++)
            fs_printf(s, "server_name_hist%02d=%s\n", i, server_history[i]);
        break;
    }
}

} // namespace

int cfg_apply_stability(int stability)
{
    // 0..100 maps to a level of 0..5, and the presets on either side are blended. Stability 50
    // gives level 2.5, so i = 2, f = 0.5 and each option lands halfway between presets 2 and 3.
    float level = (float)stability * 5.0f * 0.01f;
    if (!(level >= 0.0f))
        level = 0.0f;
    if (level > 5.0f)
        level = 5.0f;
    int i = (int)std::floor(level);
    // Keeps i + 1 inside the table. At stability 100 the level is 5 but i is held at 4, so f
    // becomes 1 and the result is exactly the last preset.
    if (i > STABILITY_LEVELS - 2)
        i = STABILITY_LEVELS - 2;
    float f = level - (float)i;
    for (const StabilityPreset &p : stability_presets)
        p.option->value = p.level[i] + f * (p.level[i + 1] - p.level[i]);
    return i;
}

int cfg_parse_binding(BindingOption *option, const char *text)
{
    while (*text && std::isspace((unsigned char)*text))
        text++;
    // Done before the fields are cleared, while the record still describes the old axis.
    binding_release_axis(option);
    // Everything is reset first, so an empty text leaves the option unbound instead of keeping its
    // default, and a key never stays beside an axis.
    option->key_name = nullptr;
    option->key_code = 0;
    option->axis_name = nullptr;
    option->axis_min = 0.0f;
    option->axis_max = 1.0f;
    const char *close = std::strchr(text, ')');
    float lo, hi;
    // "(k)" also starts with a bracket but fails the number scan, so it falls through to the key
    // case below. In "(-1,1)name" the axis name is whatever follows the first ')'.
    if (text[0] == '(' && close && std::sscanf(text, "(%f,%f)", &lo, &hi) == 2) {
        // A range that is not finite would make every reading NaN: keep 0..1.
        if (std::isfinite(lo) && std::isfinite(hi)) {
            option->axis_min = lo;
            option->axis_max = hi;
        }
        if (close[1])
            option->axis_name = str_intern(close + 1);
        return 1;
    }
    // cfg_save always writes this prefix, so a key name that looks like a range is not read back
    // as an axis.
    if (std::strncmp(text, "(k)", 3) == 0)
        text += 3;
    if (*text)
        option->key_name = str_intern(text);
    return 1;
}

int cfg_apply_line(char *line)
{
    // Splits at the first '=', so a value may itself contain '='. The caller's buffer is cut in
    // place and must be writable.
    char *eq = std::strchr(line, '=');
    if (!eq)
        return 0;
    *eq = '\0';
    const char *key = line;
    char *value = eq + 1;
    size_t len = std::strlen(value);
    // The file is read in binary mode, so a line ending in CR LF still carries its carriage return
    // here.
    while (len > 0 && (value[len - 1] == '\r' || value[len - 1] == '\n'))
        value[--len] = '\0';

    for (const CfgEntry &e : cfg_entries) {
        if (e.kind == CFG_GATES) {
            int i = indexed_key(key, e.key, OPTION_GATES);
            if (i >= 0) {
                gui_choice_select(&opt_gates[i], value);
                return 1;
            }
        } else if (e.kind == CFG_HISTORY) {
            int i = indexed_key(key, e.key, SERVER_HISTORY_LINES);
            if (i >= 0) {
                // A text that is too long is dropped, not cut, and the old entry stays, yet the
                // key counts as handled. The copy includes the ending zero, so each history row
                // needs room for SERVER_HISTORY_LEN + 1 bytes.
                if (len <= SERVER_HISTORY_LEN)
                    std::memcpy(server_history[i], value, len + 1);
                return 1;
            }
        } else if (std::strcmp(key, e.key) == 0) {
            apply_entry(e, value);
            return 1;
        }
    }
    for (const BindingKey &b : binding_keys)
        if (std::strcmp(key, b.key) == 0)
            return cfg_parse_binding(b.option, value);
    // This key is not in the table, so it is read but never written; its choice is carried over to
    // render_texture, where index 1 becomes 2 and any other becomes 1. A later "render_texture"
    // line still wins.
    if (std::strcmp(key, "use_fbo") == 0) {
        gui_choice_select(&opt_use_fbo, value);
        opt_render_texture.index = opt_use_fbo.index == 1 ? 2 : 1;
        return 1;
    }
    return 0;  // unknown keys, and the old "ground_texture_distance", are ignored
}

void cfg_load(void)
{
    Stream *s = fs_fopen("@config", "rb");
    if (!s)
        return;
    char line[CFG_LINE_MAX + 1];
    int len = 0, too_long = 0;
    for (;;) {
        int c = fs_getc(s);
        if (c < 0 || c == '\n') {
            // The end of the stream also finishes a line, so a last line without a line feed is
            // applied. An empty line reaches cfg_apply_line, which skips it for want of '='.
            if (!too_long && (len > 0 || c == '\n')) {
                line[len] = '\0';
                cfg_apply_line(line);
            }
            if (c < 0)
                break;
            len = 0;
            too_long = 0;
            continue;
        }
        // Up to 1023 characters fit, with one byte left for the ending zero. One more marks the
        // line, and the rest is read and dropped up to the line feed, so its tail can't pass for a
        // new line.
        if (len < CFG_LINE_MAX)
            line[len++] = (char)c;
        else
            too_long = 1;
    }
    fs_fclose(s);
}

int cfg_save(void)
{
    const char *home = fs_home_folder();
    std::string temp = std::string(home ? home : "") + "config.tmp";
    // Without a home folder nothing is opened, and the save fails with the message below.
    Stream *s = home ? fs_fopen(temp.c_str(), "wb") : nullptr;
    if (!s) {
        msg_print("Can't open 'config'\n");
        return 0;
    }
    for (const CfgEntry &e : cfg_entries)
        write_entry(s, e);
    for (const BindingKey &b : binding_keys) {
        const BindingOption *o = b.option;
        if (o->key_name)
            fs_printf(s, "%s=(k)%s\n", b.key, o->key_name);
        else if (o->axis_name)
            fs_printf(s, "%s=(%f,%f)%s\n", b.key, o->axis_min, o->axis_max, o->axis_name);
        else
            fs_printf(s, "%s=\n", b.key);  // without a line the default key would come back
    }
    // Buffered data may fail to reach the disk only at the close, so its result is checked before
    // the replace is tried. If either fails, the temporary file is removed.
    if (fs_fclose(s) != 0 || !fs_replace("@config.tmp", "@config")) {
        std::remove(temp.c_str());
        msg_print("Can't write 'config'\n");
        return 0;
    }
    return 1;
}
