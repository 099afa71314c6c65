// Scripted rides on the ride tool's terrains: idle and free revs, static sag,
// acceleration, auto-shift and top speed, braking, mirror-image steering in both
// steering modes, the smaller bikes, a wall crash and its recovery, finite and
// bit-identical runs; the script parser's errors and the ride program itself.
#include "tools/ride/ride.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Drives the ride tool's world from text scripts and judges the samples that come out. The
// fixture's ride() opens a terrain, adds the riders, parses the script against their number, then
// applies the script and steps the physics once per tick, 128 ticks to the second, into a Ride.
// The tests look in those samples for end values, peaks and first ticks, and one compares the raw
// body traces of two runs. SetUp replaces process-wide settings that TearDown puts back or clears,
// so rides belong inside the fixture. The parser and program tests need no fixture: they call the
// parser directly or start the built tool through a shell.
const char *TX250 = "tx250(2009)";

struct Ride {
    // Entry t is taken after step t + 1, so entry 0 already shows the effect of the first step.
    std::vector<std::vector<RideSample>> samples;  // [rider][tick]
    bool finite = true;
    int first_nonfinite_tick = -1;
    // Filled only with keep_trace, in the order tick, rider, body, then three position and three
    // velocity numbers; two traces can be compared only when both runs used the same bikes and
    // length.
    std::vector<double> trace;  // every body's position and velocity, every tick
};

struct RideSetup {
    RideTerrainKind terrain = RIDE_FLAT;
    // Handed to the terrain as it is. The wall test passes 15 and expects the wall 15 short of the
    // start at z = 512.
    float param = 0;
    std::vector<const char *> bikes = {TX250};
    // Rider i starts at the terrain's start x plus i times this, so 20 puts three riders at +0,
    // +20 and +40.
    float spacing = 10;
    bool keep_trace = false;
};

class Rides : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The game's data for the bikes' collision shapes; a home of the test's own.
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        // The last argument makes setenv replace a value inherited from the shell, so a run does
        // not depend on who starts it.
        setenv("XDG_DATA_HOME", test_temp_dir("ride").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        // The loader is a global. It is saved before being emptied, and TearDown restores it so
        // that later tests in the same process find it as it was.
        saved_loader = bike_model_loader;
        bike_model_loader = BikeModelLoader{};
    }
    void TearDown() override
    {
        bike_model_loader = saved_loader;
        // The textures are freed while the recording backend is still set; unsetting it first
        // would leave them to be freed without the backend they were made under.
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        shape_free_all();
        fs_reset_for_test();
    }
    BikeModelLoader saved_loader;

    // Failures are reported with EXPECT because gtest's ASSERT macros return without a value and
    // can't be used in a function that returns a Ride.
    Ride ride(const std::string &script, float seconds, const RideSetup &setup = RideSetup())
    {
        Ride out;
        RideWorld w;
        RideTerrainSpec layout = {setup.terrain, setup.param, nullptr};
        char err[256] = "";
        EXPECT_EQ(ride_open(&w, &layout, err, sizeof err), 1) << err;
        for (size_t i = 0; i < setup.bikes.size(); i++) {
            float d = setup.spacing * (float)i;
            EXPECT_NE(ride_add_rider(&w, setup.bikes[i], w.start[0] + d, w.start[2], 0), nullptr);
        }
        RideScript s;
        // Parsed after the riders are added, because their number decides which rider numbers a
        // script may name: with one rider only 0 is valid.
        EXPECT_EQ(ride_script_parse(&s, script.c_str(), err, sizeof err, (int)w.riders.size()), 1) << err;
        out.samples.resize(w.riders.size());
        // Rounded, not cut, so a product just below a whole number does not lose a tick; 4 s gives
        // 512 ticks and 15 s gives 1920.
        int ticks = (int)std::lround(seconds * 128);
        for (int t = 0; t < ticks; t++) {
            // Applied before the step, so controls set at time 0 are in place when the first step
            // runs.
            ride_script_apply(&s, &w);
            ride_step(&w);
            for (size_t i = 0; i < w.riders.size(); i++) {
                Rider *r = w.riders[i];
                // Only the first bad tick is kept. The run still goes on to the end, so the sample
                // lists keep their full length.
                if (!ride_rider_finite(r) && out.finite) {
                    out.finite = false;
                    out.first_nonfinite_tick = race_tick;
                }
                RideSample sample;
                ride_sample(r, &sample);
                out.samples[i].push_back(sample);
                if (setup.keep_trace)
                    for (dBodyID b : r->body) {
                        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b);
                        out.trace.insert(out.trace.end(), {p[0], p[1], p[2], v[0], v[1], v[2]});
                    }
            }
        }
        ride_close(&w);
        return out;
    }
};

// The first tick (from 0) at which rider 0 reaches mph; -1 when it never does.
int tick_reaching(const Ride &r, float mph)
{
    // The result is a count of steps, not an index into samples: a hit in entry 0 gives 1, and an
    // index needs 1 taken off.
    for (size_t t = 0; t < r.samples[0].size(); t++)
        if (r.samples[0][t].speed_mph >= mph)
            return (int)t + 1;
    return -1;
}

float top_speed(const Ride &r, int rider = 0)
{
    // Starting from 0 means a rider who only rolls backwards has a top speed of 0. A NaN never
    // compares greater, so it can't become the top; finite has to be checked separately.
    float top = 0;
    for (const RideSample &s : r.samples[rider])
        top = s.speed_mph > top ? s.speed_mph : top;
    return top;
}

TEST_F(Rides, IdleFreeRevAndStaticSag)
{
    Ride idle = ride("0 throttle 0\n", 4);
    ASSERT_TRUE(idle.finite);
    const RideSample &rest = idle.samples[0].back();
    EXPECT_GE(rest.rpm, 1000);
    EXPECT_LE(rest.rpm, 2000);
    // Speed is signed, so the absolute value also catches a bike creeping backwards.
    EXPECT_LT(std::fabs(rest.speed_mph), 0.2f);
    // Static sag under the bike and rider.
    EXPECT_GE(rest.fork, 0.10f);
    // The pair of bounds matters: the lower one fails for a fork that carries no weight, the upper
    // one for a fork that sinks too far. The shock is held the same way.
    EXPECT_LE(rest.fork, 0.35f);
    EXPECT_GE(rest.shock, 0.20f);
    EXPECT_LE(rest.shock, 0.50f);
    EXPECT_GT(rest.front_depth, 0);
    EXPECT_GT(rest.rear_depth, 0);

    // Clutch 0 cuts the drive, so full throttle takes the engine to its rev ceiling while the bike
    // stays where it is.
    Ride rev = ride("0 clutch 0\n0 throttle 1\n", 3);
    ASSERT_TRUE(rev.finite);
    EXPECT_GE(rev.samples[0].back().rpm, 13500);
    EXPECT_LE(rev.samples[0].back().rpm, 14000);
    EXPECT_LT(std::fabs(rev.samples[0].back().speed_mph), 0.5f);  // the clutch is in
}

TEST_F(Rides, AccelerationAutoShiftAndTopSpeed)
{
    Ride r = ride("0 auto_shift 1\n0 throttle 1\n", 15);
    ASSERT_TRUE(r.finite);
    int t30 = tick_reaching(r, 30);
    ASSERT_GT(t30, 0);
    // From one to four seconds, since t30 counts steps: 128 to 512.
    EXPECT_GE(t30, 128);
    EXPECT_LE(t30, 4 * 128);
    const RideSample &end = r.samples[0].back();
    // The script never names a gear, so fifth can only come from the automatic shifting.
    EXPECT_EQ(end.gear, 5);
    EXPECT_GE(end.speed_mph, 60);
    EXPECT_LE(end.speed_mph, 85);
    EXPECT_EQ(end.crash_timer, 0);
    // Nothing steers in this script, so lean or heading away from zero would mean a sideways bias
    // in the bike or the solver.
    EXPECT_NEAR(end.lean, 0, 0.05);
    EXPECT_NEAR(end.heading, 0, 0.05);
}

TEST_F(Rides, BothBrakesFromFortyStopWithoutACrash)
{
    Ride r = ride("0 gear 3\n0 launch 40\n0 throttle 0\n0 brakes 1\n", 4);
    ASSERT_TRUE(r.finite);
    int stopped = -1;
    for (size_t t = 0; t < r.samples[0].size(); t++) {
        // Checked on every tick, because a crash followed by a recovery would no longer show in
        // the last sample.
        EXPECT_EQ(r.samples[0][t].crash_timer, 0) << "tick " << t;
        if (stopped < 0 && std::fabs(r.samples[0][t].speed_mph) < 0.5f)
            stopped = (int)t;
    }
    ASSERT_GE(stopped, 0) << "still at " << r.samples[0].back().speed_mph << " mph";
    EXPECT_LT(stopped, 4 * 128);
    EXPECT_NEAR(r.samples[0].back().heading, 0, 0.05);
}

// Steering +0.5 and -0.5 for 3 s at 25 mph: the same turn, mirrored.
TEST_F(Rides, SteeringTurnsMirrorImage)
{
    struct Mode {
        const char *name;
        const char *setup;
    } modes[] = {
        {"direct steering", "0 direct_steering 1\n"},
        // The game's default stability: lean-following steering.
        {"lean-following steering",
         "0 direct_steering 0\n0 roll_damping 80\n0 roll_limit_angle 35\n0 roll_limit_factor 32\n"
         "0 slow_damping_speed 40\n0 slow_damping_factor 2\n"},
    };
    // Both modes' paths seen from above, for a person to look at: 1 px = 1/2 ft,
    // the start in the middle of the bottom edge, left turns red, right turns blue.
    const int side = 256;
    std::vector<uint8_t> picture((size_t)side * side * 3, 255);
    auto plot = [&](const Ride &ride, int shade, bool left) {
        for (const RideSample &x : ride.samples[0]) {
            // Two pixels per foot from the middle column: x = 522 lies 10 ft from the start and
            // gives 128 + 20 = 148.
            int px = side / 2 + (int)std::lround((x.pos[0] - 512) * 2);
            // The writer takes the first row as the bottom one.
            int pz = (int)std::lround((ride.samples[0][0].pos[2] - x.pos[2]) * 2);
            // Points off the picture are dropped. This check is what keeps the pointer below
            // inside the buffer, however far a ride goes.
            if (px < 0 || px >= side || pz < 0 || pz >= side)
                continue;
            uint8_t *p = &picture[((size_t)pz * side + px) * 3];
            // The side's own colour stays at 255 and the other two channels take the shade, so
            // shade 0 is pure and 128 is pale.
            p[0] = left ? 255 : (uint8_t)shade;
            p[1] = (uint8_t)shade;
            p[2] = left ? (uint8_t)shade : 255;
        }
    };
    // Doubles as the shade, 0 and then 128. A third mode would give 256, which wraps to 0 in a
    // uint8_t and looks like the first.
    int mode_index = 0;
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        std::string base = std::string(m.setup) + "0 gear 2\n0 launch 25\n0 throttle 0.3\n";
        Ride left = ride(base + "0 steer -0.5\n", 3);
        Ride right = ride(base + "0 steer 0.5\n", 3);
        ASSERT_TRUE(left.finite && right.finite);
        float hl = left.samples[0].back().heading, hr = right.samples[0].back().heading;
        // Without a minimum turn the mirror checks would pass for two bikes that both go straight
        // on, since 0 mirrors 0.
        EXPECT_GT(std::fabs(hl), 0.3f);  // a real turn
        // A tenth of the turn is allowed: with hl = 0.5, hr has to lie between -0.55 and -0.45.
        EXPECT_NEAR(hl, -hr, 0.1f * std::fabs(hl));
        float xl = left.samples[0].back().pos[0] - 512, xr = right.samples[0].back().pos[0] - 512;
        // The extra half foot keeps the tolerance usable when the sideways distance is small; at
        // 10 ft it comes to 1.5 ft.
        EXPECT_NEAR(xl, -xr, 0.1f * std::fabs(xl) + 0.5f);
        plot(left, mode_index * 128, true);
        plot(right, mode_index * 128, false);
        mode_index++;
    }
    EXPECT_EQ(img_write_png_rgb((test_build_dir() + "/ride_turns.png").c_str(), picture.data(), side, side), 1);
}

TEST_F(Rides, SmallerBikesRideWithTheirOwnGearing)
{
    RideSetup s;
    // The order fixes the rider numbers used below: 0, 1 and 2 for the 125, the 50 and the 250.
    s.bikes = {"tx125", "m50t", TX250};
    s.spacing = 20;
    // These lines name no rider, and the gear check below relies on their reaching all three.
    Ride r = ride("0 auto_shift 1\n0 throttle 1\n", 15, s);
    ASSERT_TRUE(r.finite) << "tick " << r.first_nonfinite_tick;
    float top125 = top_speed(r, 0), top50 = top_speed(r, 1), top250 = top_speed(r, 2);
    EXPECT_GT(top50, 30);
    EXPECT_LT(top50, top125);
    EXPECT_GT(top125, 50);
    EXPECT_LT(top125, 85);
    EXPECT_LE(top250, 85);
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(r.samples[i].back().gear, 4) << "rider " << i;
        EXPECT_EQ(r.samples[i].back().crash_timer, 0) << "rider " << i;
    }
    // Their own engines: the 50 turns its lower-revving curve, each below 14500 rpm.
    for (int i = 0; i < 3; i++)
        for (const RideSample &x : r.samples[i])
            ASSERT_LT(x.rpm, 14500) << "rider " << i;
}

// Into a wall at 25 mph (36.7 ft/s): the rider is thrown, lies still, and is put back
// on the seat with the rider joint attached.
TEST_F(Rides, WallCrashEndsReSeated)
{
    RideSetup s;
    s.terrain = RIDE_WALL;
    s.param = 15;
    // 14 s is 1792 steps, which leaves room for the approach, the fall and the countdown of 512
    // steps.
    Ride r = ride("0 gear 2\n0 launch 25\n", 14, s);
    ASSERT_TRUE(r.finite);
    int crashed = -1, reseated = -1;
    for (size_t t = 0; t < r.samples[0].size(); t++) {
        const RideSample &x = r.samples[0][t];
        // 512 is the countdown's full value, so the first sample showing it marks the crash.
        if (crashed < 0 && x.crash_timer == 512)
            crashed = (int)t;
        if (crashed >= 0 && reseated < 0 && x.crash_timer == 0)
            reseated = (int)t;
        // Tested after reseated is set, so the sample in which the timer reaches 0 is already
        // exempt and the rider may be seated in it.
        if (crashed >= 0 && reseated < 0) {
            EXPECT_EQ(x.seated, 0) << "tick " << t;
        }
    }
    ASSERT_GE(crashed, 0);
    ASSERT_GT(reseated, crashed);
    // At least the 512 steps of the countdown.
    EXPECT_GE(reseated - crashed, 512);
    EXPECT_EQ(r.samples[0].back().seated, 1);
    EXPECT_EQ(r.samples[0].back().crash_timer, 0);
    // The bike stopped at the wall and did not pass it.
    EXPECT_GT(r.samples[0].back().pos[2], 512 - 15 - 1);
}

// Three riders with throttle, steering, braking and a crash into each other:
// every position finite on every tick, and two runs identical to the bit.
TEST_F(Rides, FiniteAndBitIdenticalRuns)
{
    RideSetup s;
    s.bikes = {TX250, "vx125", "m50v"};
    // Four apart, much closer than the default ten, and steered towards each other so that the
    // riders meet.
    s.spacing = 4;
    s.keep_trace = true;
    const char *script =
        "0 auto_shift 1\n0 throttle 1\n0.5 0 steer 0.4\n0.5 2 steer -0.4\n1.5 * steer 0\n"
        "2 1 brakes 1\n2.5 * throttle 0.5\n3 0 lean -0.5\n3 2 sit 1\n3.5 * back_up 1\n";
    Ride a = ride(script, 5, s);
    Ride b = ride(script, 5, s);
    ASSERT_TRUE(a.finite) << "tick " << a.first_nonfinite_tick;
    // The sizes must agree before the memcmp below, which reads a.trace.size() doubles from both
    // buffers.
    ASSERT_EQ(a.trace.size(), b.trace.size());
    // 5 s of 128 ticks, 3 riders, 7 bodies and 6 numbers: 80640 values.
    ASSERT_EQ(a.trace.size(), (size_t)640 * 3 * 7 * 6);
    // Comparing bytes is stricter than comparing numbers: 0.0 and -0.0 count as different here.
    EXPECT_EQ(std::memcmp(a.trace.data(), b.trace.data(), a.trace.size() * sizeof(double)), 0);
    for (double v : a.trace)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(RideScript, ParsesEventsAndRejectsBadLines)
{
    RideScript s;
    char err[256];
    ASSERT_EQ(ride_script_parse(&s,
                                "# a comment\n\n2 throttle 1   # trailing\n0.5 1 steer -0.25\n0 * gear 2\n"
                                "1e-2 launch 10\n",
                                err, sizeof err, 2),
              1)
        << err;
    ASSERT_EQ(s.events.size(), 4u);
    // In time order, with their ticks and riders.
    EXPECT_EQ(s.events[0].tick, 0);
    // -1 is how the parser stores '*', meaning all riders.
    EXPECT_EQ(s.events[0].rider, -1);
    EXPECT_EQ(s.events[1].tick, 1);  // 0.01 s rounds to tick 1
    EXPECT_EQ(s.events[2].tick, 64);
    EXPECT_EQ(s.events[2].rider, 1);
    EXPECT_FLOAT_EQ(s.events[2].value, -0.25f);
    EXPECT_EQ(s.events[3].tick, 256);
    // Comment and blank lines count, so the first event in the text, which sorts last, keeps line
    // number 3.
    EXPECT_EQ(s.events[3].line, 3);
    EXPECT_EQ(s.last_tick, 256);

    struct Bad {
        const char *text;
        const char *message;
    } bad[] = {
        {"0 throttle 1\n1 thottle 1\n", "line 2: unknown control 'thottle'"},
        {"x throttle 1\n", "line 1: bad time 'x'"},
        {"-1 throttle 1\n", "line 1: bad time '-1'"},
        {"nan throttle 1\n", "line 1: bad time 'nan'"},
        {"1e300 throttle 1\n", "line 1: bad time '1e300'"},
        {"0 throttle 2\n", "line 1: bad value '2'"},
        {"0 throttle 0.5x\n", "line 1: bad value '0.5x'"},
        {"0 shift 0.5\n", "line 1: bad value '0.5'"},
        {"0 2 throttle 1\n", "line 1: no rider '2'"},
        {"0 -1 throttle 1\n", "line 1: no rider '-1'"},
        {"\n\n0 throttle\n", "line 3: expected '<seconds> [<rider>] <control> <value>'"},
        {"0 0 throttle 1 1\n", "line 1: expected '<seconds> [<rider>] <control> <value>'"},
    };
    for (const Bad &b : bad) {
        // Cleared so that a message left by the previous case can't satisfy the comparison.
        err[0] = 0;
        EXPECT_EQ(ride_script_parse(&s, b.text, err, sizeof err, 2), 0) << b.text;
        EXPECT_STREQ(err, b.message) << b.text;
    }
}

std::string ride_program(void) { return test_build_dir() + "/tools/ride/ride"; }

// Returns the exit code, or -1 when the command could not start or was ended by a signal. Only
// standard output is collected, which is why the callers add 2>&1.
int run(const std::string &command, std::string *out)
{
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RideProgram, PrintsACsvRowPerTickAndRefusesABadScript)
{
    std::string dir = test_temp_dir("ride-program");
    ASSERT_TRUE(test_write_file(dir + "/good", "0 throttle 1\n"));
    ASSERT_TRUE(test_write_file(dir + "/bad", "0 throttle 1\n\n0.5 steer left\n"));
    std::string out;
    std::string env = "QL_HOME='" + test_data_dir() + "' XDG_DATA_HOME='" + dir + "/home' ";
    ASSERT_EQ(run(env + ride_program() + " --riders 2 --time 0.5 --every 8 " + dir + "/good 2>&1", &out), 0) << out;
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the header.
    EXPECT_EQ(out.rfind(ride_csv_header(), 0), 0u) << out;
    int rows = 0;
    for (char c : out)
        rows += c == '\n';
    EXPECT_EQ(rows, 1 + 2 * 8);  // header, then 64 ticks / 8 for each of two riders
    // Rows begin with tick and rider; this is the second rider's last row, which shows that
    // printed ticks run up to 64 and not 63.
    EXPECT_NE(out.find("\n64,1,"), std::string::npos);

    // The exact code 1 matters: run() gives -1 for a program that died, so a crash does not pass
    // as a refusal.
    EXPECT_EQ(run(env + ride_program() + " " + dir + "/bad 2>&1", &out), 1);
    EXPECT_NE(out.find("line 3: bad value 'left'"), std::string::npos) << out;
    EXPECT_EQ(run(env + ride_program() + " --terrain moon " + dir + "/good 2>&1", &out), 1);
    EXPECT_NE(out.find("bad terrain 'moon'"), std::string::npos) << out;
    EXPECT_EQ(run(env + ride_program() + " " + dir + "/missing 2>&1", &out), 1);
    EXPECT_NE(out.find("can't open"), std::string::npos) << out;
}

}  // namespace
