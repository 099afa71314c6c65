// The command-line parser: every option, both value forms, "--", the file argument
// and the exact messages, as tables.
#include "frontend/cmdline.h"
#include "ui/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// run() fills one of these for each parse, and the tests then read the status, the captured
// message text and the option record from it. Width, height and three of the draw switches are not
// in it: the parser writes those to globals.
struct Parsed {
    int status;
    std::string err;
    CmdlineOptions opts;
};

// Strings in the record point into argv; this variant keeps argv alive.
struct ArgRun {
    // Owns the characters that argv points at. Once run() has filled argv, this vector must not
    // grow or change, and the ArgRun must not be copied, because a short string can keep its
    // characters inside the string object itself.
    std::vector<std::string> args;
    std::vector<char *> argv;
    Parsed p;
};
// Parses one command line into r from a known starting state. It appends to argv without clearing
// it, so each call needs a fresh ArgRun.
void run(ArgRun &r, std::vector<std::string> args)
{
    r.args = std::move(args);
    // The program name goes in before any pointer is taken, since an insert at the front moves the
    // strings already there.
    r.args.insert(r.args.begin(), "quellix");
    for (std::string &a : r.args)
        r.argv.push_back(a.data());
    // The closing null follows the C rule for argv. It is not counted: the parser gets
    // args.size(), which includes the program name.
    r.argv.push_back(nullptr);
    // The record must hold its defaults before the parse, because many cases check that a field
    // keeps its default when an option is absent or has no usable value.
    cmdline_defaults(&r.p.opts);
    // The plain settings the parser writes, back at their defaults.
    xres = 640;
    yres = 480;
    // These are globals, so a value would carry over from one case to the next. Without the reset
    // of xres, the "--width wide" case, which expects 640, would still see the 1024 set by the
    // case before it.
    draw_fps = draw_time = 0;
    draw_ping = 1;
    char *buf = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&buf, &len);
    r.p.status = cmdline_parse(&r.p.opts, (int)r.args.size(), r.argv.data(), err);
    // buf and len are only valid once the stream is flushed or closed, so the close comes before
    // the copy. The buffer then belongs to the caller and is freed by hand.
    std::fclose(err);
    r.p.err.assign(buf, len);
    std::free(buf);
}

// Lets a check compare a field that may be null. Comparing a std::string with a null pointer is
// undefined, while "(null)" just fails the comparison.
std::string str(const char *s) { return s ? s : "(null)"; }

} // namespace

// Each row must parse with CMDLINE_OK and then satisfy its own check. Between them the rows cover
// both value forms, limits at each end, missing values and the handling of "--".
TEST(Cmdline, OptionsSetTheirFields)
{
    struct Case {
        std::vector<std::string> args;
        // A function instead of an expected value, because rows look at different fields,
        // sometimes at two together, and some look at globals and ignore the record.
        std::function<bool(const CmdlineOptions &)> check;
    };
    // Out-of-range numbers are pulled to the nearest limit and are no error: a texture detail of 9
    // gives 4, and -3 gives 0. The lag is given in milliseconds and stored in seconds, so 250
    // becomes 0.25 and 2500 stops at 1. A frame lock of 1e-30 rises to 0.01, but -5 and nan give
    // 0. Depth keeps the low eight bits, so 280 becomes 24. An option that takes a value takes the
    // next argument even if it looks like an option, as "--track --editor" shows.
    const Case cases[] = {
        {{"--fugly"}, [](const CmdlineOptions &o) { return o.fugly == 1; }},
        {{"--nosound"}, [](const CmdlineOptions &o) { return o.nosound == 1; }},
        {{"--novertexarrays"}, [](const CmdlineOptions &o) { return o.no_vertex_arrays == 1; }},
        {{"--nolearn"}, [](const CmdlineOptions &o) { return o.learn_lines == 0; }},
        {{"--nommx"}, [](const CmdlineOptions &o) { return o.nommx == 1; }},
        {{"--debug"}, [](const CmdlineOptions &o) { return o.verbosity == 1; }},
        {{"--super-debug"}, [](const CmdlineOptions &o) { return o.verbosity == 2; }},
        {{"--practice"}, [](const CmdlineOptions &o) { return o.practice_mode == 1; }},
        {{"--warp"}, [](const CmdlineOptions &o) { return o.warp == 1; }},
        {{"--texture-detail", "9"},
         [](const CmdlineOptions &o) { return o.model_texture_skip == 4 && o.ground_texture_skip == 4; }},
        {{"--texture-detail=-3"},
         [](const CmdlineOptions &o) { return o.model_texture_skip == 0 && o.ground_texture_skip == 0; }},
        {{"--texture-detail=3", "--ground-texture-detail=1"},
         [](const CmdlineOptions &o) { return o.model_texture_skip == 3 && o.ground_texture_skip == 1; }},
        {{"--ground-texture-detail", " 2xyz"},
         [](const CmdlineOptions &o) { return o.ground_texture_skip == 2 && o.model_texture_skip == 1; }},
        {{"--roostfrequency=5000"}, [](const CmdlineOptions &o) { return o.roost_frequency == 1000; }},
        {{"--roostfrequency=99999999999999"}, [](const CmdlineOptions &o) { return o.roost_frequency == 1000; }},
        {{"--roostfrequency", "-1"}, [](const CmdlineOptions &o) { return o.roost_frequency == 0; }},
        {{"--erode", "0.25"}, [](const CmdlineOptions &o) { return o.erode_factor == 0.25f; }},
        {{"--erode=7"}, [](const CmdlineOptions &o) { return o.erode_factor == 1.0f; }},
        {{"--erode=nan"}, [](const CmdlineOptions &o) { return o.erode_factor == 0.0f; }},
        {{"--detail=-2.5"}, [](const CmdlineOptions &o) { return o.ground_lod_tolerance == -2.5f; }},
        {{"--max-detail-distance=12"}, [](const CmdlineOptions &o) { return o.max_detail_distance == 12.0f; }},
        {{"--lod-scale=0"}, [](const CmdlineOptions &o) { return o.lod_scale == 0.000001f; }},
        {{"--lod-scale=1e9"}, [](const CmdlineOptions &o) { return o.lod_scale == 1000000.0f; }},
        {{"--lod-bias=-40"}, [](const CmdlineOptions &o) { return o.lod_bias == -40.0f; }},
        {{"--lock-fps=30"}, [](const CmdlineOptions &o) { return o.lock_fps == 30.0f; }},
        {{"--lock-fps=-5"}, [](const CmdlineOptions &o) { return o.lock_fps == 0.0f; }},
        {{"--lock-fps=nan"}, [](const CmdlineOptions &o) { return o.lock_fps == 0.0f; }},
        {{"--lock-fps=1e-30"}, [](const CmdlineOptions &o) { return o.lock_fps == 0.01f; }},
        {{"--fake-lag", "2500"}, [](const CmdlineOptions &o) { return o.fake_lag == 1.0f; }},
        {{"--fake-lag", "-5"}, [](const CmdlineOptions &o) { return o.fake_lag == 0.0f; }},
        {{"--fake-lag", "250"}, [](const CmdlineOptions &o) { return std::fabs(o.fake_lag - 0.25f) < 1e-6f; }},
        {{"--fake-loss=150"}, [](const CmdlineOptions &o) { return o.fake_loss == 100; }},
        {{"--fake-loss=-1"}, [](const CmdlineOptions &o) { return o.fake_loss == 0; }},
        {{"--record-audio", "mix.raw"}, [](const CmdlineOptions &o) { return str(o.record_audio) == "mix.raw"; }},
        {{"--record-audio"}, [](const CmdlineOptions &o) { return o.record_audio == nullptr; }},
        {{"--record-video"}, [](const CmdlineOptions &o) { return o.record_video == 1; }},
        {{"--rotate-lineup=3"}, [](const CmdlineOptions &o) { return o.rotate_lineup == 3; }},
        {{"--rotate-lineup=abc"}, [](const CmdlineOptions &o) { return o.rotate_lineup == 0; }},
        {{"--rotate-lineup"}, [](const CmdlineOptions &o) { return o.rotate_lineup == 0; }},
        {{"--editor"}, [](const CmdlineOptions &o) { return o.editor_enabled == 1; }},
        {{"--hidden-pause"}, [](const CmdlineOptions &o) { return o.hidden_pause == 1; }},
        {{"--hidden-hud"}, [](const CmdlineOptions &o) { return o.hidden_hud == 1; }},
        {{"--width", "1024", "--height=768"}, [](const CmdlineOptions &) { return xres == 1024 && yres == 768; }},
        {{"--width", "wide"}, [](const CmdlineOptions &) { return xres == 640; }},
        {{"--depth=32"}, [](const CmdlineOptions &o) { return o.depth == 32; }},
        {{"--depth=280"}, [](const CmdlineOptions &o) { return o.depth == (280 & 0xff); }},
        {{"--depth"}, [](const CmdlineOptions &o) { return o.depth == 16; }},
        {{"--draw-fps=1", "--draw-time=2", "--draw-ping=0", "--draw-render-stats=3"},
         [](const CmdlineOptions &o) {
             // Three of these switches are globals and the fourth is in the record, so this check
             // has to read both places.
             return draw_fps == 1 && draw_time == 2 && draw_ping == 0 && o.draw_render_stats == 3;
         }},
        {{"--accurate-skip"}, [](const CmdlineOptions &o) { return o.accurate_skip == 1; }},
        {{"--track", "oval"}, [](const CmdlineOptions &o) { return str(o.track_dir) == "oval"; }},
        {{"--track=oval"}, [](const CmdlineOptions &o) { return str(o.track_dir) == "oval"; }},
        {{"--track"}, [](const CmdlineOptions &o) { return o.track_dir == nullptr; }},
        {{"--track", "--editor"},
         [](const CmdlineOptions &o) { return str(o.track_dir) == "--editor" && o.editor_enabled == 0; }},
        {{"--track", "-x"}, [](const CmdlineOptions &o) { return str(o.track_dir) == "-x"; }},
        {{"--connect", "quellix:host:19800"},
         [](const CmdlineOptions &o) { return str(o.net_server_address) == "host:19800"; }},
        {{"--connect=host:19800"}, [](const CmdlineOptions &o) { return str(o.net_server_address) == "host:19800"; }},
        {{"--connect=QUELLIX:host"}, [](const CmdlineOptions &o) { return str(o.net_server_address) == "QUELLIX:host"; }},
        {{"--password=secret"}, [](const CmdlineOptions &o) { return str(o.net_password) == "secret"; }},
        {{"--chase-center=1,2.5,-3"},
         [](const CmdlineOptions &o) {
             // Exact comparison works here because 1, 2.5 and -3 have exact float values.
             return o.chase_center[0] == 1.0f && o.chase_center[1] == 2.5f && o.chase_center[2] == -3.0f;
         }},
        {{"--glfinish"}, [](const CmdlineOptions &o) { return o.glfinish == 1; }},
        {{"--print-orientation"}, [](const CmdlineOptions &o) { return o.print_orientation == 1; }},
        {{"replay.qldemo"}, [](const CmdlineOptions &o) { return str(o.file_arg) == "replay.qldemo"; }},
        {{"--", "-odd.qldemo"}, [](const CmdlineOptions &o) { return str(o.file_arg) == "-odd.qldemo"; }},
        {{"--", "--fugly"}, [](const CmdlineOptions &o) { return str(o.file_arg) == "--fugly" && o.fugly == 0; }},
        {{"--"}, [](const CmdlineOptions &o) { return o.file_arg == nullptr; }},
        {{"--fugly", "--"}, [](const CmdlineOptions &o) { return o.fugly == 1 && o.file_arg == nullptr; }},
        {{}, [](const CmdlineOptions &o) { return o.file_arg == nullptr && o.learn_lines == 1 && o.depth == 16; }},
    };
    for (const Case &c : cases) {
        // A new ArgRun for each row, since run() would append to the argv left by the row before.
        ArgRun r;
        run(r, c.args);
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        // The joined arguments name the failing row, and the parser's own message says why it was
        // refused.
        EXPECT_EQ(r.p.status, CMDLINE_OK) << joined << r.p.err;
        EXPECT_TRUE(c.check(r.p.opts)) << joined;
    }
}

// Each row must fail with exactly one message. A switch given "=value" is a bad option, not a bad
// argument, and a longer name such as "--tracks" does not match "--track".
TEST(Cmdline, ErrorsGiveTheirMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // A missing value is an error for the numeric options here, while "--track", "--depth" and
    // "--rotate-lineup" accept it in the table above. In "--texture-detail --" the "--" is taken
    // as the value, so it does not end the options and the number fails to parse. The last row
    // puts valid switches on both sides of the bad one, which must not hide the error.
    const Case cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--fugly=1"}, "bad option '--fugly=1'\n"},
        {{"--nosound=yes"}, "bad option '--nosound=yes'\n"},
        {{"--tracks=oval"}, "bad option '--tracks=oval'\n"},
        {{"a.qldemo", "b.qldemo"}, "Too many files!\n"},
        {{"--", "a", "b"}, "Too many files!\n"},
        {{"--texture-detail", "fine"}, "Bad arg for --texture-detail\n"},
        {{"--texture-detail"}, "Bad arg for --texture-detail\n"},
        {{"--texture-detail", "--"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail="}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency=x"}, "Bad arg for --roostfrequency\n"},
        {{"--erode=x"}, "Bad arg for --erode\n"},
        {{"--detail"}, "Bad arg for --detail\n"},
        {{"--max-detail-distance=far"}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-scale=big"}, "Bad arg for --lod-scale\n"},
        {{"--lod-bias="}, "Bad arg for --lod-bias\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--fake-lag=slow"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss=some"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center=1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center"}, "Bad arg for --chase-center\n"},
        {{"--fugly", "--erode=x", "--nosound"}, "Bad arg for --erode\n"},
    };
    for (const Case &c : cases) {
        ArgRun r;
        run(r, c.args);
        EXPECT_EQ(r.p.status, CMDLINE_ERROR) << c.message;
        // Compares the whole text with its newline, so a second message after the expected one
        // would fail too.
        EXPECT_EQ(r.p.err, c.message);
    }
}

// "--bogus" would be an error if it were reached. The special status with an empty message shows
// that parsing stops at "--open-home", while the options before it stay applied.
TEST(Cmdline, OpenHomeEndsAtOnce)
{
    ArgRun r;
    run(r, {"--fugly", "--open-home", "--bogus"});
    EXPECT_EQ(r.p.status, CMDLINE_OPEN_HOME);
    EXPECT_EQ(r.p.err, "");
    EXPECT_EQ(r.p.opts.fugly, 1);
}

// Text on the error stream does not by itself mean failure: the status stays CMDLINE_OK, and
// "--nosound" after the old option still takes effect.
TEST(Cmdline, BikesWarnsAndGoesOn)
{
    ArgRun r;
    run(r, {"--bikes", "3", "--nosound"});
    EXPECT_EQ(r.p.status, CMDLINE_OK);
    EXPECT_EQ(r.p.err, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(r.p.opts.nosound, 1);
}

// Drives the cursor directly, without the parser's option loop, to check how many arguments each
// form uses up.
TEST(Cmdline, MatcherConsumesByForm)
{
    // Writable arrays, because argv holds char pointers that are not const and string literals
    // cannot be used for them.
    char a0[] = "quellix", a1[] = "--track", a2[] = "-v", a3[] = "--track=x", a4[] = "--trackx";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    CmdlineCursor c;
    // The count of 5 includes the program name, which the cursor skips, so four arguments are left
    // to take.
    cmdline_cursor_init(&c, 5, argv);
    const char *v = nullptr;
    // The separate form uses the name and the next argument, even one that starts with a dash:
    // four remaining become two.
    ASSERT_EQ(cmdline_take_option(&c, "--track", &v), 1);
    EXPECT_STREQ(v, "-v");
    EXPECT_EQ(c.remaining, 2);
    // The "=" form carries its value in the same argument, so only one is used and the count drops
    // from 2 to 1.
    ASSERT_EQ(cmdline_take_option(&c, "--track", &v), 1);
    EXPECT_STREQ(v, "x");
    // "--trackx" begins with the name but continues with neither an end nor "=", so it is no
    // match. A refused take must leave the cursor where it is, with one argument remaining,
    // whether or not the caller asks for a value.
    EXPECT_EQ(cmdline_take_option(&c, "--track", &v), 0);
    EXPECT_EQ(cmdline_take_option(&c, "--track", nullptr), 0);
    EXPECT_EQ(c.remaining, 1);

    CmdlineCursor none;
    // With a count of 0 there is no program name to skip, and remaining must be 0, not -1. The
    // array still holds strings, so it is the count that must stop the matcher here.
    cmdline_cursor_init(&none, 0, argv);
    EXPECT_EQ(none.remaining, 0);
    EXPECT_EQ(cmdline_take_option(&none, "--track", &v), 0);
}

// Checks the step from menu values to renderer settings, first with the defaults and then with
// values at or beyond the ends of their ranges.
TEST(Cmdline, DerivedRenderSettings)
{
    // The option records' defaults give the stated values.
    RenderDetailValues d{50, 9, 2, 50, 9, 250};
    RenderDetailSettings s;
    render_detail_derive(&d, &s);
    // Computed floats are compared with a small tolerance, the integer settings exactly.
    EXPECT_FLOAT_EQ(s.ground_lod_tolerance, 0.0025f);
    EXPECT_EQ(s.ground_texture_skip, 1);
    EXPECT_EQ(s.ground_texture_size, 128);
    EXPECT_FLOAT_EQ(s.lod_scale, 1.0f);
    EXPECT_FLOAT_EQ(s.lod_bias, 0.0f);
    EXPECT_EQ(s.model_texture_skip, 1);
    EXPECT_EQ(s.roost_frequency, 250);

    // A texture detail of 9 gave a skip of 1, and here 0 gives 10. The detail of 20 would go below
    // zero by the same rule and stops at 0. The roost value 12.9 becomes 12: the fraction is
    // dropped, where rounding would give 13.
    RenderDetailValues low{10, 0, 0, 0, 20, 12.9};
    render_detail_derive(&low, &s);
    EXPECT_EQ(s.ground_texture_skip, 10);
    EXPECT_EQ(s.ground_texture_size, 32);
    EXPECT_FLOAT_EQ(s.lod_scale, 8.0f); // 2 cubed
    EXPECT_FLOAT_EQ(s.lod_bias, 50.0f);
    EXPECT_EQ(s.model_texture_skip, 0);
    EXPECT_EQ(s.roost_frequency, 12);
}
