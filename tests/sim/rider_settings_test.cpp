// The rider's settings and controls: clamp tables (NaN, infinities, out of range),
// the crashed-rider rules, option bits, gears, suspension and gearing, defaults, the
// player's setup, the personality and the finish test.
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "sim/rider_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// A rider record with its bike copied in and no bodies: enough for every setter that
// does not touch the physics.
struct BareRider {
    Rider r;
    explicit BareRider(const char *bike = "tx250(2009)")
    {
        memset(&r, 0, sizeof r);
        r.info = *bikeinfo_find(bike);
        rider_init_settings(&r);
    }
};

struct ClampCase {
    const char *name;
    void (*set)(Rider *, float);
    float Rider::*field;
    float lo, hi;
};

const ClampCase clamp_cases[] = {
    {"throttle", rider_set_throttle, &Rider::throttle, 0, 1},
    {"clutch", rider_set_clutch, &Rider::clutch, 0, 1},
    {"front_brake", rider_set_front_brake, &Rider::front_brake, 0, 1},
    {"rear_brake", rider_set_rear_brake, &Rider::rear_brake, 0, 1},
    {"steer", rider_set_steer, &Rider::steer, -1, 1},
    {"sit", rider_set_sit, &Rider::sit, 0, 1},
    {"back_up", rider_set_back_up, &Rider::back_up, 0, 1},
    {"lean", rider_set_lean, &Rider::lean, -1, 1},
    {"leveling", rider_set_leveling, &Rider::leveling, 0, 200},
    {"roll_damping", rider_set_roll_damping, &Rider::roll_damping, 0, 200},
    {"roll_limit_angle", rider_set_roll_limit_angle, &Rider::roll_limit_angle, 0, (float)M_PI},
    {"roll_limit_factor", rider_set_roll_limit_factor, &Rider::roll_limit_factor, 0, 64},
    {"steer_damping", rider_set_steer_damping, &Rider::steer_damping, 0, 100},
    {"steer_strength", rider_set_steer_strength, &Rider::steer_strength, 0, 200},
    {"max_steer_force", rider_set_max_steer_force, &Rider::max_steer_force, 0, 1000},
    {"direct_steering", rider_set_direct_steering, &Rider::direct_steering, 0, 1},
    {"slow_damping_speed", rider_set_slow_damping_speed, &Rider::slow_damping_speed, 0, 100},
    {"slow_damping_factor", rider_set_slow_damping_factor, &Rider::slow_damping_factor, 1, 10},
    {"land_damping_falloff", rider_set_land_damping_falloff, &Rider::land_damping_falloff, 0, 1},
    {"land_damping_factor", rider_set_land_damping_factor, &Rider::land_damping_factor, 1, 3},
    {"auto_clutch_rpm", rider_set_auto_clutch_rpm, &Rider::auto_clutch_rpm, 0, 5000},
    {"front_brake_torque", rider_set_front_brake_torque, &Rider::front_brake_torque, 0, 500},
    {"rear_brake_torque", rider_set_rear_brake_torque, &Rider::rear_brake_torque, 0, 500},
    {"max_dab_speed", rider_set_max_dab_speed, &Rider::max_dab_speed, 16, 30},
};

TEST(RiderSettings, EverySetterClampsNaNSafely)
{
    for (const ClampCase &c : clamp_cases) {
        SCOPED_TRACE(c.name);
        BareRider b;
        float mid = (c.lo + c.hi) / 2;
        const struct {
            float in, out;
        } values[] = {
            {NaN, c.lo},           {-NaN, c.lo},          {-Inf, c.lo},    {Inf, c.hi},     {c.lo - 1, c.lo},
            {c.hi + 1e6f, c.hi},   {c.lo, c.lo},          {c.hi, c.hi},    {mid, mid},      {-1e30f, c.lo},
        };
        for (const auto &v : values) {
            c.set(&b.r, v.in);
            EXPECT_EQ(b.r.*c.field, v.out) << "in " << v.in;
        }
    }
}

TEST(RiderSettings, MaxDabSpeedRange)
{
    BareRider b;
    rider_set_max_dab_speed(&b.r, 10);
    EXPECT_EQ(b.r.max_dab_speed, 16);
    rider_set_max_dab_speed(&b.r, 40);
    EXPECT_EQ(b.r.max_dab_speed, 30);
}

TEST(RiderSettings, CrashedRiderKeepsOnlyBrakesClutchAndSteering)
{
    BareRider b;
    b.r.crash_timer = 512;
    rider_set_throttle(&b.r, 1);
    rider_set_sit(&b.r, 1);
    rider_set_back_up(&b.r, 1);
    rider_set_lean(&b.r, -1);
    rider_set_front_brake(&b.r, 0.5f);
    rider_set_rear_brake(&b.r, 0.25f);
    rider_set_clutch(&b.r, 0.75f);
    rider_set_steer(&b.r, -0.5f);
    EXPECT_EQ(rider_get_throttle(&b.r), 0);
    EXPECT_EQ(b.r.sit, 0);
    EXPECT_EQ(b.r.back_up, 0);
    EXPECT_EQ(b.r.lean, 0);
    EXPECT_EQ(b.r.front_brake, 0.5f);
    EXPECT_EQ(b.r.rear_brake, 0.25f);
    EXPECT_EQ(rider_get_clutch(&b.r), 0.75f);
    EXPECT_EQ(b.r.steer, -0.5f);
    // Riding again: the values take.
    b.r.crash_timer = 0;
    rider_set_throttle(&b.r, 1);
    rider_set_lean(&b.r, -1);
    EXPECT_EQ(b.r.throttle, 1);
    EXPECT_EQ(b.r.lean, -1);
}

struct BitCase {
    const char *name;
    void (*set)(Rider *, int);
    int (*get)(const Rider *);
    uint8_t mask;
};

TEST(RiderSettings, OptionBitsTouchOnlyTheirOwnBit)
{
    const BitCase cases[] = {
        {"air_steer", rider_set_air_steer, rider_opt_air_steer, RIDER_OPT_AIR_STEER},
        {"front_abs", rider_set_front_abs, rider_opt_front_abs, RIDER_OPT_FRONT_ABS},
        {"rear_abs", rider_set_rear_abs, rider_opt_rear_abs, RIDER_OPT_REAR_ABS},
        {"auto_shift", rider_set_auto_shift, rider_opt_auto_shift, RIDER_OPT_AUTO_SHIFT},
        {"dab_stopped", rider_set_dab_stopped, rider_opt_dab_stopped, RIDER_OPT_DAB_STOPPED},
        {"arcade", rider_set_arcade, rider_opt_arcade, RIDER_OPT_ARCADE},
    };
    for (const BitCase &c : cases) {
        SCOPED_TRACE(c.name);
        BareRider b;
        for (uint8_t start : {(uint8_t)0x00, (uint8_t)0xff, (uint8_t)0x5a}) {
            // Only bit 0 of the argument counts: 2 is off, 3 and -1 are on.
            const struct {
                int arg, on;
            } args[] = {{1, 1}, {0, 0}, {2, 0}, {3, 1}, {-1, 1}};
            for (const auto &a : args) {
                b.r.options = start;
                c.set(&b.r, a.arg);
                EXPECT_EQ(c.get(&b.r), a.on) << "arg " << a.arg;
                EXPECT_EQ(b.r.options & ~c.mask, start & ~c.mask) << "arg " << a.arg;
            }
        }
    }
    BareRider b;
    EXPECT_EQ(b.r.options, 0x0d);
    EXPECT_EQ(rider_opt_stop_wheelies(&b.r), 2);  // "Front Only"
    for (int mode = 0; mode < 8; mode++) {
        b.r.options = 0xf9;
        rider_set_stop_wheelies(&b.r, mode);
        EXPECT_EQ(rider_opt_stop_wheelies(&b.r), mode & 3);
        EXPECT_EQ(b.r.options & ~RIDER_OPT_STOP_WHEELIES, 0xf9);
    }
}

TEST(RiderSettings, ShiftOncePerPressAndPastMissingGears)
{
    const struct {
        const char *bike;
        int start;
        std::vector<int> presses;
        int gear;
    } cases[] = {
        {"tx125", 0, {1, 1}, 1},            // held: one shift
        {"tx125", 0, {1, 0, 1}, 2},         // released between: two
        {"tx125", 0, {1, -1}, 0},           // up and back down
        {"tx125", 0, {-1}, 0},              // below first
        {"tx125", 3, {1, 0, 1, 0, 1}, 4},   // five gears: the sixth does not exist
        {"vx125", 3, {1, 0, 1, 0, 1}, 5},   // six gears
        {"tx125", 2, {2, -2, 7}, 2},        // out of range: ignored
        {"tx125", 2, {0, 0, -1, -1}, 1},
    };
    for (const auto &c : cases) {
        BareRider b(c.bike);
        b.r.gear = c.start;
        for (int p : c.presses)
            rider_shift(&b.r, p);
        EXPECT_EQ(rider_get_gear(&b.r), c.gear) << c.bike << " from " << c.start;
    }
    BareRider b("tx125");
    b.r.crash_timer = 10;
    rider_shift(&b.r, 1);
    EXPECT_EQ(b.r.gear, 0);
    EXPECT_EQ(b.r.shift_request, 0);

    const struct {
        const char *bike;
        int in, out;
    } gears[] = {{"tx125", 5, 4}, {"vx125", 5, 5}, {"tx125", -3, 0}, {"tx125", 99, 4}, {"vx125", 2, 2}};
    for (const auto &g : gears) {
        BareRider s(g.bike);
        rider_set_gear(&s.r, g.in);
        EXPECT_EQ(s.r.gear, g.out) << g.bike << " " << g.in;
    }
}

TEST(RiderSettings, SprocketsNeverBelowThreeTeeth)
{
    // tx250(2009): 13 / 51.
    const struct {
        float front, rear, drive;
    } cases[] = {
        {0, 0, 51.0f / 13},   {1, -2, 49.0f / 14}, {-12, 0, 51.0f / 3}, {-20, -60, 1},
        {NaN, 0, 51.0f / 3},  {0, NaN, 3.0f / 13}, {Inf, 0, 51.0f / RIDER_MAX_TEETH}, {0, -Inf, 3.0f / 13},
    };
    for (const auto &c : cases) {
        BareRider b;
        rider_set_sprockets(&b.r, c.front, c.rear);
        EXPECT_FLOAT_EQ(b.r.final_drive, c.drive) << c.front << " " << c.rear;
        EXPECT_TRUE(std::isfinite(b.r.final_drive));
    }
}

TEST(RiderSettings, ForkAndShockBetweenTheBikesLimits)
{
    BareRider b;
    const BikeInfo &i = b.r.info;
    rider_set_fork(&b.r, 1.5f, 0.5f, 0.25f, 1, 0);
    EXPECT_FLOAT_EQ(b.r.fork_compression, 1.5f * i.fork_compression);
    EXPECT_FLOAT_EQ(b.r.fork_rebound, 0.5f * i.fork_rebound);
    EXPECT_FLOAT_EQ(b.r.fork_spring_rate, i.fork_rate_min + 0.25f * (i.fork_rate_max - i.fork_rate_min));
    EXPECT_FLOAT_EQ(b.r.fork_preload, i.fork_preload_max);
    EXPECT_FLOAT_EQ(b.r.fork_oil_level, i.fork_oil_min);
    rider_set_fork(&b.r, NaN, 9, NaN, -Inf, Inf);
    EXPECT_EQ(b.r.fork_compression, 0);
    EXPECT_FLOAT_EQ(b.r.fork_rebound, 2 * i.fork_rebound);
    EXPECT_FLOAT_EQ(b.r.fork_spring_rate, i.fork_rate_min);
    EXPECT_FLOAT_EQ(b.r.fork_preload, i.fork_preload_min);
    EXPECT_FLOAT_EQ(b.r.fork_oil_level, i.fork_oil_max);

    rider_set_shock(&b.r, 2, 1, 0.5f, NaN);
    EXPECT_FLOAT_EQ(b.r.shock_compression, 2 * i.shock_compression);
    EXPECT_FLOAT_EQ(b.r.shock_rebound, i.shock_rebound);
    EXPECT_FLOAT_EQ(b.r.shock_spring_rate, (i.shock_rate_min + i.shock_rate_max) / 2);
    EXPECT_FLOAT_EQ(b.r.shock_preload, i.shock_preload_min);
    rider_set_shock(&b.r, -1, Inf, 7, 0.5f);
    EXPECT_EQ(b.r.shock_compression, 0);
    EXPECT_FLOAT_EQ(b.r.shock_rebound, 2 * i.shock_rebound);
    EXPECT_FLOAT_EQ(b.r.shock_spring_rate, i.shock_rate_max);

    rider_set_rider_springs(&b.r, NaN, 2);
    rider_set_rider_damping(&b.r, 0.3f, -1);
    EXPECT_EQ(b.r.rider_vspring, 0);
    EXPECT_EQ(b.r.rider_fspring, 1);
    EXPECT_EQ(b.r.rider_vdamping, 0.3f);
    EXPECT_EQ(b.r.rider_fdamping, 0);
}

TEST(RiderSettings, NewRiderDefaults)
{
    BareRider b;
    const BikeInfo &i = b.r.info;
    EXPECT_FLOAT_EQ(b.r.final_drive, 51.0f / 13);
    EXPECT_EQ(b.r.fork_compression, i.fork_compression);
    EXPECT_EQ(b.r.fork_rebound, i.fork_rebound);
    EXPECT_FLOAT_EQ(b.r.fork_spring_rate, (i.fork_rate_min + i.fork_rate_max) / 2);
    EXPECT_FLOAT_EQ(b.r.fork_preload, (i.fork_preload_min + i.fork_preload_max) / 2);
    EXPECT_EQ(b.r.fork_oil_level, i.fork_oil_min);
    EXPECT_EQ(b.r.shock_compression, i.shock_compression);
    EXPECT_FLOAT_EQ(b.r.shock_spring_rate, (i.shock_rate_min + i.shock_rate_max) / 2);
    EXPECT_FLOAT_EQ(b.r.shock_preload, (i.shock_preload_min + i.shock_preload_max) / 2);
    EXPECT_EQ(b.r.rider_vspring, 0.5f);
    EXPECT_EQ(b.r.rider_fdamping, 0.5f);
    const struct {
        float Rider::*field;
        float value;
    } values[] = {
        {&Rider::roll_damping, 60},        {&Rider::leveling, 20},
        {&Rider::roll_limit_factor, 10},   {&Rider::roll_limit_angle, (float)(M_PI / 4)},
        {&Rider::steer_damping, 45},       {&Rider::steer_strength, 75},
        {&Rider::max_steer_force, 400},    {&Rider::direct_steering, 1},
        {&Rider::slow_damping_speed, 0},   {&Rider::slow_damping_factor, 1},
        {&Rider::land_damping_falloff, 0.25f}, {&Rider::land_damping_factor, 2},
        {&Rider::auto_clutch_rpm, 5000},   {&Rider::front_brake_torque, 250},
        {&Rider::rear_brake_torque, 250},  {&Rider::max_dab_speed, 30},
    };
    for (const auto &v : values)
        EXPECT_EQ(b.r.*v.field, v.value);
    EXPECT_EQ(b.r.options, 0x0d);
    EXPECT_EQ(rider_get_leveling(&b.r), 20);
    EXPECT_EQ(rider_get_max_steer_force(&b.r), 400);
    EXPECT_EQ(rider_get_rpm_limit(&b.r), 13250);
    EXPECT_STREQ(rider_get_bike_class(&b.r), "250f");
}

// The setup menus at their defaults, as the front end would hand them over.
BikeSetup default_setup()
{
    BikeSetup s = {};
    s.leveling = 20;
    s.roll_damping = 60;
    s.roll_limit_angle = 45;
    s.roll_limit_factor = 10;
    s.steer_damping = 45;
    s.steer_strength = 75;
    s.max_steer_force = 400;
    s.front_brake = 1;
    s.stop_wheelies = 2;
    s.direct_steering = 1;
    s.slow_damping_factor = 1;
    s.land_damping_falloff = 0.25f;
    s.land_damping_factor = 2;
    s.auto_clutch_rpm = 5000;
    s.front_brake_torque = 250;
    s.rear_brake_torque = 250;
    s.max_dab_speed = 20;
    s.fork_compression = s.fork_rebound = s.shock_compression = s.shock_rebound = 50;
    s.fork_spring = s.fork_preload = s.shock_spring = s.shock_preload = 50;
    s.rider_vspring = s.rider_fspring = s.rider_vdamping = s.rider_fdamping = 50;
    s.mass_distribution = 1.0f / 3;
    return s;
}

class RiderWorld : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    void SetUp() override
    {
        std::string root = test_temp_dir("rider");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", root.c_str(), 1);
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
    }
    void TearDown() override
    {
        rider_settings_hooks.bike_setup = nullptr;
        rider_settings_hooks.personality_row = nullptr;
        rider_settings_hooks.finish_view = nullptr;
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
    }
};

double body_mass(dBodyID b)
{
    dMass m;
    dBodyGetMass(b, &m);
    return m.mass;
}

TEST_F(RiderWorld, MassDistributionKeepsBothBodiesMassive)
{
    Rider *r = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeInfo &i = r->info;
    const struct {
        float t, share;
    } cases[] = {
        {0.4f, 0.4f}, {0.33f, 0.33f}, {0.5f, 0.5f}, {1, 1}, {0, RIDER_MASS_SHARE_MIN},
        {-3, RIDER_MASS_SHARE_MIN}, {NaN, RIDER_MASS_SHARE_MIN}, {2, 1}, {Inf, 1},
    };
    for (const auto &c : cases) {
        rider_set_mass_distribution(r, c.t);
        double frame = body_mass(r->body[RIDER_BODY_FRAME]), torso = body_mass(r->body[RIDER_BODY_TORSO]);
        EXPECT_NEAR(torso, (double)c.share * i.rider_mass, 1e-6) << c.t;
        EXPECT_NEAR(frame, i.frame_mass + (1.0 - c.share) * i.rider_mass, 1e-6) << c.t;
        EXPECT_GT(frame, 0);
        EXPECT_GT(torso, 0);
        // The bike's total never changes.
        EXPECT_NEAR(frame + torso, (double)i.frame_mass + i.rider_mass, 1e-5);
    }
    // The extreme shares still step.
    rider_set_mass_distribution(r, NaN);
    for (int s = 0; s < 32; s++)
        dWorldStep(world, 1.0 / 128);
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(r->body[RIDER_BODY_TORSO])[1]));
    bike_free(r);
}

TEST_F(RiderWorld, SetupAppliesInTheMenusUnits)
{
    Rider *r = bike_create("vx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeInfo &i = r->info;
    // No source installed: nothing changes.
    r->leveling = 99;
    bike_apply_setup(r);
    EXPECT_EQ(r->leveling, 99);

    BikeSetup s = default_setup();
    bike_apply_setup_values(r, &s);
    EXPECT_NEAR(r->max_dab_speed, 29.333f, 1e-3);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)(M_PI / 4));
    EXPECT_EQ(r->options, 0x0d);
    EXPECT_FLOAT_EQ(r->fork_compression, i.fork_compression);
    EXPECT_FLOAT_EQ(r->fork_spring_rate, (i.fork_rate_min + i.fork_rate_max) / 2);
    EXPECT_FLOAT_EQ(r->final_drive, 51.0f / 13);
    EXPECT_NEAR(body_mass(r->body[RIDER_BODY_TORSO]), i.rider_mass / 3.0, 1e-6);

    s.fork_compression = 100;  // 1.5 x base
    s.shock_rebound = -50;     // 0 x base
    s.fork_oil = 100;
    s.countershaft_sprocket = 1;
    s.rear_sprocket = -3;
    s.stop_wheelies = 1;  // "Yes"
    s.auto_shift = 1;
    s.arcade = 1;
    s.rider_vspring = 20;
    s.roll_limit_angle = 400;  // clamped at pi
    s.max_dab_speed = NaN;
    bike_apply_setup_values(r, &s);
    EXPECT_FLOAT_EQ(r->fork_compression, 1.5f * i.fork_compression);
    EXPECT_EQ(r->shock_rebound, 0);
    EXPECT_FLOAT_EQ(r->fork_oil_level, i.fork_oil_max);
    EXPECT_FLOAT_EQ(r->final_drive, 48.0f / 14);
    EXPECT_EQ(rider_opt_stop_wheelies(r), 3);
    EXPECT_EQ(rider_opt_auto_shift(r), 1);
    EXPECT_EQ(rider_opt_arcade(r), 1);
    EXPECT_FLOAT_EQ(r->rider_vspring, 0.2f);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)M_PI);
    EXPECT_EQ(r->max_dab_speed, 16);

    // A server that forbids arcade physics wins over the option.
    s.server_no_arcade = 1;
    s.stop_wheelies = 0;
    bike_apply_setup_values(r, &s);
    EXPECT_EQ(rider_opt_arcade(r), 0);
    EXPECT_EQ(rider_opt_stop_wheelies(r), 0);

    // Through the installed source.
    rider_settings_hooks.bike_setup = [](BikeSetup *out) {
        *out = default_setup();
        out->leveling = 150;
    };
    bike_apply_setup(r);
    EXPECT_EQ(r->leveling, 150);
    EXPECT_EQ(rider_opt_stop_wheelies(r), 2);
    bike_free(r);
}

TEST_F(RiderWorld, GettersReadTheBodiesAndGateTimes)
{
    Rider *r = bike_create("tx125", 0, "42", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rider_get_frame_body(r), r->body[RIDER_BODY_FRAME]);
    EXPECT_EQ(rider_get_rider_body(r), r->body[RIDER_BODY_TORSO]);
    EXPECT_STREQ(rider_get_number(r), "42");
    // 22 ft/s forward (towards -z) is 15 mph; turned to face +x, the same along +x.
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], 0, 5, -22);
    EXPECT_NEAR(bike_speed_mph(r), 15, 1e-5);
    bike_rotate(r, 0, 1, 0, (float)(-M_PI / 2));
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], 22, 0, 0);
    EXPECT_NEAR(bike_speed_mph(r), 15, 1e-5);
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], -44, 0, 0);
    EXPECT_NEAR(bike_speed_mph(r), -30, 1e-5);

    for (int32_t t : {100, -1, 300})
        kobl_array_append(&r->gate_times, &t);
    const struct {
        int32_t i, t;
    } cases[] = {{0, 100}, {1, -1}, {2, 300}, {3, -1}, {-1, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(rider_gate_time_at(r, c.i), c.t) << c.i;
    // No textures were cached (no data): no skin names.
    EXPECT_EQ(rider_get_bike_skin(r), nullptr);
    bike_free(r);
}

TEST_F(RiderWorld, PersonalityByNameElseRowOne)
{
    std::string log = test_temp_dir("rider_log") + "/log.txt";
    test_log_restart(log);
    Rider *r = bike_create("tx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    rider_settings_hooks.personality_row = [](const char *name) -> int {
        const char *rows[] = {"empty", "orvo", "zanbel", "pellik", "tester"};
        for (int i = 1; i < 5; i++)
            if (!strcmp(rows[i], name))
                return i;
        return 0;
    };
    rider_set_personality(r, "pellik");
    EXPECT_EQ(r->robot_personality, 3);
    rider_set_personality(r, "tester");
    EXPECT_EQ(r->robot_personality, 4);
    rider_set_personality(r, "nobody");
    EXPECT_EQ(r->robot_personality, 1);
    rider_set_personality(r, "empty");  // row 0 is not looked up
    EXPECT_EQ(r->robot_personality, 1);
    rider_set_personality(r, nullptr);
    EXPECT_EQ(r->robot_personality, 1);
    std::string text = test_read_file(log);
    EXPECT_NE(text.find("auto pilot personality 'nobody' not found\n"), std::string::npos) << text;
    EXPECT_NE(text.find("auto pilot personality 'empty' not found\n"), std::string::npos) << text;
    // A reset makes the rider a non-robot again.
    bike_reset(r);
    EXPECT_EQ(r->robot_personality, 0);
    bike_free(r);
}

void set_gates(Rider *r, int passed, const std::vector<int32_t> &times)
{
    r->gate_times.count = 0;
    for (int32_t t : times)
        kobl_array_append(&r->gate_times, &t);
    r->gates_passed = passed;
}

TEST_F(RiderWorld, FinishedWhenPastTheLeadersFinishGate)
{
    Rider *leader = bike_create("tx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Rider *r = bike_create("tx125", 1, "2", nullptr, nullptr, nullptr, nullptr);
    // Two gates in the first lap, three in every other; a two-lap race ends at gate
    // 3 x 1 + 2 - 1 = 4.
    RiderFinishView view = {2, 3, 2, leader};
    set_gates(leader, 5, {10, 20, 30, 40, 1000});
    const struct {
        int passed;
        std::vector<int32_t> times;
        int finished;
    } cases[] = {
        {5, {11, 21, 31, 41, 1100}, 1},  // crossed the finish after the leader
        {5, {11, 21, 31, 41, 1000}, 1},  // same tick
        {5, {11, 21, 31, 41, -1}, 0},    // missed the finish gate
        {4, {11, 21, 31, 41}, 0},        // last lap-end gate is 1, long before
        {7, {11, 21, 31, 41, 1100, 1200, 1300}, 1},
        {1, {11}, 0},                    // still in the first lap: gate 0
    };
    for (const auto &c : cases) {
        r->finished = 0;
        set_gates(r, c.passed, c.times);
        EXPECT_EQ(rider_is_finished_in(r, &view), c.finished) << c.passed;
        EXPECT_EQ(r->finished, c.finished);
    }

    // The leader has not reached the finish gate yet.
    r->finished = 0;
    set_gates(r, 5, {11, 21, 31, 41, 1100});
    set_gates(leader, 4, {10, 20, 30, 40});
    EXPECT_EQ(rider_is_finished_in(r, &view), 0);
    // Sticky once set, whatever the race says.
    r->finished = 1;
    EXPECT_EQ(rider_is_finished_in(r, &view), 1);
    RiderFinishView empty = {2, 3, 2, nullptr};
    EXPECT_EQ(rider_is_finished_in(r, &empty), 1);
    r->finished = 0;
    EXPECT_EQ(rider_is_finished_in(r, &empty), 0);

    // Degenerate races: a timed race's huge lap count, no lap gates, no laps at all.
    set_gates(leader, 5, {10, 20, 30, 40, 1000});
    const struct {
        RiderFinishView view;
        int finished;
    } odd[] = {
        {{2, 3, 1000000, leader}, 0},    // the finish gate is far beyond the leader
        {{0, 0, 2, leader}, 0},          // no lap gates: no lap-end gate to have passed
        {{2, 0, 3, leader}, 1},          // no lap gates after the first lap: the race ends at gate 1
        {{2, 3, 0, leader}, 1},          // no laps: the race ends at gate 0
        {{5, 1000, INT32_MAX, leader}, 0},
    };
    for (const auto &c : odd) {
        r->finished = 0;
        EXPECT_EQ(rider_is_finished_in(r, &c.view), c.finished)
            << c.view.firstlap_count << " " << c.view.normallap_count << " " << c.view.race_finish_laps;
    }
    // No laps: the race ends at gate 0, which both passed, the rider later.
    r->finished = 0;
    set_gates(r, 1, {11});
    EXPECT_EQ(rider_is_finished_in(r, &odd[3].view), 1);

    // A leader who skipped the finish gate (no time there, later gates passed): its
    // first timed gate after the finish stands in for its finishing time, so nobody is
    // finished before the leader and the field is not held up.
    const struct {
        std::vector<int32_t> leader_times;
        int finished;
    } skipped[] = {
        {{10, 20, 30, 40, 1000, 1200}, 1},  // normal: 1100 after the leader's 1000
        {{10, 20, 30, 40, 1200, 1300}, 0},  // normal: the leader crossed later
        {{10, 20, 30, 40, -1, 1200}, 0},    // missed gate 4; by 1200 it was past the line
        {{10, 20, 30, 40, -1, 1050}, 1},    // missed gate 4; past the line by 1050
    };
    for (const auto &c : skipped) {
        set_gates(leader, 6, c.leader_times);
        set_gates(r, 5, {11, 21, 31, 41, 1100});
        r->finished = 0;
        EXPECT_EQ(rider_is_finished_in(r, &view), c.finished) << c.leader_times[4] << " " << c.leader_times[5];
    }
    // One lap of three gates, the leader's {2000, 3000, -1, 4000}: it skipped the
    // finish (gate 2) and was past it by 4000.
    RiderFinishView one_lap = {3, 3, 1, leader};
    set_gates(leader, 4, {2000, 3000, -1, 4000});
    const struct {
        int passed;
        std::vector<int32_t> times;
        int finished;
    } lapped[] = {
        {1, {2100}, 0},              // only gate 0, long before the leader finished
        {1, {4100}, 1},              // gate 0 after the leader was past the line
        {3, {2100, 2900, 3500}, 0},  // its finish may still be before the leader's
        {3, {2100, 2900, 4000}, 1},
        {4, {2000, 3000, -1, 4000}, 0},  // the leader's gates, but behind it: no time at its finish
        {6, {2000, 3000, -1, 4000, 4500, 5000}, 1},  // ... until its next lap end
    };
    for (const auto &c : lapped) {
        set_gates(r, c.passed, c.times);
        r->finished = 0;
        EXPECT_EQ(rider_is_finished_in(r, &one_lap), c.finished) << c.passed << " " << c.times.back();
    }
    // The leader itself finished when it went past the line: nobody finishes before it.
    leader->finished = 0;
    EXPECT_EQ(rider_is_finished_in(leader, &one_lap), 1);
    EXPECT_EQ(leader->finished, 1);
    leader->finished = 0;
    // Nothing after the finish has a time: no stand-in, nobody finishes.
    set_gates(leader, 4, {2000, 3000, -1, -1});
    set_gates(r, 1, {4100});
    r->finished = 0;
    EXPECT_EQ(rider_is_finished_in(r, &one_lap), 0);
    set_gates(leader, 5, {10, 20, 30, 40, 1000});

    // Through the installed view.
    r->finished = 0;
    set_gates(r, 5, {11, 21, 31, 41, 1100});
    EXPECT_EQ(rider_is_finished(r), 0);  // no view source
    static Rider *installed_leader;
    installed_leader = leader;
    rider_settings_hooks.finish_view = [](RiderFinishView *v) { *v = {2, 3, 2, installed_leader}; };
    EXPECT_EQ(rider_is_finished(r), 1);
    bike_reset(r);
    EXPECT_EQ(r->finished, 0);
    bike_free(r);
    bike_free(leader);
}

}  // namespace
