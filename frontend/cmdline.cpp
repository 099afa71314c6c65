/*
 * Turns the program's arguments into a CmdlineOptions and converts detail levels into rendering
 * parameters. cmdline_defaults has to run before cmdline_parse, which changes only what the
 * arguments mention and reads file_arg to notice a second file. The parser walks the list with a
 * cursor: cmdline_take_option compares the current argument with one name and steps past it on a
 * match, and what no test takes is a file name or an error. Screen size and a few drawing switches
 * go straight into global variables instead of the struct.
 */
#include "frontend/cmdline.h"

#include "ui/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

void cmdline_cursor_init(CmdlineCursor *cursor, int argc, char **argv)
{
    // The program's own name in argv[0] is skipped; with an argc of 0 there is none, and the
    // cursor starts out empty.
    cursor->remaining = argc > 0 ? argc - 1 : 0;
    cursor->current = argc > 0 ? argv + 1 : argv;
    cursor->options_ended = 0;
}

// Returns 1 when the current argument was this option and has been consumed. A 0 leaves the cursor
// where it was, except when "--" is met.
int cmdline_take_option(CmdlineCursor *cursor, const char *name, const char **value)
{
    if (cursor->remaining <= 0 || cursor->options_ended)
        return 0;
    const char *arg = cursor->current[0];
    // A null value marks a plain switch, which must match exactly: "--fugly=1" is not taken and
    // ends as a bad option in cmdline_parse.
    if (!value) {
        if (std::strcmp(arg, name) != 0)
            return 0;
        cursor->current++;
        cursor->remaining--;
        return 1;
    }
    // The "--" is consumed although the result is 0, so the caller must read the cursor afresh
    // afterwards. Only calls that want a value notice it; in cmdline_parse that is the
    // "--texture-detail" test, and the tests after it then return 0 for whatever follows.
    if (std::strcmp(arg, "--") == 0) {
        cursor->options_ended = 1;
        cursor->current++;
        cursor->remaining--;
        return 0;
    }
    size_t len = std::strlen(name);
    if (std::strcmp(arg, name) == 0) {
        cursor->current++;
        cursor->remaining--;
        // The next argument is taken whatever it looks like, so "--lod-bias -5" works. At the end
        // of the list the option still counts as taken but its value is null, which callers must
        // test for.
        if (cursor->remaining > 0) {
            *value = cursor->current[0];
            cursor->current++;
            cursor->remaining--;
        } else {
            *value = nullptr;
        }
        return 1;
    }
    // Asking for '=' right after the name keeps longer names apart: "--width=800" yields "800",
    // while "--widths=800" does not match. "--width=" yields an empty string, not null.
    if (std::strncmp(arg, name, len) == 0 && arg[len] == '=') {
        *value = arg + len + 1;
        cursor->current++;
        cursor->remaining--;
        return 1;
    }
    return 0;
}

void cmdline_defaults(CmdlineOptions *opts)
{
    *opts = CmdlineOptions{};
    opts->learn_lines = 1;
    opts->model_texture_skip = 1;
    opts->ground_texture_skip = 1;
    opts->roost_frequency = 250;
    // This is 0.0025, which render_detail_derive also gives for a ground detail of 50; the scale
    // of 1 and bias of 0 below likewise match a model detail of 50.
    opts->ground_lod_tolerance = 0.125f / 50.0f;
    opts->lod_scale = 1.0f;
    opts->lod_bias = 0.0f;
    opts->depth = 16;
    opts->chase_center[0] = 0.0f;
    opts->chase_center[1] = 2.52f;
    opts->chase_center[2] = 0.52f;
}

namespace {

// NaN goes to the lower bound.
double clampd(double v, double lo, double hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace

void render_detail_derive(const RenderDetailValues *in, RenderDetailSettings *out)
{
    out->ground_lod_tolerance = (float)(0.125 / in->ground_geometric_detail);
    // Levels count up while the skip counts down: level 10 skips nothing, level 7 skips 3.
    out->ground_texture_skip = (int)clampd(10.0 - in->ground_texture_levels, 0.0, 10.0);
    int res = in->ground_texture_resolution;
    res = res < 0 ? 0 : (res > 7 ? 7 : res);
    // With res held to 0 to 7 the size runs from 32 to 4096 in powers of two.
    out->ground_texture_size = 32 << res;
    // Detail 100 gives 0, 50 gives 1 and 0 gives 2. Cubing above 1 steepens the low-detail half
    // without a jump at 1: detail 25 goes from 1.5 to 3.375, detail 0 from 2 to 8.
    double scale = clampd(100.0 - in->model_geometric_detail, 0.0, 100.0) * 0.02;
    if (scale > 1.0)
        scale = scale * scale * scale;
    out->lod_scale = (float)scale;
    // The bias is 50 up to detail 10, falls evenly and is 0 from detail 30 on; detail 20 gives 25.
    out->lod_bias = (float)(50.0 - 50.0 * clampd((in->model_geometric_detail - 10.0) * 0.05, 0.0, 1.0));
    out->model_texture_skip = (int)clampd(10.0 - in->model_texture_detail, 0.0, 10.0);
    out->roost_frequency = (int)clampd(in->roost_density, 0.0, 1000000.0);
}

namespace {

// "%d": leading white space, optional sign, digits; trailing text ignored.
// Out-of-range numbers saturate instead of overflowing.
int read_int(const char *text, int *out)
{
    if (!text)
        return 0;
    char *end = nullptr;
    errno = 0;
    // On overflow strtol returns the limit of long; where long is wider than int, the two tests
    // below bring the value into range before the cast.
    long v = std::strtol(text, &end, 10);
    if (end == text)
        return 0;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *out = (int)v;
    return 1;
}

// "%f": leading white space allowed, trailing text ignored.
int read_float(const char *text, float *out)
{
    if (!text)
        return 0;
    char *end = nullptr;
    // strtof also accepts "nan" and "inf"; where clampd follows, they end at one of its bounds.
    float v = std::strtof(text, &end);
    if (end == text)
        return 0;
    *out = v;
    return 1;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int bad_arg(FILE *err, const char *name)
{
    std::fprintf(err, "Bad arg for %s\n", name);
    return CMDLINE_ERROR;
}

// A lock rate this low would make one frame run for ever.
const float LOCK_FPS_MIN = 0.01f;

} // namespace

// Each pass takes one option or one file name, so a repeated option overrides the earlier one. An
// error ends the parse at once and leaves the settings made so far in place.
int cmdline_parse(CmdlineOptions *o, int argc, char **argv, FILE *err)
{
    CmdlineCursor c;
    cmdline_cursor_init(&c, argc, argv);
    const char *v = nullptr;
    int n = 0;
    float f = 0;
    while (c.remaining > 0) {
        if (cmdline_take_option(&c, "--fugly", nullptr)) {
            o->fugly = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--nosound", nullptr)) {
            o->nosound = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--novertexarrays", nullptr)) {
            o->no_vertex_arrays = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--nolearn", nullptr)) {
            o->learn_lines = 0;
            continue;
        }
        if (cmdline_take_option(&c, "--nommx", nullptr)) {
            o->nommx = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--debug", nullptr)) {
            o->verbosity = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--super-debug", nullptr)) {
            o->verbosity = 2;
            continue;
        }
        if (cmdline_take_option(&c, "--practice", nullptr)) {
            o->practice_mode = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--warp", nullptr)) {
            o->warp = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--texture-detail", &v)) {
            if (!read_int(v, &n))
                return bad_arg(err, "--texture-detail");
            // This sets both skips, so "--ground-texture-detail" has to follow it on the command
            // line to give the ground a different one.
            o->model_texture_skip = o->ground_texture_skip = clampi(n, 0, 4);
            continue;
        }
        if (cmdline_take_option(&c, "--ground-texture-detail", &v)) {
            if (!read_int(v, &n))
                return bad_arg(err, "--ground-texture-detail");
            o->ground_texture_skip = clampi(n, 0, 4);
            continue;
        }
        if (cmdline_take_option(&c, "--roostfrequency", &v)) {
            if (!read_int(v, &n))
                return bad_arg(err, "--roostfrequency");
            o->roost_frequency = clampi(n, 0, 1000);
            continue;
        }
        if (cmdline_take_option(&c, "--erode", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--erode");
            o->erode_factor = (float)clampd(f, 0.0, 1.0);
            continue;
        }
        if (cmdline_take_option(&c, "--detail", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--detail");
            o->ground_lod_tolerance = f;
            continue;
        }
        if (cmdline_take_option(&c, "--max-detail-distance", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--max-detail-distance");
            o->max_detail_distance = f;
            continue;
        }
        if (cmdline_take_option(&c, "--lod-scale", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--lod-scale");
            // The lower bound keeps the scale above zero for 0, negative numbers and NaN.
            o->lod_scale = (float)clampd(f, 0.000001, 1000000.0);
            continue;
        }
        if (cmdline_take_option(&c, "--lod-bias", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--lod-bias");
            o->lod_bias = f;
            continue;
        }
        if (cmdline_take_option(&c, "--lock-fps", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--lock-fps");
            // Zero, negative numbers and NaN all become exactly 0, which is not raised to the
            // minimum; 0.001 becomes 0.01.
            if (!(f > 0.0f))
                f = 0.0f;
            else if (f < LOCK_FPS_MIN)
                f = LOCK_FPS_MIN;
            o->lock_fps = f;
            continue;
        }
        if (cmdline_take_option(&c, "--fake-lag", &v)) {
            if (!read_float(v, &f))
                return bad_arg(err, "--fake-lag");
            // The argument is in thousandths: 250 is stored as 0.25, and anything above 1000 as 1.
            o->fake_lag = (float)clampd(f * 0.001, 0.0, 1.0);
            continue;
        }
        if (cmdline_take_option(&c, "--fake-loss", &v)) {
            if (!read_int(v, &n))
                return bad_arg(err, "--fake-loss");
            o->fake_loss = clampi(n, 0, 100);
            continue;
        }
        if (cmdline_take_option(&c, "--record-audio", &v)) {
            if (v)
                o->record_audio = v;
            continue;
        }
        if (cmdline_take_option(&c, "--record-video", nullptr)) {
            o->record_video = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--rotate-lineup", &v)) {
            // A missing or unreadable number is ignored here and leaves the setting alone, unlike
            // the options that end in bad_arg.
            if (read_int(v, &n))
                o->rotate_lineup = n;
            continue;
        }
        if (cmdline_take_option(&c, "--editor", nullptr)) {
            o->editor_enabled = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--hidden-pause", nullptr)) {
            o->hidden_pause = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--hidden-hud", nullptr)) {
            o->hidden_hud = 1;
            continue;
        }
        // The value is still taken, or "--bikes 4" would leave the 4 behind as a file name.
        if (cmdline_take_option(&c, "--bikes", &v)) {
            std::fputs("--bikes doesn't do anything anymore\n", err);
            continue;
        }
        if (cmdline_take_option(&c, "--width", &v)) {
            if (read_int(v, &n))
                xres = n;
            continue;
        }
        if (cmdline_take_option(&c, "--height", &v)) {
            if (read_int(v, &n))
                yres = n;
            continue;
        }
        if (cmdline_take_option(&c, "--depth", &v)) {
            // Only the low eight bits are kept, so 256 becomes 0; atoi turns text without a number
            // into 0.
            if (v)
                o->depth = std::atoi(v) & 0xff;
            continue;
        }
        if (cmdline_take_option(&c, "--draw-fps", &v)) {
            if (v)
                draw_fps = std::atoi(v);
            continue;
        }
        if (cmdline_take_option(&c, "--draw-time", &v)) {
            if (v)
                draw_time = std::atoi(v);
            continue;
        }
        if (cmdline_take_option(&c, "--draw-ping", &v)) {
            if (v)
                draw_ping = std::atoi(v);
            continue;
        }
        if (cmdline_take_option(&c, "--draw-render-stats", &v)) {
            if (v)
                o->draw_render_stats = std::atoi(v);
            continue;
        }
        if (cmdline_take_option(&c, "--accurate-skip", nullptr)) {
            o->accurate_skip = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--track", &v)) {
            if (v)
                o->track_dir = v;
            continue;
        }
        if (cmdline_take_option(&c, "--connect", &v)) {
            if (v) {
                // The prefix is eight characters long and is dropped once; an address without it
                // is used as given.
                if (std::strncmp(v, "quellix:", 8) == 0)
                    v += 8;
                o->net_server_address = v;
            }
            continue;
        }
        if (cmdline_take_option(&c, "--password", &v)) {
            if (v)
                o->net_password = v;
            continue;
        }
        if (cmdline_take_option(&c, "--chase-center", &v)) {
            float x, y, z;
            // Reading into locals first means that a short list such as "1,2" fails without
            // changing part of the stored position.
            if (!v || std::sscanf(v, "%f,%f,%f", &x, &y, &z) != 3)
                return bad_arg(err, "--chase-center");
            o->chase_center[0] = x;
            o->chase_center[1] = y;
            o->chase_center[2] = z;
            continue;
        }
        // Returns at once: arguments before this one have been applied, those after it are not
        // looked at.
        if (cmdline_take_option(&c, "--open-home", nullptr))
            return CMDLINE_OPEN_HOME;
        if (cmdline_take_option(&c, "--glfinish", nullptr)) {
            o->glfinish = 1;
            continue;
        }
        if (cmdline_take_option(&c, "--print-orientation", nullptr)) {
            o->print_orientation = 1;
            continue;
        }
        // A trailing "--" was taken above and ends the list.
        if (c.remaining <= 0)
            break;
        const char *arg = c.current[0];
        // A lone "-" counts as an option too; after "--" a name that starts with a dash is
        // accepted as the file.
        if (arg[0] == '-' && !c.options_ended) {
            std::fprintf(err, "bad option '%s'\n", arg);
            return CMDLINE_ERROR;
        }
        if (o->file_arg) {
            std::fputs("Too many files!\n", err);
            return CMDLINE_ERROR;
        }
        // The pointer leads into argv, so argv has to outlive the options.
        o->file_arg = arg;
        c.current++;
        c.remaining--;
    }
    return CMDLINE_OK;
}
