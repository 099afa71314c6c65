// Engine torque curves, wheelie cut, automatic shifting, the clutch and engine
// speed, brakes, and the steering helpers: first on a Rider's fields alone, then
// through a bike built in a world of the test's own.
#include "sim/drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "tests/support/paths.h"

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr float H = 1.0f / 128.0f;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// A rider record with a table bike and the setters' defaults that matter here.
std::unique_ptr<Rider> make_rider(const char *bike = "tx250(2009)")
{
    auto r = std::make_unique<Rider>();
    std::memset(r.get(), 0, sizeof(Rider));
    const BikeInfo *info = bikeinfo_find(bike);
    r->info = *info;
    r->engine_inertia = info->engine_inertia;
    r->final_drive = info->rear_sprocket / info->front_sprocket;
    r->auto_clutch_rpm = 3000;
    r->front_brake_torque = 250;
    r->rear_brake_torque = 250;
    r->clutch = 1;
    return r;
}

// The rear axle rate that turns the engine at rpm through the current gear.
float axle_rate_for(const Rider *r, float rpm) { return rpm * PI_F / 30.0f / bike_drive_ratio(r); }

float curve(const float *q, float x)
{
    int k = (int)x;
    int k1 = k + 1 < 50 ? k + 1 : 49;
    return q[k] + (x - k) * (q[k1] - q[k]);
}

TEST(EngineTorque, CurvesOfEveryTableBike)
{
    const float rpms[] = {0, 250, 500, 3333, 8000, 12250, 24499, 24500, 30000, -100};
    const float throttles[] = {0, 0.3f, 1};
    for (int n = 0; bike_table[n]; n++) {
        const BikeInfo *b = bike_table[n];
        SCOPED_TRACE(b->name);
        for (float rpm : rpms)
            for (float t : throttles) {
                float x = rpm < 0 ? 0 : (rpm > 24500 ? 49 : rpm * 0.002f);
                float closed = curve(b->torque_closed, x), open = curve(b->torque_open, x);
                EXPECT_NEAR(bike_torque_curve(b, rpm, t), closed + (open - closed) * t, 1e-4)
                    << rpm << " rpm, throttle " << t;
            }
        // Entries exactly at their keys, and nothing past the last one.
        for (int k = 0; k < BIKE_TORQUE_POINTS; k++)
            EXPECT_NEAR(bike_torque_curve(b, k * 500.0f, 1), b->torque_open[k], 1e-4);
        EXPECT_FLOAT_EQ(bike_torque_curve(b, 1e9f, 0), b->torque_closed[49]);
        EXPECT_FLOAT_EQ(bike_torque_curve(b, Inf, 1), b->torque_open[49]);
    }
}

TEST(EngineTorque, At0RpmA250fGives2Plus3Throttle)
{
    auto r = make_rider();
    for (float t : {0.0f, 0.25f, 1.0f}) {
        r->throttle = t;
        EXPECT_FLOAT_EQ(engine_torque_at(r.get(), 0), 2 + 3 * t);
    }
    // Between keys: half way from 12000 to 12500 rpm.
    r->engine_speed = 12250 * PI_F / 30;
    r->throttle = 1;
    EXPECT_NEAR(engine_rpm(r.get()), 12250, 0.01);
    EXPECT_NEAR(engine_torque_at(r.get(), 0), (r->info.torque_open[24] + r->info.torque_open[25]) / 2, 1e-3);
}

TEST(EngineTorque, WheelieCut)
{
    struct Case {
        uint8_t options;
        float front_depth, rear_depth, pitch_rate;
        int cut;
    } cases[] = {
        {0x02, 0, 0.1f, 0, 1},           // front up, rear down, steady
        {0x02, 0, 0.1f, 2, 1},           // front rising
        {0x02, 0, 0.1f, -1.0f / 32, 0},  // front already falling at the limit
        {0x02, 0, 0.1f, -1, 0},
        {0x02, 0.1f, 0.1f, 0, 0},  // both down
        {0x02, 0, 0, 0, 0},        // both up
        {0x04, 0, 0.1f, 0, 0},     // the other bit only
        {0x06, 0, 0.1f, 0, 1},
        {0x00, 0, 0.1f, 0, 0},
    };
    for (const Case &c : cases) {
        auto r = make_rider();
        r->options = c.options;
        r->front_wheel.depth = c.front_depth;
        r->rear_wheel.depth = c.rear_depth;
        r->throttle = 1;
        r->engine_speed = 8000 * PI_F / 30;
        SCOPED_TRACE(testing::Message() << "options " << (int)c.options << " pitch " << c.pitch_rate);
        EXPECT_EQ(bike_wheelie_cut(r.get(), c.pitch_rate), c.cut);
        EXPECT_EQ(engine_torque_at(r.get(), c.pitch_rate) == 0, c.cut == 1);
        // Engine braking is never cut.
        r->throttle = 0;
        EXPECT_LT(engine_torque_at(r.get(), c.pitch_rate), 0);
    }
}

TEST(AutoShift, Rules)
{
    struct Case {
        const char *bike;
        uint8_t options;
        int32_t gear;
        float wheel_rpm;
        float swingarm;
        int32_t tick;
        float rear_depth;
        float slide;  // contact velocity x
        int32_t want;
    } cases[] = {
        {"tx250(2009)", 0x20, 2, 13000, -0.1f, 64, 0.1f, 0, 3},   // above shift-up
        {"tx250(2009)", 0x20, 2, 7000, -0.1f, 64, 0.1f, 0, 1},    // below shift-down
        {"tx250(2009)", 0x20, 2, 10000, -0.1f, 64, 0.1f, 0, 2},   // in between
        {"tx250(2009)", 0x00, 2, 13000, -0.1f, 64, 0.1f, 0, 2},   // option off
        {"tx250(2009)", 0x20, 2, 13000, -0.005f, 64, 0.1f, 0, 2}, // rear unloaded
        {"tx250(2009)", 0x20, 2, 13000, -0.1f, 65, 0.1f, 0, 2},   // off the 32-tick beat
        {"tx250(2009)", 0x20, 2, 13000, -0.1f, 64, 0.1f, 2.5f, 2}, // rear sliding
        {"tx250(2009)", 0x20, 2, 13000, -0.1f, 64, 0.1f, 2.0f, 3}, // 2 ft/s still counts as gripping
        {"tx250(2009)", 0x20, 2, 13000, -0.1f, 64, 0, 9, 3},       // rear in the air
        {"tx250(2009)", 0x20, 4, 13000, -0.1f, 64, 0.1f, 0, 4},    // five gears: fifth stays
        {"vx125", 0x20, 4, 13000, -0.1f, 64, 0.1f, 0, 5},          // six gears
        {"vx125", 0x20, 5, 13000, -0.1f, 64, 0.1f, 0, 5},
        {"tx250(2009)", 0x20, 0, 100, -0.1f, 0, 0.1f, 0, 0},       // first stays
    };
    for (const Case &c : cases) {
        auto r = make_rider(c.bike);
        r->options = c.options;
        r->gear = c.gear;
        r->rear_wheel.depth = c.rear_depth;
        r->rear_wheel.contact_velocity[0] = c.slide;
        DriveSample s{};
        s.rear_axle_rate = axle_rate_for(r.get(), c.wheel_rpm);
        s.swingarm_angle = c.swingarm;
        SCOPED_TRACE(testing::Message() << c.bike << " gear " << c.gear << " at " << c.wheel_rpm << " tick "
                                        << c.tick);
        EXPECT_EQ(bike_auto_shift_gear(r.get(), &s, c.tick), c.want);
    }
}

TEST(Clutch, AutomaticEngagement)
{
    auto r = make_rider();
    struct Case {
        float lever, rpm, want;
    } cases[] = {
        {1, 0, 0}, {1, 3000, 0}, {1, 4000, 0.5f}, {0.3f, 4000, 0.3f}, {1, 5000, 1}, {0.6f, 9000, 0.6f},
        {0, 9000, 0}, {NaN, 9000, 0}, {1, NaN, 0},
    };
    for (const Case &c : cases) {
        r->clutch = c.lever;
        EXPECT_FLOAT_EQ(bike_clutch_engagement(r.get(), c.rpm), c.want) << c.lever << " at " << c.rpm;
    }
}

// One step of the whole drivetrain with the engine and the wheel at the given speeds.
struct Step {
    float clutch_torque;
    float engine_speed;
    float clutch_phase;
};
Step run(Rider *r, float engine_rpm_now, float wheel_rpm, float phase_lead = 0)
{
    r->engine_speed = engine_rpm_now * PI_F / 30;
    DriveSample s{};
    s.rear_axle_rate = axle_rate_for(r, wheel_rpm);
    s.rear_axle_angle = 0.5f;
    r->clutch_phase = 0.5f + phase_lead;
    DriveResult out{};
    bike_drivetrain_compute(r, &s, 1, &out);
    return {out.clutch_torque, r->engine_speed, r->clutch_phase};
}

TEST(Clutch, NoDriveAtAutoClutchRpmButEngineBraking)
{
    auto r = make_rider();
    r->gear = 1;
    r->throttle = 1;
    // Engine faster than the wheel at the auto-clutch rpm: no drive at all.
    float free_rev = 3000 * PI_F / 30 + H * bike_torque_curve(&r->info, 3000, 1) / r->engine_inertia;
    Step a = run(r.get(), 3000, 1000);
    EXPECT_EQ(a.clutch_torque, 0);
    EXPECT_NEAR(a.engine_speed, free_rev, 1e-3);
    float ratio = bike_drive_ratio(r.get());

    // Engine slower than the wheel: engine braking through the full lever.
    r->clutch = 0.5f;
    r->throttle = 0;
    Step b = run(r.get(), 2000, 6000);
    float slip = (2000 - 6000) * PI_F / 30;
    float F = std::max(slip * r->info.clutch_damping, -500.0f);
    EXPECT_NEAR(b.clutch_torque, F * 0.25f, 1e-3);
    // The engine is dragged up by the wheel.
    float torque = bike_torque_curve(&r->info, 2000, 0);
    EXPECT_NEAR(b.engine_speed, 2000 * PI_F / 30 + H * (torque - F * 0.25f / ratio) / r->engine_inertia, 0.05f);
}

TEST(Clutch, DriveSlipAndWindUpLimit)
{
    auto r = make_rider();
    r->gear = 2;
    r->throttle = 1;
    r->clutch = 1;
    float ratio = bike_drive_ratio(r.get());
    // Fully engaged above auto-clutch + 2000, engine ahead of the wheel by 1000 rpm.
    Step s = run(r.get(), 9000, 8000, 0.1f);
    float F = std::min(1000 * PI_F / 30 * r->info.clutch_damping, 500.0f) + r->info.clutch_stiffness * 0.1f;
    EXPECT_NEAR(s.clutch_torque, F, 1e-2);
    float w = 9000 * PI_F / 30 + H * (bike_torque_curve(&r->info, 9000, 1) - F / ratio) / r->engine_inertia;
    EXPECT_NEAR(s.engine_speed, w, 1e-2);
    EXPECT_NEAR(s.clutch_phase, 0.6f + H * w / ratio, 1e-4);

    // Half engaged: the wind-up is held to an eighth of a turn and the torque scales by c squared.
    Step half = run(r.get(), 4000, 4000, 1.0f);
    float Fh = r->info.clutch_stiffness * 1.0f;
    EXPECT_NEAR(half.clutch_torque, Fh * 0.25f, 1e-2);
    EXPECT_NEAR(half.clutch_phase, 0.5f + 0.5f * PI_F / 4 + H * half.engine_speed / ratio, 1e-4);

    // A lead past pi is taken the short way round: a lag, so engine braking.
    Step wrap = run(r.get(), 9000, 9000, 2 * PI_F - 0.2f);
    EXPECT_NEAR(wrap.clutch_torque, r->info.clutch_stiffness * -0.2f, 0.1f);

    // Clutch torque is bounded however far the wind-up goes.
    r->info.clutch_stiffness = 1e9f;
    Step big = run(r.get(), 9000, 9000, 0.5f);
    EXPECT_FLOAT_EQ(big.clutch_torque, 1000000.0f);
}

TEST(Clutch, PhaseWrapsIntoHalfTurn)
{
    for (float speed : {100.0f, 5000.0f, 1e6f, 1e30f, -1e30f}) {
        auto r = make_rider();
        r->clutch = 0;
        DriveSample s{};
        DriveResult out{};
        for (int i = 0; i < 50; i++) {
            r->engine_speed = speed;
            bike_drivetrain_compute(r.get(), &s, i, &out);
            ASSERT_TRUE(std::isfinite(r->clutch_phase)) << speed;
            EXPECT_LE(std::fabs(r->clutch_phase), PI_F + 1e-5f) << speed;
        }
    }
}

TEST(Clutch, NoDriveRatioMeansNoCoupling)
{
    // A gear outside the box or a zero final drive: the engine revs freely, no torque, no wind-up.
    for (int variant = 0; variant < 3; variant++) {
        auto r = make_rider();
        if (variant == 0)
            r->gear = 9;
        else if (variant == 1)
            r->gear = -1;
        else
            r->final_drive = 0;
        r->throttle = 1;
        r->engine_speed = 6000 * PI_F / 30;
        float before = r->engine_speed;
        DriveSample s{1.25f, 40, -0.1f, 0};
        DriveResult out{};
        bike_drivetrain_compute(r.get(), &s, 1, &out);
        EXPECT_EQ(bike_drive_ratio(r.get()), 0) << variant;
        EXPECT_EQ(out.clutch_torque, 0) << variant;
        EXPECT_FLOAT_EQ(r->clutch_phase, 1.25f) << variant;
        EXPECT_NEAR(r->engine_speed, before + H * bike_torque_curve(&r->info, 6000, 1) / r->engine_inertia, 1e-3)
            << variant;
    }
}

TEST(Brakes, LimitsAntilockAndStopWheelies)
{
    struct Case {
        uint8_t options;
        float front_depth, rear_depth;
        float front_slide, rear_slide;
        float front_want, rear_want;
    } cases[] = {
        {0x00, 0.1f, 0.1f, 0, 0, 200, 100},
        {0x08, 0.1f, 0.1f, 3, 3, 0, 100},    // front antilock releases a sliding front
        {0x08, 0.1f, 0.1f, 2, 3, 200, 100},  // exactly 2 ft/s bites
        {0x08, 0, 0.1f, 3, 0, 200, 100},     // a front in the air is braked
        {0x10, 0.1f, 0.1f, 3, 3, 200, 0},    // rear antilock
        {0x18, 0.1f, 0.1f, 3, 3, 0, 0},
        {0x04, 0.1f, 0, 0, 0, 0, 100},       // stop-wheelies: front down, rear up releases the front
        {0x04, 0.1f, 0.1f, 0, 0, 200, 100},
        {0x02, 0.1f, 0, 0, 0, 200, 100},     // the other bit does not
    };
    for (const Case &c : cases) {
        auto r = make_rider();
        r->options = c.options;
        r->front_brake = 0.8f;
        r->rear_brake = 0.4f;
        r->front_wheel.depth = c.front_depth;
        r->rear_wheel.depth = c.rear_depth;
        r->front_wheel.contact_velocity[2] = c.front_slide;
        r->rear_wheel.contact_velocity[2] = c.rear_slide;
        SCOPED_TRACE(testing::Message() << "options " << (int)c.options);
        EXPECT_FLOAT_EQ(bike_front_brake_force(r.get()), c.front_want);
        EXPECT_FLOAT_EQ(bike_rear_brake_force(r.get()), c.rear_want);
    }
    // Bad controls give no negative or non-finite motor force.
    auto r = make_rider();
    r->front_brake = NaN;
    r->rear_brake = -1;
    EXPECT_EQ(bike_front_brake_force(r.get()), 0);
    EXPECT_EQ(bike_rear_brake_force(r.get()), 0);
    r->rear_brake = 5;
    EXPECT_EQ(bike_rear_brake_force(r.get()), 250);
}

TEST(Brakes, AntilockReleasesWhileSlidingAndBitesAgain)
{
    auto r = make_rider();
    r->options = RIDER_OPT_FRONT_ABS | RIDER_OPT_REAR_ABS;
    r->front_brake = r->rear_brake = 1;
    r->front_wheel.depth = r->rear_wheel.depth = 0.05f;
    DriveSample s{};
    DriveResult out{};
    const float slides[] = {0, 3, 3, 1.9f, 4, 0};
    for (float v : slides) {
        r->front_wheel.contact_velocity[0] = r->rear_wheel.contact_velocity[0] = v;
        bike_drivetrain_compute(r.get(), &s, 0, &out);
        float want = v > 2 ? 0 : 250;
        EXPECT_EQ(out.front_brake, want) << v;
        EXPECT_EQ(out.rear_brake, want) << v;
    }
}

// A rotation matrix in ODE's layout from an axis and angle.
void rotation(dMatrix3 R, double ax, double ay, double az, double angle) { dRFromAxisAndAngle(R, ax, ay, az, angle); }

TEST(Steering, LeanAngle)
{
    dMatrix3 R;
    for (double heading : {0.0, 0.7, 1.5707963, 3.0, -2.2}) {
        rotation(R, 0, 1, 0, heading);
        EXPECT_NEAR(bike_lean_angle_of(R), 0, 1e-6) << heading;
    }
    // Rolled about the forward axis (-z): positive angle tips the up axis to +x, the right.
    rotation(R, 0, 0, -1, M_PI / 6);
    EXPECT_NEAR(bike_lean_angle_of(R), -M_PI / 6, 1e-6);
    rotation(R, 0, 0, -1, -M_PI / 6);
    EXPECT_NEAR(bike_lean_angle_of(R), M_PI / 6, 1e-6);
    // Nose straight up or down: a finite answer.
    for (double pitch : {M_PI / 2, -M_PI / 2}) {
        rotation(R, 1, 0, 0, pitch);
        EXPECT_TRUE(std::isfinite(bike_lean_angle_of(R)));
    }
}

TEST(Steering, PullToVelocity)
{
    const float target[3] = {1, 2, 3};
    struct Case {
        float dx, dy, dz;
        int applied;
        float fx, fz;
    } cases[] = {
        {0.2f, 0, 0, 0, 0, 0},
        {0.25f, 0, 0, 1, 0, 0},      // ramp 0 exactly
        {1.5f, 0, 0, 1, -100, 0},    // full strength
        {0, 0, -3, 1, 0, 100},
        {0.3f, 0, 0.4f, 1, -0.6f * 20, -0.8f * 20},  // |d| = 0.5: ramp 0.2
        {0, 5, 0, 1, 0, 0},          // vertical only: nothing horizontal
    };
    for (const Case &c : cases) {
        float v[3] = {target[0] + c.dx, target[1] + c.dy, target[2] + c.dz};
        float f[3];
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
        EXPECT_EQ(bike_pull_force(v, 100, target, f), c.applied);
        EXPECT_NEAR(f[0], c.fx, 1e-3);
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], c.fz, 1e-3);
    }
}

TEST(Steering, SlipAngleAndServo)
{
    const float up[3] = {0, 1, 0};  // h = (0, 0, 1): the bike's backward direction
    struct Slip {
        float v[3];
        float want;
    } slips[] = {
        {{0, 0, -10}, 0},                  // straight ahead
        {{0.5f, 0, -0.5f}, 0},             // below 1 ft/s
        {{1, 0, -1}, -PI_F / 4},           // drifting right
        {{-1, 0, -1}, PI_F / 4},
        {{0, 0, 5}, -PI_F},                // rolling backwards
    };
    for (const Slip &s : slips)
        EXPECT_NEAR(std::fabs(bike_slip_angle_of(up, s.v)), std::fabs(s.want), 1e-5);
    float drift[3] = {1, 0, -1};
    EXPECT_NEAR(bike_slip_angle_of(up, drift), -PI_F / 4, 1e-5);

    struct Servo {
        float target, angle, rate, want;
    } servos[] = {
        {0, 0, 0, 0},
        {0.03f, 0, 0, 0},  // inside the 1/32 band
        {0.1f, 0, 0, 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {-0.1f, 0, 0, -0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {1, 0, 1.5f, 0.5f * (8 * (0.25f - 1.0f / 32) - 1.5f - 1.0f / 2400)},  // error clamped to 0.25
        {0, 0, 1.0f / 4800, 0},                                      // in the rate dead band
        {0, 0, -10, 2.0f / 3},                                       // clamped
        {0, 0, 10, -2.0f / 3},
        {NaN, 0, 0, 0},
        {0, 0, NaN, 0},
    };
    for (const Servo &s : servos)
        EXPECT_NEAR(bike_steer_servo_of(s.target, s.angle, s.rate), s.want, 1e-6)
            << s.target << " " << s.angle << " " << s.rate;
}

TEST(NonFinite, DrivetrainAndHelpersStayFinite)
{
    const float bad[] = {NaN, Inf, -Inf, 1e30f, -1e30f};
    float *(*fields[])(Rider *) = {
        [](Rider *r) { return &r->throttle; },     [](Rider *r) { return &r->clutch; },
        [](Rider *r) { return &r->front_brake; },  [](Rider *r) { return &r->rear_brake; },
        [](Rider *r) { return &r->engine_speed; }, [](Rider *r) { return &r->clutch_phase; },
    };
    for (float v : bad) {
        for (auto field : fields) {
            for (int sample_field = -1; sample_field < 4; sample_field++) {
                auto r = make_rider();
                r->options = 0xff;
                r->gear = 2;
                r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
                *field(r.get()) = v;
                DriveSample s{0.3f, 50, -0.1f, 0};
                if (sample_field >= 0)
                    (&s.rear_axle_angle)[sample_field] = v;
                DriveResult out{};
                for (int i = 0; i < 64; i++) {
                    bike_drivetrain_compute(r.get(), &s, i, &out);
                    ASSERT_TRUE(std::isfinite(r->engine_speed) && std::isfinite(r->clutch_phase) &&
                                std::isfinite(out.clutch_torque) && std::isfinite(out.front_brake) &&
                                std::isfinite(out.rear_brake))
                        << v << " step " << i;
                    ASSERT_GE(r->gear, 0);
                    ASSERT_LE(r->gear, 5);
                }
            }
        }
        float zero[3] = {0, 0, 0}, vec[3] = {v, 1, v}, f[3];
        bike_pull_force(vec, 10, zero, f);
        bike_pull_force(zero, v, vec, f);
        for (float c : f)
            EXPECT_TRUE(std::isfinite(c)) << v;
        EXPECT_TRUE(std::isfinite(bike_slip_angle_of(zero, vec)));
        float up[3] = {0, 1, 0};
        EXPECT_TRUE(std::isfinite(bike_slip_angle_of(up, vec)));
        EXPECT_TRUE(std::isfinite(bike_steer_servo_of(v, 0, v)));
        EXPECT_TRUE(std::isfinite(bike_torque_curve(bike_table[0], v, v)));
        dMatrix3 R = {v, v, v, 0, v, v, v, 0, v, v, v, 0};
        EXPECT_TRUE(std::isfinite(bike_lean_angle_of(R)));
    }
}

// A bike built in a world of the test's own.
class DriveWorld : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    BikeModelLoader real_loader = bike_model_loader;
    Rider *r = nullptr;
    void SetUp() override
    {
        std::string root = test_temp_dir("drivetrain");
        std::filesystem::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        bike_model_loader = BikeModelLoader{};
        r = bike_create("tx250(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override
    {
        if (r)
            bike_free(r);
        bike_model_loader = real_loader;
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        shape_free_all();
        model_free_all();
        fs_reset_for_test();
    }
};

TEST_F(DriveWorld, StepAppliesClutchTorqueAndBrakeMotors)
{
    r->options = 0;
    r->gear = 1;
    r->clutch = 1;
    r->throttle = 1;
    r->front_brake = 0.5f;
    r->rear_brake = 1;
    r->engine_speed = 9000 * PI_F / 30;
    for (int i = 0; i < RIDER_BODY_COUNT; i++)
        dBodySetTorque(r->body[i], 0, 0, 0);
    bike_drivetrain_step(r);
    const dReal *rear = dBodyGetTorque(r->body[RIDER_BODY_REAR_WHEEL]);
    const dReal *frame = dBodyGetTorque(r->body[RIDER_BODY_FRAME]);
    EXPECT_LT(rear[0], 0);  // drives the wheel forward
    EXPECT_DOUBLE_EQ(frame[0], -rear[0]);
    EXPECT_EQ(rear[1], 0);
    EXPECT_EQ(rear[2], 0);
    EXPECT_NEAR(dJointGetHingeParam(r->joint[RIDER_JOINT_FRONT_AXLE], dParamFMax), 125, 1e-4);
    EXPECT_NEAR(dJointGetHingeParam(r->joint[RIDER_JOINT_REAR_AXLE], dParamFMax), 250, 1e-4);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_REAR_AXLE], dParamVel), 0);

    // A released brake takes effect at the next step.
    r->rear_brake = 0;
    bike_drivetrain_step(r);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_REAR_AXLE], dParamFMax), 0);

    // A few world steps under drive stay finite and roll the rear wheel forward.
    r->rear_brake = r->front_brake = 0;
    for (int i = 0; i < 64; i++) {
        bike_drivetrain_step(r);
        dWorldStep(world, 1.0 / 128);
    }
    EXPECT_TRUE(std::isfinite(r->engine_speed));
    EXPECT_GT(dJointGetHingeAngleRate(r->joint[RIDER_JOINT_REAR_AXLE]), 0);
}

TEST_F(DriveWorld, SteerTorqueLeanAndServoOnTheBodies)
{
    for (int i = 0; i < RIDER_BODY_COUNT; i++)
        dBodySetTorque(r->body[i], 0, 0, 0);
    float a[3];
    ASSERT_TRUE(bike_steer_axis(&r->info, a));
    bike_add_steer_torque(r, 10);
    const dReal *front = dBodyGetTorque(r->body[RIDER_BODY_FRONT_WHEEL]);
    const dReal *frame = dBodyGetTorque(r->body[RIDER_BODY_FRAME]);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(front[k], 10 * a[k], 1e-5);
        EXPECT_NEAR(frame[k], -10 * a[k], 1e-5);
    }
    bike_add_steer_torque(r, NaN);
    EXPECT_NEAR(front[0], 10 * a[0], 1e-5);

    EXPECT_NEAR(bike_lean_angle(r->body[RIDER_BODY_FRAME]), 0, 1e-6);
    EXPECT_EQ(bike_front_slip_angle(r), 0);  // at rest
    EXPECT_NEAR(bike_steer_servo(r, 0.1f), bike_steer_servo_of(0.1f, 0, 0), 1e-6);

    // Rolled 30 degrees to the right about the forward axis.
    bike_rotate(r, 0, 0, -1, PI_F / 6);
    EXPECT_NEAR(bike_lean_angle(r->body[RIDER_BODY_FRAME]), -PI_F / 6, 1e-5);

    // Rolling straight ahead: no slip; pushed sideways: slip to that side.
    bike_reset(r);
    dBodySetLinearVel(r->body[RIDER_BODY_FRONT_WHEEL], 0, 0, -20);
    EXPECT_NEAR(bike_front_slip_angle(r), 0, 1e-5);
    dBodySetLinearVel(r->body[RIDER_BODY_FRONT_WHEEL], 5, 0, -20);
    EXPECT_LT(bike_front_slip_angle(r), 0);

    float target[3] = {0, 0, 0};
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], 3, 0, 0);
    dBodySetForce(r->body[RIDER_BODY_FRAME], 0, 0, 0);
    bike_pull_to_velocity(r->body[RIDER_BODY_FRAME], 1000, target);
    EXPECT_NEAR(dBodyGetForce(r->body[RIDER_BODY_FRAME])[0], -1000, 1e-3);
}

}  // namespace
