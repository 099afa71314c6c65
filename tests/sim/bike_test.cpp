// Building riders in a physics world of the test's own: masses, joints, resources and
// their fallbacks, the number plate, reset and placement, freeing, a few free steps.
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "sim/rider_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Counts ring lines that contain the text, not occurrences, so a line that repeats it still counts
// once. Empty slots are skipped. The ring survives between calls, so a test that wants an exact
// count for one step calls msg_reset first.
int messages_containing(const char *text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (message_ring[i][0] && strstr(message_ring[i], text))
            n++;
    return n;
}

// Bodies and joints ODE still holds in the world, from its interchange dump.
void count_world(dWorldID world, int *bodies, int *joints)
{
    // open_memstream grows a heap buffer and fills in text and size. Both can be relied on once
    // the stream is closed, which is why the scan comes after fclose. The buffer belongs to this
    // function and is released with free.
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    dWorldExportDIF(world, f, "w_");
    fclose(f);
    *bodies = *joints = 0;
    // Each match starts at a newline, so a body named in the middle of a joint's entry is not
    // taken for another body. The p++ steps past that newline; without it strstr would find the
    // same match for ever.
    for (const char *p = text; (p = strstr(p, "\nw_")); p++) {
        if (!strncmp(p, "\nw_body[", 8))
            ++*bodies;
        else if (!strncmp(p, "\nw_joint[", 9))
            ++*joints;
    }
    free(text);
}

// Gives each test its own world, data directory and recording backends. The sim and asset code
// keep their state in globals, so SetUp puts those to known values and TearDown hands them back.
// Tests therefore don't depend on the order they run in.
class Bike : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    std::string data;
    // Captured when the fixture object is constructed, before SetUp blanks the global. TearDown
    // puts it back, and a test that wants real model files assigns it itself.
    BikeModelLoader real_loader = bike_model_loader;
    void SetUp() override
    {
        std::string root = test_temp_dir("bike");
        data = root + "/data/";
        std::filesystem::create_directories(data);
        // Both variables are set before fs_reset_for_test, so lookups made after the reset can see
        // this test's directories. A file written under data is then asked for with a leading @,
        // as in "@tx250.png".
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        texture_generation = 0;
        texture_bytes_total = 0;
        model_texture_skip = 0;
        // ODE has to be initialised before a world is created. TearDown mirrors this: the world is
        // destroyed first, then dCloseODE runs.
        dInitODE2(0);
        world = dWorldCreate();
        // Y is up and gravity is 32 units per second squared downwards. The free fall test relies
        // on this number for its expected drop.
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        // No models unless a test asks for them.
        bike_model_loader = BikeModelLoader{};
        model_set_backend(&model_backend_record);
        model_record_reset();
        model_generation = 0;
        use_shaders = 0;
        texture_unit_count = 1;
    }
    void TearDown() override
    {
        // Models and textures are freed while their recording backends are still installed, and
        // the backends are detached afterwards. The bike code's world pointer is cleared before
        // dWorldDestroy, so that the global never points at a destroyed world.
        bike_model_loader = real_loader;
        model_free_all();
        model_record_reset();
        model_set_backend(nullptr);
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        shape_free_all();
        fs_reset_for_test();
    }
    // A small P6 picture under a data name (the loader reads by content, not extension).
    void put_texture(const std::string &name)
    {
        // The header promises 2 x 2 pixels with one byte per channel, so 2 * 2 * 3 = 12 bytes of
        // pixel data must follow. A change of size here needs a matching change in the append.
        std::string body = "P6\n2 2\n255\n";
        body.append(12, '\x40');
        ASSERT_TRUE(test_write_file(data + name, body));
    }
    // A failed ASSERT inside a helper returns from the helper alone. The test carries on with a
    // failure recorded, so later failures about a missing asset may stem from this write.
    void put(const std::string &name, const std::string &text) { ASSERT_TRUE(test_write_file(data + name, text)); }
};

void expect_vec(const double *got, const float *want, double tol, const std::string &what)
{
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// u (normalised here) is a principal axis of the body's inertia: I u is parallel to u.
void expect_principal_axis(dBodyID b, double ux, double uy, double uz, const std::string &what)
{
    // Callers pass plain differences of two points, so the length is divided out here. The vector
    // must not be zero, or the division gives NaN and the comparisons fail.
    double l = std::sqrt(ux * ux + uy * uy + uz * uz);
    double u[3] = {ux / l, uy / l, uz / l};
    dMass m;
    dBodyGetMass(b, &m);
    double iu[3];
    // ODE stores the 3 x 3 inertia matrix as rows of four values, the fourth being padding.
    // Element (r, c) is therefore I[r * 4 + c]. The matrix is in body coordinates, which match
    // world directions while the bodies have their identity build orientation.
    for (int r = 0; r < 3; r++)
        iu[r] = m.I[r * 4 + 0] * u[0] + m.I[r * 4 + 1] * u[1] + m.I[r * 4 + 2] * u[2];
    double along = iu[0] * u[0] + iu[1] * u[1] + iu[2] * u[2];
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(iu[k], along * u[k], 1e-9) << what << " [" << k << "]";
}

// The body's moment of inertia about the unit vector along u: u' I u.
double moment_about(dBodyID b, double ux, double uy, double uz)
{
    double l = std::sqrt(ux * ux + uy * uy + uz * uz);
    double u[3] = {ux / l, uy / l, uz / l};
    dMass m;
    dBodyGetMass(b, &m);
    // Sums over the full matrix, products of inertia included, so the result holds for directions
    // that are not coordinate axes. With u = (1, 0, 0) it reduces to I[0].
    double sum = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            sum += u[r] * m.I[r * 4 + c] * u[c];
    return sum;
}

// Widened to double before the addition, so the expected mass doesn't pick up a float rounding of
// the sum. Hub and ring together form one wheel body.
double wheel_mass(const WheelGeometry &g) { return (double)g.hub_mass + g.ring_mass; }

// Checks a freshly built rider against its table entry, with the expected values worked out here
// from the table's masses and lengths. The table ends at a null pointer. Bikes are built and freed
// one at a time, so the checks rely on the build pose and nothing may step the world in between.
TEST_F(Bike, EveryTableBikeBuildsWithItsMassesAndJoints)
{
    for (int n = 0; bike_table[n]; n++) {
        const BikeInfo &b = *bike_table[n];
        SCOPED_TRACE(b.name);
        // The last four arguments are the skins, in the order body, head, bike, wheels. With null
        // for all four the defaults apply. No textures or models exist in this test, so creation
        // has to succeed without them.
        Rider *r = bike_create(b.name, n, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(rider_get_bike_name(r), b.name);
        EXPECT_EQ(r->slot, n);
        EXPECT_EQ(r->options, 0x0d);
        EXPECT_FLOAT_EQ(r->engine_inertia, b.engine_inertia);

        // Masses by body, in Rider.body order, and the sum.
        const double want[RIDER_BODY_COUNT] = {
            (double)b.frame_mass + 2.0 / 3.0 * b.rider_mass, wheel_mass(b.front_wheel), wheel_mass(b.rear_wheel),
            b.fork_mass, b.fork_mass, 2.0 * b.swingarm_mass, b.rider_mass / 3.0};
        // The rider's weight is split: two thirds ride rigidly with the frame and one third sits
        // in the torso. A 60 unit rider adds 40 to the frame and makes a torso of 20. The swingarm
        // body holds two boxes, hence twice swingarm_mass, while fork_mass is the mass of each
        // fork body.
        double total = 0;
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            dMass m;
            dBodyGetMass(r->body[i], &m);
            EXPECT_NEAR(m.mass, want[i], 1e-6) << "body " << i;
            EXPECT_TRUE(dMassCheck(&m)) << "body " << i;
            // ODE needs a body's centre of mass at the body's own origin, so the offsets are
            // compared with exact zero. A mass built from several parts has to be shifted back to
            // its centre before it is given to the body.
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(m.c[k], 0.0) << "body " << i << " centre of mass";
            total += want[i];
        }
        EXPECT_NEAR(r->total_mass, total, 1e-5);
        // The second sum uses the table's masses without the split of the rider, so it also shows
        // that the two shares add up to the whole rider.
        EXPECT_NEAR(r->total_mass, b.frame_mass + b.rider_mass + wheel_mass(b.front_wheel) +
                                       wheel_mass(b.rear_wheel) + 2 * b.fork_mass + 2 * b.swingarm_mass,
                    1e-5);

        // Build pose: positions and identity orientation.
        const float *pos[RIDER_BODY_COUNT] = {b.frame_pos, b.front_wheel.pos, b.rear_wheel.pos, b.fork_top,
                                              b.fork_bottom, b.swingarm_pos, b.torso_pos};
        // Checking the scalar part alone is enough for the orientation: the quaternion has unit
        // length, so a scalar of 1 forces the other three parts to zero. reset_pos must hold the
        // same positions because it describes the pose the bike was built in.
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            expect_vec(dBodyGetPosition(r->body[i]), pos[i], 1e-6, "body " + std::to_string(i));
            const dReal *q = dBodyGetQuaternion(r->body[i]);
            EXPECT_DOUBLE_EQ(q[0], 1.0);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(r->reset_pos[i][k], pos[i][k]);
        }
        // Finite rotation mode makes ODE integrate orientation more accurately for bodies that
        // spin fast. The wheels need it; the frame keeps the cheaper default.
        EXPECT_EQ(dBodyGetFiniteRotationMode(r->body[RIDER_BODY_FRONT_WHEEL]), 1);
        EXPECT_EQ(dBodyGetFiniteRotationMode(r->body[RIDER_BODY_REAR_WHEEL]), 1);
        EXPECT_EQ(dBodyGetFiniteRotationMode(r->body[RIDER_BODY_FRAME]), 0);

        // Principal axes: wheels about the axle, fork legs along the steering axis,
        // swingarm boxes from the pivot to the rear axle.
        expect_principal_axis(r->body[RIDER_BODY_FRONT_WHEEL], 1, 0, 0, "front wheel");
        expect_principal_axis(r->body[RIDER_BODY_REAR_WHEEL], 1, 0, 0, "rear wheel");
        // steer runs from the fork's bottom to its top, and arm from the swingarm pivot to the
        // rear axle. Their sign makes no difference to the inertia checks, but the steering and
        // slider axes below must point up the fork, so don't swap the subtraction.
        double steer[3], arm[3];
        for (int k = 0; k < 3; k++) {
            steer[k] = (double)b.fork_top[k] - b.fork_bottom[k];
            arm[k] = (double)b.rear_wheel.pos[k] - b.pivot[k];
        }
        expect_principal_axis(r->body[RIDER_BODY_FORK_UPPER], steer[0], steer[1], steer[2], "fork");
        expect_principal_axis(r->body[RIDER_BODY_SWINGARM], arm[0], arm[1], arm[2], "swingarm");
        // The principal moments themselves. Fork: two cylinders of fork_mass / 2, radius
        // fork_width / 8, 2/3 of fork_length long, fork_width / 2 either side of the axis.
        {
            // The leg offset lies along x, so it adds nothing about x and m * off * off about the
            // other two axes. With m = 10, fork_width 0.8 and fork_length 3: rad = 0.1, off = 0.4,
            // len = 2. Along the fork that gives 0.05 + 1.6 = 1.65, about x 3.358, and about the
            // side axis 4.958.
            double m = b.fork_mass, rad = b.fork_width / 8.0, len = 2.0 / 3.0 * b.fork_length,
                   off = b.fork_width / 2.0;
            double across = m * (3 * rad * rad + len * len) / 12;
            double side[3] = {0, -steer[2], steer[1]};  // x cross the steering axis
            dBodyID fork_body = r->body[RIDER_BODY_FORK_UPPER];
            // The allowance grows with the size of the moment, because the table values are floats
            // and their relative rounding carries through. The small constant keeps it above zero
            // for very light parts.
            double tol = 1e-9 + 1e-6 * (across + m * off * off);
            EXPECT_NEAR(moment_about(fork_body, steer[0], steer[1], steer[2]), m * rad * rad / 2 + m * off * off, tol);
            EXPECT_NEAR(moment_about(fork_body, 1, 0, 0), across, tol);
            EXPECT_NEAR(moment_about(fork_body, side[0], side[1], side[2]), across + m * off * off, tol);
        }
        // Swingarm: two boxes of swingarm_mass each, (w/4, w/4, L), w/2 either side.
        {
            // Here m is one box, so the body's mass is 2 * m, unlike the fork block where m covers
            // both legs. With m = 5, w = 0.8 and len = 2: a = 0.2 and offset = 1.6. Along the arm
            // the moment is 0.067 + 1.6 = 1.667, about x 3.367, and about the side axis 4.967.
            double m = b.swingarm_mass, w = b.frame_box[0], a = w / 4;
            double len = std::sqrt(arm[0] * arm[0] + arm[1] * arm[1] + arm[2] * arm[2]);
            double side[3] = {0, -arm[2], arm[1]};
            dBodyID swingarm = r->body[RIDER_BODY_SWINGARM];
            double offset = 2 * m * (w / 2) * (w / 2);
            double tol = 1e-9 + 1e-6 * (2 * m * (a * a + len * len) / 12 + offset);
            EXPECT_NEAR(moment_about(swingarm, arm[0], arm[1], arm[2]), 2 * m * (a * a + a * a) / 12 + offset, tol);
            EXPECT_NEAR(moment_about(swingarm, 1, 0, 0), 2 * m * (a * a + len * len) / 12, tol);
            EXPECT_NEAR(moment_about(swingarm, side[0], side[1], side[2]), 2 * m * (a * a + len * len) / 12 + offset,
                        tol);
        }
        dMass fork;
        dBodyGetMass(r->body[RIDER_BODY_FORK_LOWER], &fork);
        dMass upper;
        dBodyGetMass(r->body[RIDER_BODY_FORK_UPPER], &upper);
        // Upper and lower fork bodies must have identical inertia, so the moments checked for the
        // upper one hold for the lower one too. All 12 stored values are compared, padding
        // included.
        for (int k = 0; k < 12; k++)
            EXPECT_EQ(fork.I[k], upper.I[k]);

        // Joints: kinds, bodies, anchors, axes, stops, feedback.
        struct JointCase {
            // first and second are the joint's body 0 and body 1. The order matters: swapping them
            // flips the sign of the angle or slide position, and with it the meaning of the
            // one-sided stops checked below.
            int index, type, first, second;
        } joints[] = {
            {RIDER_JOINT_FRONT_AXLE, dJointTypeHinge, RIDER_BODY_FORK_LOWER, RIDER_BODY_FRONT_WHEEL},
            {RIDER_JOINT_REAR_AXLE, dJointTypeHinge, RIDER_BODY_SWINGARM, RIDER_BODY_REAR_WHEEL},
            {RIDER_JOINT_STEERING, dJointTypeHinge, RIDER_BODY_FORK_UPPER, RIDER_BODY_FRAME},
            {RIDER_JOINT_FORK, dJointTypeSlider, RIDER_BODY_FORK_UPPER, RIDER_BODY_FORK_LOWER},
            {RIDER_JOINT_SWINGARM, dJointTypeHinge, RIDER_BODY_SWINGARM, RIDER_BODY_FRAME},
            {RIDER_JOINT_RIDER, dJointTypeHinge2, RIDER_BODY_TORSO, RIDER_BODY_FRAME},
        };
        for (const JointCase &c : joints) {
            dJointID j = r->joint[c.index];
            EXPECT_EQ((int)dJointGetType(j), c.type) << "joint " << c.index;
            EXPECT_EQ(dJointGetBody(j, 0), r->body[c.first]) << "joint " << c.index;
            EXPECT_EQ(dJointGetBody(j, 1), r->body[c.second]) << "joint " << c.index;
            // ODE keeps the pointer it is given and writes forces through it at each step. The
            // feedback records live inside the Rider, so a Rider must stay at its address for as
            // long as its joints exist.
            EXPECT_EQ(dJointGetFeedback(j), &r->joint_feedback[c.index]);
        }
        // Wheels turn without limit, steering stops at 45 degrees to either side, and the swingarm
        // moves between -swingarm_travel and 0. The build pose is angle zero, so the swingarm
        // starts exactly on its upper stop.
        struct HingeCase {
            int index;
            const float *anchor;
            double axis[3];
            double lo, hi;
        } hinges[] = {
            {RIDER_JOINT_FRONT_AXLE, b.front_wheel.pos, {1, 0, 0}, -dInfinity, dInfinity},
            {RIDER_JOINT_REAR_AXLE, b.rear_wheel.pos, {1, 0, 0}, -dInfinity, dInfinity},
            {RIDER_JOINT_STEERING, b.fork_top, {steer[0], steer[1], steer[2]}, -M_PI / 4, M_PI / 4},
            {RIDER_JOINT_SWINGARM, b.pivot, {1, 0, 0}, -b.swingarm_travel, 0},
        };
        // ODE works out the first anchor from body 0 and the second from body 1, so agreement of
        // both with the table means the joint starts without any error to correct. The axis comes
        // back with unit length, so the expected one is divided by its length first.
        for (const HingeCase &h : hinges) {
            std::string what = "hinge " + std::to_string(h.index);
            dVector3 a1, a2, axis;
            dJointGetHingeAnchor(r->joint[h.index], a1);
            dJointGetHingeAnchor2(r->joint[h.index], a2);
            expect_vec(a1, h.anchor, 1e-6, what + " anchor");
            expect_vec(a2, h.anchor, 1e-6, what + " anchor 2");
            dJointGetHingeAxis(r->joint[h.index], axis);
            double l = std::sqrt(h.axis[0] * h.axis[0] + h.axis[1] * h.axis[1] + h.axis[2] * h.axis[2]);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(axis[k], h.axis[k] / l, 1e-9) << what << " axis";
            EXPECT_DOUBLE_EQ(dJointGetHingeParam(r->joint[h.index], dParamLoStop), h.lo) << what;
            EXPECT_DOUBLE_EQ(dJointGetHingeParam(r->joint[h.index], dParamHiStop), h.hi) << what;
            EXPECT_NEAR(dJointGetHingeAngle(r->joint[h.index]), 0, 1e-9) << what;
        }
        // With no bounce, a swingarm that reaches a stop is halted there instead of being thrown
        // back. The fork slider is given the same treatment.
        EXPECT_DOUBLE_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_SWINGARM], dParamBounce), 0);

        // The slide axis points up the fork with the upper body first, so a negative position
        // means the upper body has moved towards the lower one. Zero is the build pose and also
        // the upper stop, so the fork can shorten by fork_travel but not lengthen.
        dJointID fork_joint = r->joint[RIDER_JOINT_FORK];
        dVector3 slide;
        dJointGetSliderAxis(fork_joint, slide);
        double sl = std::sqrt(steer[0] * steer[0] + steer[1] * steer[1] + steer[2] * steer[2]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(slide[k], steer[k] / sl, 1e-9);
        EXPECT_DOUBLE_EQ(dJointGetSliderParam(fork_joint, dParamLoStop), -b.fork_travel);
        EXPECT_DOUBLE_EQ(dJointGetSliderParam(fork_joint, dParamHiStop), 0);
        EXPECT_DOUBLE_EQ(dJointGetSliderParam(fork_joint, dParamBounce), 0);
        EXPECT_NEAR(dJointGetSliderPosition(fork_joint), 0, 1e-9);

        dJointID seat = r->joint[RIDER_JOINT_RIDER];
        dVector3 anchor, a1, a2;
        // The anchor lies far ahead of the bike at torso height, since minus z is the front.
        // Turning about such a distant point moves the torso almost in a straight line: 0.01 rad
        // at 50 units is about half a unit.
        const float seat_anchor[3] = {0, b.torso_pos[1], -50};
        dJointGetHinge2Anchor(seat, anchor);
        expect_vec(anchor, seat_anchor, 1e-6, "rider anchor");
        dJointGetHinge2Anchor2(seat, anchor);
        expect_vec(anchor, seat_anchor, 1e-6, "rider anchor 2");
        dJointGetHinge2Axis1(seat, a1);
        dJointGetHinge2Axis2(seat, a2);
        // Axis 1 leans halfway between up and back in the plane x = 0, and axis 2 is plain x, so
        // the two are perpendicular. Both stops being zero locks the turn about axis 1.
        EXPECT_NEAR(a1[0], 0, 1e-12);
        EXPECT_NEAR(a1[1], M_SQRT1_2, 1e-12);
        EXPECT_NEAR(a1[2], M_SQRT1_2, 1e-12);
        EXPECT_NEAR(a2[0], 1, 1e-12);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(seat, dParamLoStop), 0);
        EXPECT_DOUBLE_EQ(dJointGetHinge2Param(seat, dParamHiStop), 0);

        // Wheel records and the growable arrays.
        EXPECT_EQ(r->front_wheel.body, r->body[RIDER_BODY_FRONT_WHEEL]);
        EXPECT_EQ(r->rear_wheel.body, r->body[RIDER_BODY_REAR_WHEEL]);
        EXPECT_FLOAT_EQ(r->front_wheel.axle[0], 1);
        EXPECT_FLOAT_EQ(r->front_wheel.ring_radius, b.front_wheel.ring_radius);
        EXPECT_FLOAT_EQ(r->rear_wheel.tube_radius, b.rear_wheel.tube_radius);
        // Room for 16 elements is set aside at creation. The gate times use 4-byte elements, which
        // is why the reset test appends an int32_t; the path arrays hold whole PathSample records.
        EXPECT_EQ(r->gate_times.elem_size, 4);
        EXPECT_EQ(r->gate_times.capacity, 16);
        EXPECT_NE(r->gate_times.items, nullptr);
        for (const GrowArray *a : {&r->path_samples[0], &r->path_samples[1], &r->robot_path}) {
            EXPECT_EQ(a->elem_size, (int32_t)sizeof(PathSample));
            EXPECT_EQ(a->capacity, 16);
            EXPECT_EQ(a->count, 0);
        }
        // Freed inside the loop so that the next bike, built at the same place, never shares the
        // world with this one.
        bike_free(r);
    }
}

TEST_F(Bike, WheelMassIsHubPlusRingAndCentred)
{
    // An odd ring: the 16 tube spheres sum to ring_mass and balance on the axle.
    WheelGeometry g = {{0, 0, 0}, 0.7f, 0.3f, 0.45f, 0.4f, 0.2f};
    // The geometry's fields after the position are ring radius 0.7, tube radius 0.3, ring mass
    // 0.45, hub radius 0.4 and hub mass 0.2, as the sums below use them.
    dMass m;
    bike_wheel_mass(&m, &g);
    EXPECT_NEAR(m.mass, (double)0.2f + 0.45f, 1e-12);
    // Exact zeros are required, not merely small values. Adding sixteen offset spheres can leave
    // rounding residue in the centre, and the body setup test demands a centre of exactly zero as
    // well.
    EXPECT_EQ(m.c[0], 0.0);
    EXPECT_EQ(m.c[1], 0.0);
    EXPECT_EQ(m.c[2], 0.0);
    // About the axle: hub sphere 2/5 m r^2, tubes 2/5 m t^2 + m R^2 each.
    double ixx = 0.4 * 0.2 * 0.4f * 0.4f + 0.45 * (0.4 * 0.3f * 0.3f + 0.7f * 0.7f);
    // The hub gives 0.4 * 0.2 * 0.16 = 0.0128 and the ring 0.45 * (0.036 + 0.49) = 0.2367,
    // together 0.2495. The number of spheres drops out because each carries an equal share of
    // ring_mass at the same distance from the axle.
    EXPECT_NEAR(m.I[0], ixx, 1e-7);
    // The ring is symmetric about the axle: equal inertia across it.
    EXPECT_NEAR(m.I[5], m.I[10], 1e-9);
}

// One lookup: the name asked for, which may be null, the bike that must come back, and whether the
// substitution has to be reported.
struct NameCase {
    const char *asked;
    const char *got;
    bool message;
};

// A name is first matched exactly, with case and year. Failing that, a name containing "125"
// becomes tx125 and anything else, empty and null included, becomes vx250f(2009). Creation still
// yields a rider in each of these cases.
TEST_F(Bike, UnknownNamesFallBackByClass)
{
    const NameCase cases[] = {
        {"tx125", "tx125", false},
        {"sz250(2008)", "sz250(2008)", false},
        {"zq450", "vx250f(2009)", true},
        {"tx250", "vx250f(2009)", true},  // no year: not in the table
        {"my125special", "tx125", true},
        {"TX125", "tx125", true},  // case matters for the lookup, "125" still matches
        {"", "vx250f(2009)", true},
        {nullptr, "vx250f(2009)", true},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.asked ? c.asked : "(null)");
        msg_reset();
        Rider *r = bike_create(c.asked, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(rider_get_bike_name(r), c.got);
        // A null name is reported as an empty one, so the null and empty cases expect the same
        // text. Because msg_reset runs for each case, the count has to be exactly one after a
        // fallback and zero after a direct hit.
        std::string text = std::string("bike info for '") + (c.asked ? c.asked : "") + "' not found using '" +
                           c.got + "' instead";
        EXPECT_EQ(messages_containing(text.c_str()), c.message ? 1 : 0) << text;
        bike_free(r);
    }
}

// Without a world there is nowhere to put bodies, so creation returns null, even for a known bike
// name. The fixture still owns the real world and destroys it in TearDown.
TEST_F(Bike, NoWorldNoRider)
{
    bike_set_world(nullptr);
    EXPECT_EQ(bike_create("tx125", 0, "1", nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Bike, SkinsFallBackToTheBikeDefaults)
{
    for (const char *name : {"tx250.png", "wheels.png", "rider_body.png", "rider_head.png", "tx250-red-team.png"})
        put_texture(name);
    // A null skin asks for the default of that part. The getters return the name with its leading
    // @, and the bike's default texture is named after the bike without the year.
    Rider *plain = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_get_bike_skin(plain), "@tx250.png");
    EXPECT_STREQ(rider_get_wheels_skin(plain), "@wheels.png");
    EXPECT_STREQ(rider_get_body_skin(plain), "@rider_body.png");
    EXPECT_STREQ(rider_get_head_skin(plain), "@rider_head.png");

    // A skin that loads is kept; one that does not falls back on its own.
    Rider *skinned =
        bike_create("tx250(2009)", 1, "2", "@nobody.png", nullptr, "@tx250-red-team.png", "@missing.png");
    // The four parts are judged separately. Here the bike skin loads and stays, the body and wheel
    // skins have no file and fall back, and the head was not asked for. One bad name must not
    // discard the good one.
    EXPECT_STREQ(rider_get_bike_skin(skinned), "@tx250-red-team.png");
    EXPECT_STREQ(rider_get_wheels_skin(skinned), "@wheels.png");
    EXPECT_STREQ(rider_get_body_skin(skinned), "@rider_body.png");
    EXPECT_STREQ(rider_get_head_skin(skinned), "@rider_head.png");
    // Without a model loader no model is there, and none is asked for.
    EXPECT_EQ(skinned->frame_model, nullptr);
    // Zero stands for no map. The blank loader also has no map functions, so creation has to cope
    // with null function pointers throughout.
    EXPECT_EQ(skinned->bike_normal_map, 0u);
    bike_free(plain);
    bike_free(skinned);
}

// One triangle as a ".km" file.
const char *KM_TRIANGLE = "KM1\n32 1 0.5 0.5 0.5 3 1\n"
                          "0 0 0  0 0 1  0 0\n"
                          "1 0 0  0 0 1  1 0\n"
                          "0 1 0  0 0 1  0 1\n"
                          "0 1 2\n";

// Runs the real loader on files in the data directory. Three riders cover a default skin, a skin
// whose frame variant exists and a skin whose frame variant is missing. The textures exist for all
// three, so the differences come from the models alone.
TEST_F(Bike, ModelsFromTheModelCacheWithSkinVariants)
{
    bike_model_loader = real_loader;
    for (const char *name : {"tx250.png", "wheels.png", "rider_body.png", "rider_head.png", "tx250-red-team.png",
                             "tx250-blue-team.png"})
        put_texture(name);
    // The omissions matter as much as the entries: there are no side plates and no rider plate at
    // all, the red skin has just a frame, and the blue skin has no model of its own.
    for (const char *name : {"tx250_frame.km", "tx250_fork_upper.km", "tx250_fork_lower.km", "tx250_swingarm.km",
                             "front_wheel.km", "rear_wheel.km", "rider_head.km", "rider_body.km", "rider_body_fp.km",
                             "tx250_frame-red.km"})
        put(name, KM_TRIANGLE);

    // Plain skins: the plain models; a missing one is reported and left NULL. No skin
    // texture means the default-texture pass runs too, so it is reported twice.
    Rider *plain = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The year in the bike's name is dropped for file names, so tx250(2009) loads tx250_frame.km.
    // Wheels and rider parts are shared names that don't mention the bike.
    EXPECT_STREQ(rider_get_bike_skin(plain), "@tx250.png");
    EXPECT_STREQ(model_get_name(plain->frame_model), "@tx250_frame.km");
    EXPECT_STREQ(model_get_name(plain->front_wheel_model), "@front_wheel.km");
    EXPECT_STREQ(model_get_name(plain->body_fp_model), "@rider_body_fp.km");
    EXPECT_NE(plain->head_model, nullptr);
    EXPECT_EQ(plain->side_plates_model, nullptr);
    EXPECT_EQ(plain->rider_plate_model, nullptr);
    EXPECT_EQ(messages_containing("Warning: Can't load @tx250_side_plates.km"), 2);
    // The rider plate loads without warnings.
    EXPECT_EQ(messages_containing("rider_plate"), 0);

    // The red frame exists: the red skin stays, and its other parts have no variant.
    msg_reset();
    // The part of the skin name between the dashes picks the variant, so tx250-red-team asks for
    // tx250_frame-red.km. Finding that frame settles the group: the missing red swingarm stays
    // null although a plain one exists, and a single warning shows that no second pass ran.
    Rider *red = bike_create("tx250(2009)", 1, "2", nullptr, nullptr, "@tx250-red-team.png", nullptr);
    EXPECT_STREQ(rider_get_bike_skin(red), "@tx250-red-team.png");
    EXPECT_STREQ(model_get_name(red->frame_model), "@tx250_frame-red.km");
    EXPECT_EQ(red->swingarm_model, nullptr);
    EXPECT_EQ(messages_containing("Warning: Can't load @tx250_swingarm-red.km"), 1);

    // No blue frame: the whole bike group falls back to the default texture.
    msg_reset();
    // The texture alone isn't enough to keep a skin. When the frame variant is missing, the skin
    // is replaced by the default and the whole group is loaded again, which brings back the plain
    // swingarm too and avoids mixing parts of two looks.
    Rider *blue = bike_create("tx250(2009)", 2, "3", nullptr, nullptr, "@tx250-blue-team.png", nullptr);
    EXPECT_STREQ(rider_get_bike_skin(blue), "@tx250.png");
    EXPECT_STREQ(model_get_name(blue->frame_model), "@tx250_frame.km");
    EXPECT_STREQ(model_get_name(blue->swingarm_model), "@tx250_swingarm.km");
    EXPECT_EQ(messages_containing("Warning: Can't load @tx250_frame-blue.km"), 1);
    // The cache hands out one record per file.
    EXPECT_EQ(blue->frame_model, plain->frame_model);
    // The plain and blue riders point at the same cached frame model, so freeing them one after
    // the other also exercises the release of a shared record.
    bike_free(plain);
    bike_free(red);
    bike_free(blue);
}

// A model loader that knows a fixed set of files and records every call.
struct ModelCall {
    // skin is stored as an empty string when the call passed null, because a std::string can't
    // hold null. warn is the flag exactly as the caller gave it.
    std::string model, skin;
    int warn;
};
// The loader consists of plain function pointers with no context argument, so the fakes have to
// talk to the test through globals. They outlive a test, which is why the user of the fakes clears
// or reassigns them before creating a rider.
std::vector<ModelCall> model_calls;
std::vector<std::string> known_models;
std::vector<std::string> map_calls;
// Just a distinct non-null address to compare with. It isn't a Mesh, so nothing may read through
// it.
Mesh *fake_mesh = reinterpret_cast<Mesh *>(&model_calls);

// A model is found for one particular skin, not in general. The key joins both, as in
// "@tx250_frame.km|@tx250.png", so the same frame asked for with the red skin returns null and
// provokes the fallback.
Mesh *fake_load_variant(const char *model, const char *skin, int warn)
{
    model_calls.push_back({model, skin ? skin : "", warn});
    std::string key = std::string(model) + "|" + (skin ? skin : "");
    for (const std::string &k : known_models)
        if (k == key)
            return fake_mesh;
    return nullptr;
}

// A skin without a dash has no variant and gives null. For "@wheels.png", the gold skin and ".foo"
// the result is "@wheels.png-variant.foo". The string comes from strdup, so it must be released
// with free.
char *fake_variant_name(const char *model, const char *skin, const char *extension)
{
    if (!strchr(skin, '-'))
        return nullptr;
    std::string v = std::string(model) + "-variant" + extension;
    return strdup(v.c_str());
}

// Returns 0, meaning no map, while the specular fake returns 77. The different results show
// whether each value ends up in its own field of the rider.
int32_t fake_normal(const char *skin, const char *base)
{
    map_calls.push_back(std::string("n ") + skin + " " + base);
    return 0;
}

int32_t fake_specular(const char *skin, const char *base)
{
    map_calls.push_back(std::string("s ") + skin + " " + base);
    return 77;
}

// Watches the fallback from the loader's side: which calls are made, how often, with which warn
// flag and in which order. The bike group has to fall back while the wheel group, whose variants
// are known, keeps its skin.
TEST_F(Bike, MissingModelsFallBackPerGroup)
{
    for (const char *name : {"tx250.png", "wheels.png", "rider_body.png", "rider_head.png", "tx250-red-team.png",
                             "wheels-gold-x.png"})
        put_texture(name);
    model_calls.clear();
    map_calls.clear();
    // The red bike has no frame variant; the gold wheels have both wheel variants.
    known_models = {"@tx250_frame.km|@tx250.png", "@front_wheel.km|@wheels-gold-x.png",
                    "@rear_wheel.km|@wheels-gold-x.png", "@rider_body.km|@rider_body.png",
                    "@rider_head.km|@rider_head.png"};
    bike_model_loader = {fake_load_variant, fake_variant_name, fake_normal, fake_specular};

    Rider *r = bike_create("tx250(2009)", 0, "1", "@rider_body.png", "@rider_head.png", "@tx250-red-team.png",
                           "@wheels-gold-x.png");
    EXPECT_STREQ(rider_get_bike_skin(r), "@tx250.png");
    EXPECT_STREQ(rider_get_wheels_skin(r), "@wheels-gold-x.png");
    EXPECT_EQ(r->frame_model, fake_mesh);
    EXPECT_EQ(r->front_wheel_model, fake_mesh);
    EXPECT_EQ(r->body_model, fake_mesh);
    EXPECT_EQ(r->head_model, fake_mesh);
    // The swingarm is unknown under both the red and the default skin, so it stays null after the
    // second pass. A missing part other than the frame doesn't prevent the rider from being
    // created.
    EXPECT_EQ(r->swingarm_model, nullptr);

    // The bike group is loaded twice, the second time with the default texture; the
    // rider plate and the first-person body load without warnings.
    int frame_loads = 0;
    for (const ModelCall &c : model_calls) {
        if (c.model == "@tx250_frame.km")
            frame_loads++;
        if (c.model == "@rider_plate.km" || c.model == "@rider_body_fp.km")
            EXPECT_EQ(c.warn, 0) << c.model;
        else
            EXPECT_EQ(c.warn, 1) << c.model;
    }
    // One call with the red skin fails and one with the default succeeds. The front wheel is found
    // at the first attempt, so its group must be loaded once.
    EXPECT_EQ(frame_loads, 2);
    int wheel_loads = 0;
    for (const ModelCall &c : model_calls)
        if (c.model == "@front_wheel.km")
            wheel_loads++;
    EXPECT_EQ(wheel_loads, 1);

    // Maps: the variant base for a skin with a variant, the default texture otherwise.
    const std::vector<std::string> want_maps = {
        "n @tx250.png @tx250.png",
        "s @tx250.png @tx250.png",
        "n @wheels-gold-x.png @wheels.png-variant.foo",
        "s @wheels-gold-x.png @wheels.png-variant.foo",
        "n @rider_body.png @rider_body.png",
        "s @rider_body.png @rider_body.png",
        "n @rider_head.png @rider_head.png",
        "s @rider_head.png @rider_head.png",
    };
    // Comparing whole vectors fixes the number and the order of the calls: bike, wheels, body,
    // head, with normal before specular. The bike entries name the default texture, so the maps
    // must be requested after the skin fallback has been decided.
    EXPECT_EQ(map_calls, want_maps);
    EXPECT_EQ(r->bike_specular_map, 77u);
    EXPECT_EQ(r->bike_normal_map, 0u);
    bike_free(r);
}

// The byte counter starts at 1000 rather than zero, so the test can tell adding and subtracting
// the plate's size from overwriting the total.
TEST_F(Bike, PlateComesAndGoesWithItsExactBytes)
{
    texture_bytes_total = 1000;
    Rider *r = bike_create("tx125", 3, "123456789", nullptr, nullptr, nullptr, nullptr);
    // The number is cut to its first seven characters; the remaining two are dropped without
    // failing the creation.
    EXPECT_STREQ(rider_get_number(r), "1234567");
    ASSERT_NE(r->plate_texture, 0u);
    const TexRecordedTexture *t = tex_record_find((int32_t)r->plate_texture);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->deleted, 0);
    // A 128 x 128 RGBA chain: 4 x (128^2 + 64^2 + ... + 1) bytes.
    EXPECT_EQ(r->plate_bytes, 87380);
    EXPECT_EQ(texture_bytes_total, 1000 + 87380);
    // The texture id is copied before bike_free, because the rider can't be read afterwards. The
    // recorder keeps entries for deleted textures, which lets the last check demand exactly one
    // deletion.
    int32_t plate = (int32_t)r->plate_texture;
    bike_free(r);
    EXPECT_EQ(texture_bytes_total, 1000);
    EXPECT_EQ(tex_record_find(plate)->deleted, 1);
}

// Two riders on the same bike must get separate shapes built from a shared template. If they
// shared the sphere array, a change made for one rider would show up on the other.
TEST_F(Bike, ShapesAreOwnInstancesAndMissingOnesAreReported)
{
    const std::string sphere = "1 0 0 0 0.5 1.0 2500 250\n";
    // The rear wheel's file is left out on purpose. Its shape stays null, the rider is created
    // anyway, and each of the two riders reports the missing file.
    for (const char *name : {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                             "generic_swingarm.shp", "generic_rider.shp", "front_wheel.shp"})
        put(name, sphere);
    Rider *a = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Rider *b = bike_create("tx250(2009)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    for (Rider *r : {a, b}) {
        for (Shape *s : {r->frame_shape, r->fork_upper_shape, r->fork_lower_shape, r->swingarm_shape, r->rider_shape,
                         r->front_wheel_shape}) {
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->template_shape, nullptr);
            EXPECT_EQ(s->count, 1);
        }
        EXPECT_EQ(r->rear_wheel_shape, nullptr);
    }
    EXPECT_NE(a->frame_shape, b->frame_shape);
    EXPECT_NE(a->frame_shape->spheres, b->frame_shape->spheres);
    EXPECT_EQ(messages_containing("Warning: Can't load @rear_wheel.shp"), 2);
    bike_free(a);
    bike_free(b);
}

// Each rider owns seven bodies and six joints, so two riders make 14 and 12. The counts come from
// ODE's own dump rather than from the rider's arrays, so anything left behind after a free would
// be noticed. Freeing null is allowed.
TEST_F(Bike, FreeLeavesNothingInTheWorld)
{
    Rider *a = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Rider *b = bike_create("m50t", 1, "2", nullptr, nullptr, nullptr, nullptr);
    int bodies, joints;
    count_world(world, &bodies, &joints);
    EXPECT_EQ(bodies, 14);
    EXPECT_EQ(joints, 12);
    bike_free(a);
    count_world(world, &bodies, &joints);
    EXPECT_EQ(bodies, 7);
    EXPECT_EQ(joints, 6);
    bike_free(b);
    count_world(world, &bodies, &joints);
    EXPECT_EQ(bodies, 0);
    EXPECT_EQ(joints, 0);
    bike_free(nullptr);
}

TEST_F(Bike, RotateQuarterTurnFacesMinusX)
{
    Rider *r = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // A quarter turn about y takes (x, y, z) to (z, y, -x). The frame, built at z = 3.6, therefore
    // lands at x = 3.6, and the front direction (0, 0, -1) becomes (-1, 0, 0).
    bike_rotate(r, 0, 1, 0, (float)(M_PI / 2));
    const float frame[3] = {3.6f, 1.98f, 0};
    expect_vec(dBodyGetPosition(r->body[RIDER_BODY_FRAME]), frame, 1e-5, "frame");
    dVector3 front;
    dBodyVectorToWorld(r->body[RIDER_BODY_FRAME], 0, 0, -1, front);
    EXPECT_NEAR(front[0], -1, 1e-6);
    EXPECT_NEAR(front[2], 0, 1e-6);
    // Every body turned the same way, around the origin.
    const BikeInfo &b = r->info;
    const float torso[3] = {b.torso_pos[2], b.torso_pos[1], -b.torso_pos[0]};
    expect_vec(dBodyGetPosition(r->body[RIDER_BODY_TORSO]), torso, 1e-5, "torso");
    // The orientation is replaced, not composed.
    bike_rotate(r, 0, 1, 0, (float)(M_PI / 2));
    // Had the second call been composed with the first, the bike would have made half a turn and
    // front[0] would be 0. Positions are a different matter: a further call turns them again, so
    // callers reset before placing a bike.
    dBodyVectorToWorld(r->body[RIDER_BODY_FRAME], 0, 0, -1, front);
    EXPECT_NEAR(front[0], -1, 1e-6);
    // A degenerate call changes nothing.
    bike_rotate(r, 0, 1, 0, NAN);
    // A NaN angle and an infinite offset must both be ignored. Once such a value got into a body's
    // position, it would spread through the joints to the rest of the bike at the next step.
    bike_translate(r, INFINITY, 0, 0);
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(r->body[RIDER_BODY_FRAME])[0]));
    bike_free(r);
}

// A flat test terrain: 2^(n+1)+1 vertices a side at one height.
struct FlatTerrain {
    // Depth 6 gives a side of 2^7 + 1 = 129 vertices, and at a spacing of 4 the field is 512 units
    // wide. calloc leaves the other members zero.
    TerrainField *t;
    std::vector<float> heights;
    FlatTerrain(float height)
    {
        t = (TerrainField *)calloc(1, sizeof(TerrainField));
        t->depth = 6;
        t->side = (1 << 7) + 1;
        t->spacing = 4;
        heights.assign((size_t)t->side * t->side, height);
        // The field points into this object's own vector and the destructor frees just the struct.
        // The vector must not be resized afterwards, and the object must not be copied, or t would
        // be freed twice.
        t->heights = heights.data();
    }
    ~FlatTerrain() { free(t); }
};

// Lowest point of a tyre (an upright torus) above the terrain.
double tyre_clearance(const Wheel &w, const TerrainField *t)
{
    // The ground is sampled straight below the wheel's centre, which is exact on flat terrain. The
    // formula holds while the axle is level, so it suits a bike turned about y but not one lying
    // on its side.
    const dReal *p = dBodyGetPosition(w.body);
    return p[1] - w.ring_radius - w.tube_radius - terrain_height_at(t, (float)p[0], (float)p[2]);
}

// First places a bike the way a start would, then spoils its state and checks that bike_reset
// restores the build pose and the cleared values. The two halves belong together: the reset has to
// undo the placement as well as the crash.
TEST_F(Bike, PlacedOnFlatGroundAndResetBack)
{
    FlatTerrain ground(12.5f);
    Rider *r = bike_create("vx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const float x = 200, z = 150, heading = 0.75f;

    // Reset, rotate and translate until both tyres clear the ground, as the grid does.
    float y = terrain_height_at(ground.t, x, z);
    int tries = 0;
    for (;; tries++) {
        // Guards against an endless loop if the clearance never becomes positive. Sixty-four
        // raises of 0.25 would lift the bike 16 units.
        ASSERT_LT(tries, 64);
        // The order matters. Rotation turns positions about the world origin, so it has to come
        // before the translation, and the reset first removes the turn and shift of the previous
        // attempt, which would otherwise add up.
        bike_reset(r);
        bike_rotate(r, 0, 1, 0, heading);
        bike_translate(r, x, y, z);
        if (tyre_clearance(r->front_wheel, ground.t) > 0 && tyre_clearance(r->rear_wheel, ground.t) > 0)
            break;
        y += 0.25f;
    }
    // At the build pose the tyres sink a little into the ground plane: one raise.
    EXPECT_EQ(tries, 1);
    // The search starts at the ground height 12.5, where at least one tyre isn't clear, and
    // succeeds at 12.5 + 0.25.
    EXPECT_FLOAT_EQ(y, 12.75f);
    // Each body is the build pose turned by the heading and moved to the spot.
    const BikeInfo &b = r->info;
    const float *pos[RIDER_BODY_COUNT] = {b.frame_pos, b.front_wheel.pos, b.rear_wheel.pos, b.fork_top,
                                          b.fork_bottom, b.swingarm_pos, b.torso_pos};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        // The usual turn about y. At a heading of zero it leaves the offsets alone; at a quarter
        // turn x takes the old z and z takes minus the old x, as in the rotation test.
        float want[3] = {x + pos[i][0] * std::cos(heading) + pos[i][2] * std::sin(heading), y + pos[i][1],
                         z - pos[i][0] * std::sin(heading) + pos[i][2] * std::cos(heading)};
        expect_vec(dBodyGetPosition(r->body[i]), want, 1e-4, "body " + std::to_string(i));
    }

    // Dirty every piece of state bike_reset owns, and crash the rider.
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        dBodySetLinearVel(r->body[i], 3, -4, 5);
        dBodySetAngularVel(r->body[i], 1, 2, 3);
        dBodyAddForce(r->body[i], 10, 10, 10);
    }
    // Attaching a joint to no bodies takes it out of action without destroying it, which is how a
    // thrown rider is represented. The same joint can be attached again later, and the reset must
    // do so.
    dJointAttach(r->joint[RIDER_JOINT_RIDER], nullptr, nullptr);
    r->crash_timer = 400;
    r->gear = 3;
    r->shift_request = 1;
    r->throttle = r->steer = r->lean = r->foot_down = 0.5f;
    r->engine_speed = 900;
    r->clutch_phase = 2;
    r->gates_passed = 7;
    int32_t tick = 5;
    // An element goes into three of the growable arrays, so that a count of zero after the reset
    // proves they were emptied rather than never used.
    kobl_array_append(&r->gate_times, &tick);
    PathSample sample = {};
    kobl_array_append(&r->path_samples[1], &sample);
    kobl_array_append(&r->robot_path, &sample);
    r->robot_personality = 2;
    r->robot_throttle_cut_tick = 12;
    r->robot_pinned_tick = 30;
    r->segment_line_ids[2] = 9;
    r->finished = 1;
    r->ground_state = 2;
    r->bump_timer = -640;
    r->last_rider_contact_tick = 88;
    r->landing_factor = 3;
    r->torso_vel_ring[1][2] = 40;
    r->joint_feedback[2].f1[0] = 5;
    r->joint_feedback[RIDER_JOINT_RIDER].t2[1] = 6;

    bike_reset(r);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        expect_vec(dBodyGetPosition(r->body[i]), pos[i], 1e-6, "reset body " + std::to_string(i));
        const dReal *v = dBodyGetLinearVel(r->body[i]);
        const dReal *w = dBodyGetAngularVel(r->body[i]);
        const dReal *f = dBodyGetForce(r->body[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(v[k], 0.0);
            EXPECT_EQ(w[k], 0.0);
            EXPECT_EQ(f[k], 0.0);
            EXPECT_FLOAT_EQ(r->reset_pos[i][k], pos[i][k]);
        }
        EXPECT_DOUBLE_EQ(dBodyGetQuaternion(r->body[i])[0], 1.0);
    }
    // The order of the bodies is checked again because re-attaching them the other way round would
    // reverse the joint's sense, even though it would still hold the two together.
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0), r->body[RIDER_BODY_TORSO]);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 1), r->body[RIDER_BODY_FRAME]);
    EXPECT_EQ(r->crash_timer, 0);
    EXPECT_EQ(r->gear, 0);
    EXPECT_EQ(r->shift_request, 0);
    EXPECT_EQ(r->throttle + r->steer + r->lean + r->foot_down, 0);
    EXPECT_EQ(r->engine_speed, 0);
    EXPECT_EQ(r->clutch_phase, 0);
    EXPECT_EQ(r->gates_passed, 0);
    EXPECT_EQ(r->gate_times.count, 0);
    EXPECT_EQ(r->path_samples[1].count, 0);
    EXPECT_EQ(r->robot_path.count, 0);
    EXPECT_NE(r->gate_times.items, nullptr);  // emptied, not freed
    EXPECT_EQ(r->robot_personality, 0);
    // Several fields don't rest at zero: the throttle cut tick goes to -1000000, the pinned and
    // contact ticks to -1, and landing_factor to 1. Clearing the whole struct with zeros would
    // therefore not be a correct reset.
    EXPECT_EQ(r->robot_throttle_cut_tick, -1000000);
    EXPECT_EQ(r->robot_pinned_tick, -1);
    EXPECT_EQ(r->segment_line_ids[2], 0);
    EXPECT_EQ(r->finished, 0);
    EXPECT_EQ(r->ground_state, 0);
    EXPECT_EQ(r->bump_timer, 0);
    EXPECT_EQ(r->last_rider_contact_tick, -1);
    EXPECT_EQ(r->landing_factor, 1.0f);
    for (int s = 0; s < 4; s++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(r->torso_vel_ring[s][k], 0) << "torso_vel_ring " << s;
    EXPECT_EQ(r->joint_feedback[2].f1[0], 0);
    EXPECT_EQ(r->joint_feedback[RIDER_JOINT_RIDER].t2[1], 0);
    // The settings are not part of the clean state.
    EXPECT_EQ(r->options, 0x0d);
    bike_free(r);
}

// Seating must work from the frame's present place and tilt, not from the build pose. The bike is
// therefore turned about a slanted axis and moved before the rider is put back, with the frame
// left where it is.
TEST_F(Bike, SeatingFollowsTheFrameWhereverItIs)
{
    Rider *r = bike_create("bz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeInfo &b = r->info;
    // A crash: the rider joint detached, the torso thrown off, the bike on its side.
    dJointAttach(r->joint[RIDER_JOINT_RIDER], nullptr, nullptr);
    // A force left over from before the crash. If seating kept it, code reading the feedback
    // before the next step would see a load that no longer exists.
    r->joint_feedback[RIDER_JOINT_RIDER].f1[1] = 99;
    dBodySetPosition(r->body[RIDER_BODY_TORSO], 40, 2, 9);
    bike_rotate(r, 0.3f, 0.2f, 1, 1.2f);
    bike_translate(r, 5, 6, -7);

    bike_seat_rider(r);
    dBodyID frame = r->body[RIDER_BODY_FRAME], torso = r->body[RIDER_BODY_TORSO];
    dVector3 seat, anchor, axis;
    // The bodies are built without rotation, so the difference of two build positions is also an
    // offset in the frame's own coordinates. ODE turns and shifts it with the frame to give the
    // place where the torso belongs.
    dBodyGetRelPointPos(frame, b.torso_pos[0] - b.frame_pos[0], b.torso_pos[1] - b.frame_pos[1],
                        b.torso_pos[2] - b.frame_pos[2], seat);
    const dReal *p = dBodyGetPosition(torso);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p[k], seat[k], 1e-5);
    // Compared exactly: the torso must take over the frame's rotation as it is, since any
    // difference would be a starting error for the joint.
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(dBodyGetRotation(torso)[k], dBodyGetRotation(frame)[k]);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0), torso);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 1), frame);
    EXPECT_EQ(r->joint_feedback[RIDER_JOINT_RIDER].f1[1], 0);
    // Anchor and axes as at the build pose, carried along with the frame.
    dVector3 want;
    // The build pose anchor (0, torso height, -50), expressed relative to the frame. The allowance
    // is wider than for the seat because the long arm magnifies small rounding in the orientation.
    dBodyGetRelPointPos(frame, -b.frame_pos[0], b.torso_pos[1] - b.frame_pos[1], -50 - b.frame_pos[2], want);
    dJointGetHinge2Anchor(r->joint[RIDER_JOINT_RIDER], anchor);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(anchor[k], want[k], 1e-4);
    dBodyVectorToWorld(frame, 0, M_SQRT1_2, M_SQRT1_2, want);
    dJointGetHinge2Axis1(r->joint[RIDER_JOINT_RIDER], axis);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(axis[k], want[k], 1e-9);
    // Seated, the torso holds still against the frame through a few steps.
    for (int s = 0; s < 16; s++)
        dWorldStep(world, 1.0 / 128);
    // Brings the torso's world position back into frame coordinates, so the falling and turning of
    // the whole bike cancel out. Sixteen steps are an eighth of a second, and the joint may give a
    // hundredth of a unit in that time.
    dVector3 rel;
    dBodyGetPosRelPoint(frame, dBodyGetPosition(torso)[0], dBodyGetPosition(torso)[1], dBodyGetPosition(torso)[2],
                        rel);
    EXPECT_NEAR(rel[0], b.torso_pos[0] - b.frame_pos[0], 1e-2);
    EXPECT_NEAR(rel[1], b.torso_pos[1] - b.frame_pos[1], 1e-2);
    EXPECT_NEAR(rel[2], b.torso_pos[2] - b.frame_pos[2], 1e-2);
    bike_free(r);
}

TEST_F(Bike, DisableEnableAndVelocityKeeping)
{
    Rider *r = bike_create("sz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_disable(r);
    for (dBodyID b : r->body)
        EXPECT_FALSE(dBodyIsEnabled(b));
    bike_enable(r);
    for (dBodyID b : r->body)
        EXPECT_TRUE(dBodyIsEnabled(b));

    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        // Each body gets its own speed, from -30 to -36 along z, so a mix-up between bodies in
        // saving or restoring would be seen.
        dBodySetLinearVel(r->body[i], 0, 0, -30.0 - i);
        dBodySetAngularVel(r->body[i], 0.1 * i, 0, 0);
    }
    bike_save_velocities(r);
    dWorldStep(world, 1.0 / 128);
    // Confirms that the step really changed the velocities; gravity alone adds 32 / 128 = 0.25
    // downwards. Without this check, a restore that did nothing could pass.
    EXPECT_NE(dBodyGetLinearVel(r->body[RIDER_BODY_FRAME])[1], 0.0);
    bike_restore_velocities(r);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(r->body[i]);
        EXPECT_EQ(v[1], 0.0);
        // Saved velocities go through float, so the expected value takes the same route before an
        // exact comparison. It matters for values such as 0.1, which float and double round
        // differently.
        EXPECT_EQ(v[2], (double)(float)(-30.0 - i));
        EXPECT_EQ(dBodyGetAngularVel(r->body[i])[0], (double)(float)(0.1 * i));
    }
    bike_free(r);
}

// Distance between where the two bodies of a hinge see its anchor.
double hinge_gap(dJointID j)
{
    // Each anchor is carried by a different body, so they coincide while the joint holds and drift
    // apart when the solver fails to keep the bodies together.
    dVector3 a, b;
    dJointGetHingeAnchor(j, a);
    dJointGetHingeAnchor2(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(Bike, FreeStepsStayFiniteAndTogether)
{
    // Every bike, and the mass distribution at the ends of its range.
    for (int n = 0; bike_table[n]; n++) {
        SCOPED_TRACE(bike_table[n]->name);
        Rider *r = bike_create(bike_table[n]->name, n, "1", nullptr, nullptr, nullptr, nullptr);
        // Even entries use 0.5 and odd ones 0.33. It is set before any step, so the whole fall
        // runs with the changed masses, which checks that the new distribution still gives bodies
        // ODE can simulate.
        rider_set_mass_distribution(r, n % 2 ? 0.33f : 0.5f);
        bike_rotate(r, 0, 1, 0, 0.3f * n);
        bike_translate(r, 10.0f * n, 50, 0);
        dBodySetAngularVel(r->body[RIDER_BODY_FRONT_WHEEL], 40, 0, 0);
        dBodySetAngularVel(r->body[RIDER_BODY_REAR_WHEEL], 40, 0, 0);
        // No terrain takes part here, so just gravity, the wheel spin and the joints act.
        // Sixty-four steps of 1/128 make half a second.
        for (int step = 0; step < 64; step++)
            dWorldStep(world, 1.0 / 128);
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            const dReal *p = dBodyGetPosition(r->body[i]);
            const dReal *q = dBodyGetQuaternion(r->body[i]);
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(std::isfinite(p[k])) << "body " << i;
            for (int k = 0; k < 4; k++)
                EXPECT_TRUE(std::isfinite(q[k])) << "body " << i;
        }
        // Half a second of free fall: about 4 ft down, all bodies together.
        double fall = 50 + r->info.frame_pos[1] - dBodyGetPosition(r->body[RIDER_BODY_FRAME])[1];
        // The formula gives 4 units. ODE updates velocity before position, so its sum comes to
        // 0.25 / 128 * (1 + ... + 64) = 4.0625; the tolerance covers that and small movements of
        // the frame against the rest of the bike.
        EXPECT_NEAR(fall, 0.5 * 32 * 0.5 * 0.5, 0.2);
        for (int j : {RIDER_JOINT_FRONT_AXLE, RIDER_JOINT_REAR_AXLE, RIDER_JOINT_STEERING, RIDER_JOINT_SWINGARM})
            EXPECT_LT(hinge_gap(r->joint[j]), 1e-3) << "joint " << j;
        dVector3 a, c;
        dJointGetHinge2Anchor(r->joint[RIDER_JOINT_RIDER], a);
        dJointGetHinge2Anchor2(r->joint[RIDER_JOINT_RIDER], c);
        EXPECT_LT(std::fabs(a[0] - c[0]) + std::fabs(a[1] - c[1]) + std::fabs(a[2] - c[2]), 1e-2);
        // The slider may pass its stops by a thousandth, because ODE's stops are constraints
        // corrected over time and not hard clamps.
        double fork = dJointGetSliderPosition(r->joint[RIDER_JOINT_FORK]);
        EXPECT_GT(fork, -r->info.fork_travel - 1e-3);
        EXPECT_LT(fork, 1e-3);
        bike_free(r);
    }
}

}  // namespace
