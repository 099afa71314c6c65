// The contact passes: arcade grip, the terrain pass with its upside-down crash and
// ground state, the object test and object crash, rider pairs (joints for a rider's
// first pair in a step, penalties after, bump timers, contact ticks, line ids), the
// skip flag, and the tether.
#include "sim/rider_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/body_math.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/rider_crash.h"
#include "terrain/object_grid.h"
#include "terrain/race_clock.h"
#include "terrain/track_objects.h"
#include "terrain/terrain.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

namespace {

using Seen = SeenContact;
std::vector<Seen> &seen = seen_contacts;

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class RiderContacts : public ::testing::Test {
protected:
    BikeWorld bw;
    dWorldID &world = bw.world;
    dJointGroupID &group = bw.group;
    std::vector<Rider *> riders;
    std::vector<TestBall *> balls;

    void SetUp() override
    {
        bw.open("rider-contacts", nullptr);
        race_tick = 100;
        seen.clear();
        contact_observer = contact_record;
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        free_riders_and_balls(riders, balls);
        bw.close();
        shape_free_all();
    }
    // A rider without shapes, moved by (dx, dy, dz) from its build pose.
    Rider *rider(float dx = 0, float dy = 0, float dz = 0)
    {
        Rider *r = bike_create("tx250(2009)", (int)riders.size(), "1", nullptr, nullptr, nullptr, nullptr);
        for (Shape **s : rider_part_shapes(r)) {
            free(*s);
            *s = nullptr;
        }
        bike_translate(r, dx, dy, dz);
        riders.push_back(r);
        return r;
    }
    Shape *ball(float radius)
    {
        balls.push_back(new TestBall(radius));
        return &balls.back()->inst;
    }
    void set_velocity(Rider *r, float vx, float vy, float vz)
    {
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, vx, vy, vz);
    }
    int joints_seen() const { return (int)seen.size(); }
};

TEST_F(RiderContacts, ArcadeGripFallsWithTheRoll)
{
    struct Case {
        float roll;
        int arcade;
        float grip;
    } cases[] = {
        {0, 1, 1.0f},        {(float)M_PI / 8, 1, 0.8125f}, {(float)M_PI / 4, 1, 0.625f},
        {(float)M_PI / 2, 1, 0.625f}, {-(float)M_PI / 8, 1, 0.8125f}, {(float)M_PI / 4, 0, 1.0f},
    };
    for (const Case &c : cases) {
        Rider *r = rider();
        bike_reset(r);
        bike_rotate(r, 0, 0, 1, c.roll);  // about the bike's length
        r->options = c.arcade ? RIDER_OPT_ARCADE : 0;
        EXPECT_NEAR(rider_grip_factor(r), c.grip, 1e-5) << "roll " << c.roll << " arcade " << c.arcade;
    }
    // The tyre contacts take it: a rolled arcade bike on the ground gets mu 0.625.
    TestField f(0);
    terrain = f.t;
    Rider *r = rider();
    bike_reset(r);
    bike_rotate(r, 0, 0, 1, (float)M_PI / 4);
    r->options = RIDER_OPT_ARCADE;
    const dReal *hub = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
    bike_translate(r, 100, -(float)hub[1] + 0.9f, 100);  // the rolled tyre just into the ground
    seen.clear();
    EXPECT_NE(bike_collide_terrain(r), 0);
    ASSERT_FALSE(seen.empty());
    for (const Seen &s : seen) {
        if (s.first == r->body[RIDER_BODY_FRONT_WHEEL] || s.first == r->body[RIDER_BODY_REAR_WHEEL]) {
            EXPECT_NEAR(s.contact.surface.mu, 0.625, 1e-5);
        }
    }
}

TEST_F(RiderContacts, NoTerrainNoContact)
{
    Rider *r = rider();
    r->front_wheel.depth = r->rear_wheel.depth = 0.2f;
    EXPECT_EQ(bike_collide_terrain(r), 0);
    EXPECT_EQ(r->front_wheel.depth, 0);
    EXPECT_EQ(r->rear_wheel.depth, 0);
    EXPECT_EQ(rider_collide_none(), 0);
}

// The torso's ball on the ground, upright or upside down, at a given speed and state.
TEST_F(RiderContacts, TorsoOnTheGroundCrashesOnlyUpsideDownAndFast)
{
    struct Case {
        bool upside_down;
        float speed;
        int32_t crash_timer;
        float bump;
        bool crash;
    } cases[] = {
        {false, 10, 0, 0, false}, {true, 4.9f, 0, 0, false}, {true, 6, 0, 0, true},
        {true, 6, 100, 0, false}, {true, 6, 0, -1, false},   {true, 6, 0, 50, true},
    };
    TestField f(0);
    terrain = f.t;
    for (const Case &c : cases) {
        Rider *r = rider();
        r->rider_shape = ball(1.0f);
        if (c.upside_down)
            bike_rotate(r, 0, 0, 1, (float)M_PI);
        const dReal *tp = dBodyGetPosition(r->body[RIDER_BODY_TORSO]);
        bike_translate(r, 200, -(float)tp[1] + 0.5f, 200);  // the ball half a foot into the ground
        set_velocity(r, 0, 0, -c.speed);
        r->crash_timer = c.crash_timer;
        r->bump_timer = c.bump;
        EXPECT_NE(bike_collide_terrain(r), 0);
        EXPECT_EQ(r->ground_state, 1);
        EXPECT_EQ(r->crash_timer, c.crash ? RIDER_CRASH_TICKS : c.crash_timer)
            << "upside down " << c.upside_down << " speed " << c.speed << " timer " << c.crash_timer << " bump "
            << c.bump;
        EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0) == nullptr, c.crash);
    }
}

TEST_F(RiderContacts, GroundStateOnlyFromPartsOtherThanTyresAndFrame)
{
    TestField f(0);
    terrain = f.t;
    Rider *r = rider(100, 0, 100);
    r->frame_shape = ball(3.0f);  // reaches the ground from the frame
    EXPECT_NE(bike_collide_terrain(r), 0);
    EXPECT_EQ(r->ground_state, 0);
    r->swingarm_shape = ball(2.0f);
    EXPECT_NE(bike_collide_terrain(r), 0);
    EXPECT_EQ(r->ground_state, 1);
    r->ground_state = 2;  // counted by the race progress: left alone
    EXPECT_NE(bike_collide_terrain(r), 0);
    EXPECT_EQ(r->ground_state, 2);
}

// A static ball in front of the torso, the torso running into it.
TEST_F(RiderContacts, ObjectCrashAboveTwentyFeetPerSecond)
{
    struct Case {
        float speed;
        float object_speed;  // of the object's body, same direction; 0 = static
        int32_t crash_timer;
        float bump;
        bool crash;
    } cases[] = {
        {20.0f, 0, 0, 0, false}, {21.0f, 0, 0, 0, true},  {21.0f, 0, 0, -1, false},
        {21.0f, 0, 60, 0, false}, {35.0f, 20, 0, 0, false}, {35.0f, 10, 0, 0, true},
    };
    for (const Case &c : cases) {
        Rider *r = rider();
        r->rider_shape = ball(1.0f);
        Shape *object = ball(1.0f);
        const dReal *tp = dBodyGetPosition(r->body[RIDER_BODY_TORSO]);
        float at[3] = {(float)tp[0] + 0.5f, (float)tp[1], (float)tp[2] - 1.5f};
        dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 0, 0, -c.speed);
        r->crash_timer = c.crash_timer;
        r->bump_timer = c.bump;
        dBodyID body = nullptr;
        if (c.object_speed > 0) {
            body = dBodyCreate(world);
            dBodySetPosition(body, at[0], at[1], at[2]);
            dBodySetLinearVel(body, 0, 0, -c.object_speed);
        }
        seen.clear();
        int m = rider_collide_object_crash(r, object, body, at, IDENTITY);
        EXPECT_EQ(m, RIDER_PART_TORSO);
        EXPECT_EQ(r->crash_timer, c.crash ? RIDER_CRASH_TICKS : c.crash_timer) << "speed " << c.speed;
        // One joint, on the torso, pushing it back from the object.
        ASSERT_EQ(joints_seen(), 1);
        EXPECT_EQ(seen[0].first, body ? body : r->body[RIDER_BODY_TORSO]);
        if (body)
            dBodyDestroy(body);
    }
}

// Each part of the rider alone against an object, and the skip flag.
TEST_F(RiderContacts, ObjectTestReportsEachPartAndSkipsTheFront)
{
    struct Part {
        Shape *Rider::*field;
        int body;
        int bit;
        bool skipped;
    } parts[] = {
        {&Rider::frame_shape, RIDER_BODY_FRAME, RIDER_PART_FRAME, false},
        {&Rider::fork_upper_shape, RIDER_BODY_FORK_UPPER, RIDER_PART_FORK_UPPER, true},
        {&Rider::fork_lower_shape, RIDER_BODY_FORK_LOWER, RIDER_PART_FORK_LOWER, true},
        {&Rider::swingarm_shape, RIDER_BODY_SWINGARM, RIDER_PART_SWINGARM, false},
        {&Rider::rider_shape, RIDER_BODY_TORSO, RIDER_PART_TORSO, false},
    };
    // Beyond the tyres' reach from every part body.
    Shape *object = ball(0.2f);
    for (const Part &p : parts) {
        Rider *r = rider();
        r->*p.field = ball(0.5f);
        const dReal *bp = dBodyGetPosition(r->body[p.body]);
        float at[3] = {(float)bp[0] + 0.6f, (float)bp[1], (float)bp[2]};
        EXPECT_EQ(rider_collide_object(r, object, nullptr, at, IDENTITY, 0, 0), p.bit);
        EXPECT_EQ(rider_collide_object(r, object, nullptr, at, IDENTITY, 0, 1), p.skipped ? 0 : p.bit);
        // Penalty forces make no joints.
        seen.clear();
        EXPECT_EQ(rider_collide_object(r, object, nullptr, at, IDENTITY, 1, 0), p.bit);
        EXPECT_EQ(joints_seen(), 0);
    }
    // The tyres, by their tori; the front one skipped.
    Rider *r = rider();
    const dReal *fw = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
    float low[3] = {(float)fw[0], (float)fw[1] - r->front_wheel.ring_radius - 0.1f, (float)fw[2]};
    EXPECT_EQ(rider_collide_object(r, object, nullptr, low, IDENTITY, 0, 0), RIDER_PART_FRONT_TYRE);
    EXPECT_EQ(rider_collide_object(r, object, nullptr, low, IDENTITY, 0, 1), 0);
    const dReal *rw = dBodyGetPosition(r->body[RIDER_BODY_REAR_WHEEL]);
    float back[3] = {(float)rw[0], (float)rw[1] - r->rear_wheel.ring_radius - 0.1f, (float)rw[2]};
    EXPECT_EQ(rider_collide_object(r, object, nullptr, back, IDENTITY, 0, 1), RIDER_PART_REAR_TYRE);
}

// Through the object grid's rider pass with the bike's hooks installed: the terrain
// pass runs, a statue the torso hits faster than 20 ft/s throws the rider, and
// every statue touched takes the tick; a camera-facing statue collides unrotated; a
// touch of a rider off the bike carries the mark that says so.
TEST_F(RiderContacts, ObjectGridPassWithTheBikesHooks)
{
    TestField f(0);
    terrain = f.t;  // 512 ft across: grid cells from 64 ft, 48 ft wide
    ObjgridHooks saved_hooks = objgrid_hooks;
    GrowArray saved_statues = statues;
    rider_contacts_install_hooks();
    objgrid_create();
    objgrid_merge_create();
    statues = GrowArray{nullptr, 0, 0, (int32_t)sizeof(Statue)};

    Rider *a = rider(200, 0, 200);
    a->rider_shape = ball(1.0f);
    Rider *b = rider(260, 0, 200);
    b->rider_shape = ball(1.0f);
    const dReal *ta = dBodyGetPosition(a->body[RIDER_BODY_TORSO]);
    const dReal *tb = dBodyGetPosition(b->body[RIDER_BODY_TORSO]);
    // One statue ahead of each torso. b's ball sits 3 ft along its statue's z and
    // the statue is turned half round: only the unrotated (camera-facing) test puts
    // the ball in front of b's torso.
    Shape *shapes[2] = {ball(1.0f), ball(1.0f)};
    TestBall *offset = balls.back();
    offset->local.z = 3;
    offset->tmpl.radius = offset->inst.radius = 4;
    for (int i = 0; i < 2; i++) {
        const dReal *t = i ? tb : ta;
        Statue st = {};
        st.shape = shapes[i];
        st.x = (float)t[0];
        st.y = (float)t[1];
        st.z = (float)t[2] - (i ? 4.5f : 1.5f);
        const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
        memcpy(st.orientation, half_turn, sizeof half_turn);
        st.face_camera = (float)i;
        st.last_contact_tick = -7;
        ASSERT_EQ(kobl_array_append(&statues, &st), 1);
    }
    objgrid_rebuild();
    dBodySetLinearVel(a->body[RIDER_BODY_TORSO], 0, 0, -25);
    dBodySetLinearVel(b->body[RIDER_BODY_TORSO], 0, 0, -15);
    a->front_wheel.depth = b->front_wheel.depth = 0.5f;  // the terrain pass rewrites these

    objgrid_collide_rider(a);
    objgrid_collide_rider(b);
    const Statue *st = (const Statue *)statues.items;
    EXPECT_EQ(st[0].last_contact_tick, race_tick);
    EXPECT_EQ(st[1].last_contact_tick, race_tick);
    EXPECT_EQ(a->crash_timer, RIDER_CRASH_TICKS);
    EXPECT_EQ(b->crash_timer, 0);  // 15 ft/s: no crash
    // The terrain pass ran: the build pose sits its tyres a little into the ground.
    float sink = a->front_wheel.ring_radius + a->front_wheel.tube_radius - a->info.front_wheel.pos[1];
    EXPECT_NEAR(a->front_wheel.depth, sink, 1e-4);
    // Thrown off, the rider lying against the statue is marked as off the bike; seated
    // again, the same touch is a part's only.
    EXPECT_EQ(objgrid_hooks.collide_object(a, shapes[0], &st[0].x, st[0].orientation),
              RIDER_PART_TORSO | RIDER_CONTACT_OFF_BIKE);
    a->crash_timer = 0;
    dBodySetLinearVel(a->body[RIDER_BODY_TORSO], 0, 0, 0);
    EXPECT_EQ(objgrid_hooks.collide_object(a, shapes[0], &st[0].x, st[0].orientation), RIDER_PART_TORSO);
    // Turned as its orientation says, b's statue is out of reach.
    Statue *mine = (Statue *)statues.items + 1;
    mine->face_camera = 0;
    race_tick++;
    objgrid_collide_rider(b);
    EXPECT_EQ(mine->last_contact_tick, race_tick - 1);

    free(statues.items);
    statues = saved_statues;
    objgrid_merge_free();
    objgrid_free();
    objgrid_hooks = saved_hooks;
}

// Rider pairs, each rider given only the part shapes a case needs, placed so that
// exactly those parts overlap.
class RiderPairs : public RiderContacts {
protected:
    // b moved so that its body bb sits 0.4 ft to the side of a's body ab.
    Rider *beside(Rider *a, int ab, int bb)
    {
        Rider *b = rider();
        const dReal *pa = dBodyGetPosition(a->body[ab]);
        const dReal *pb = dBodyGetPosition(b->body[bb]);
        bike_translate(b, (float)(pa[0] - pb[0]) + 0.4f, (float)(pa[1] - pb[1]), (float)(pa[2] - pb[2]));
        return b;
    }
};

TEST_F(RiderPairs, BumpTimersByWhoseFrontTouched)
{
    struct Case {
        const char *what;
        Shape *Rider::*a_part;
        int a_body;
        Shape *Rider::*b_part;
        int b_body;
        float a_speed, b_speed, a_bump, b_bump;
        float want_a, want_b;
        int want_mask;
    } cases[] = {
        {"both fronts at speed", &Rider::front_wheel_shape, RIDER_BODY_FRONT_WHEEL, &Rider::fork_lower_shape,
         RIDER_BODY_FORK_LOWER, 10, 10, 0, 0, 192, 192, RIDER_PART_FORK_LOWER},
        {"both fronts, b standing", &Rider::fork_lower_shape, RIDER_BODY_FORK_LOWER, &Rider::fork_lower_shape,
         RIDER_BODY_FORK_LOWER, 10, 2, 200, 0, 200, 0, RIDER_PART_FORK_LOWER},
        {"a's front tyre into b's frame", &Rider::front_wheel_shape, RIDER_BODY_FRONT_WHEEL, &Rider::frame_shape,
         RIDER_BODY_FRAME, 10, 0, 0, 0, 256, -640, RIDER_PART_FRAME},
        {"a standing still, front into b", &Rider::front_wheel_shape, RIDER_BODY_FRONT_WHEEL, &Rider::frame_shape,
         RIDER_BODY_FRAME, 3, 10, 0, 0, 0, -640, RIDER_PART_FRAME},
        {"b's front into a's torso", &Rider::rider_shape, RIDER_BODY_TORSO, &Rider::fork_lower_shape,
         RIDER_BODY_FORK_LOWER, 10, 10, 0, 0, -640, 256, RIDER_PART_FORK_LOWER},
        {"struck keeps a positive timer, deepens a negative one", &Rider::rider_shape, RIDER_BODY_TORSO,
         &Rider::fork_lower_shape, RIDER_BODY_FORK_LOWER, 10, 10, 100, 300, 100, 300, RIDER_PART_FORK_LOWER},
        {"struck at -700 stays", &Rider::frame_shape, RIDER_BODY_FRAME, &Rider::fork_lower_shape,
         RIDER_BODY_FORK_LOWER, 10, 10, -700, -50, -700, 256, RIDER_PART_FORK_LOWER},
        {"neither front", &Rider::frame_shape, RIDER_BODY_FRAME, &Rider::swingarm_shape, RIDER_BODY_SWINGARM, 10,
         10, 5, -5, 5, -5, RIDER_PART_SWINGARM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rider *a = rider();
        a->*c.a_part = ball(0.3f);
        Rider *b = beside(a, c.a_body, c.b_body);
        b->*c.b_part = ball(0.3f);
        set_velocity(a, 0, 0, -c.a_speed);
        set_velocity(b, 0, 0, -c.b_speed);
        a->bump_timer = c.a_bump;
        b->bump_timer = c.b_bump;
        for (int k = 0; k < 4; k++)
            a->segment_line_ids[k] = b->segment_line_ids[k] = 7;
        // b's tyre tori may be touched as well; the part given must be.
        int m = rider_collide_rider(a, b, 0);
        EXPECT_EQ(m & c.want_mask, c.want_mask);
        EXPECT_EQ(a->bump_timer, c.want_a);
        EXPECT_EQ(b->bump_timer, c.want_b);
        EXPECT_EQ(a->last_rider_contact_tick, race_tick);
        EXPECT_EQ(b->last_rider_contact_tick, race_tick);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(a->segment_line_ids[k], 0);
            EXPECT_EQ(b->segment_line_ids[k], 0);
        }
    }
}

TEST_F(RiderPairs, RidersApartKeepTheirState)
{
    Rider *a = rider();
    a->frame_shape = ball(0.3f);
    Rider *b = rider(20, 0, 0);
    b->frame_shape = ball(0.3f);
    a->bump_timer = 12;
    b->bump_timer = -34;
    a->last_rider_contact_tick = b->last_rider_contact_tick = 5;
    a->segment_line_ids[2] = b->segment_line_ids[1] = 9;
    EXPECT_EQ(rider_collide_rider(a, b, 0), 0);
    EXPECT_EQ(a->bump_timer, 12);
    EXPECT_EQ(b->bump_timer, -34);
    EXPECT_EQ(a->last_rider_contact_tick, 5);
    EXPECT_EQ(b->last_rider_contact_tick, 5);
    EXPECT_EQ(a->segment_line_ids[2], 9);
    EXPECT_EQ(b->segment_line_ids[1], 9);
    EXPECT_TRUE(seen.empty());
}

// Three riders touching in one step, a-c first: a-c uses joints, a-b penalties.
TEST_F(RiderPairs, FirstPairOfAStepUsesJointsLaterPairsPenalties)
{
    Rider *a = rider();
    a->frame_shape = ball(0.5f);
    Rider *c = beside(a, RIDER_BODY_FRAME, RIDER_BODY_FRAME);
    c->frame_shape = ball(0.5f);
    Rider *b = rider(-0.4f, 0, 0);
    b->frame_shape = ball(0.5f);

    seen.clear();
    EXPECT_EQ(rider_collide_rider(a, c, 0), RIDER_PART_FRAME);
    EXPECT_EQ(joints_seen(), 1);

    seen.clear();
    EXPECT_EQ(rider_collide_rider(a, b, 0), RIDER_PART_FRAME);
    EXPECT_EQ(joints_seen(), 0);
    const dReal *fa = dBodyGetForce(a->body[RIDER_BODY_FRAME]);
    const dReal *fb = dBodyGetForce(b->body[RIDER_BODY_FRAME]);
    EXPECT_LT(fb[0], 0);  // b pushed away from a, to -x
    EXPECT_NEAR(fa[0], -fb[0], 1e-9);
    EXPECT_EQ(b->last_rider_contact_tick, race_tick);
    EXPECT_EQ(a->last_rider_contact_tick, race_tick);

    // The next step starts with joints again.
    race_tick++;
    seen.clear();
    EXPECT_EQ(rider_collide_rider(a, b, 0), RIDER_PART_FRAME);
    EXPECT_EQ(joints_seen(), 1);
}

// Online (skip 1), a's rear tyre, frame, swingarm and torso are not tested against
// b's front tyre and forks; a's front parts still are.
TEST_F(RiderPairs, SkipLeavesOutTheRemoteFront)
{
    Rider *a = rider();
    a->frame_shape = ball(0.3f);
    Rider *b = beside(a, RIDER_BODY_FRAME, RIDER_BODY_FORK_LOWER);
    b->fork_lower_shape = ball(0.3f);
    EXPECT_NE(rider_collide_rider(a, b, 0) & RIDER_PART_FORK_LOWER, 0);
    race_tick++;
    EXPECT_EQ(rider_collide_rider(a, b, 1), 0);

    Rider *a2 = rider(0, 0, 40);
    a2->fork_upper_shape = ball(0.3f);
    Rider *b2 = beside(a2, RIDER_BODY_FORK_UPPER, RIDER_BODY_FORK_LOWER);
    b2->fork_lower_shape = ball(0.3f);
    EXPECT_NE(rider_collide_rider(a2, b2, 1) & RIDER_PART_FORK_LOWER, 0);
}

// A rider pair with the bike's own shapes gives the joints of every part of a tested
// plainly against every part of b, each shape placed anew for each test; every shape
// is first placed far away, so a test that used stale spheres would differ.
TEST_F(RiderPairs, PairGivesThePlainPartTestsJoints)
{
    struct Case {
        const char *what;
        float dx, dy, dz;
        int skip;
    } cases[] = {
        {"side by side", 0.4f, 0, 0, 0},
        {"side by side, online", 0.4f, 0, 0, 1},
        {"b half a bike ahead", 0.3f, 0.2f, -2.5f, 0},
        {"b half a bike behind, above", -0.5f, 0.8f, 2.0f, 0},
        {"b on a's shoulders", 0.2f, 3.0f, 0, 0},
        {"b high over a's tail", 0, 3.5f, 2.5f, 0},
        {"b high over a's front", 0, 4.0f, -1.5f, 0},
    };
    auto scatter = [](Rider *r) {
        const float far[3] = {500, 500, 500};
        for (Shape **s : rider_part_shapes(r))
            if (*s)
                contact_place_shape(*s, far, IDENTITY);
    };
    auto same = [](const Seen &x, const Seen &y) {
        return x.first == y.first && x.second == y.second &&
               std::memcmp(x.contact.geom.pos, y.contact.geom.pos, sizeof x.contact.geom.pos) == 0 &&
               std::memcmp(x.contact.geom.normal, y.contact.geom.normal, sizeof x.contact.geom.normal) == 0 &&
               x.contact.geom.depth == y.contact.geom.depth;
    };
    test_use_data_folders(test_data_dir(), test_temp_dir("rider-pairs-home"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rider *a = bike_create("tx250(2009)", (int)riders.size(), "1", nullptr, nullptr, nullptr, nullptr);
        riders.push_back(a);
        Rider *b = bike_create("tx250(2009)", (int)riders.size(), "1", nullptr, nullptr, nullptr, nullptr);
        riders.push_back(b);
        bike_translate(b, c.dx, c.dy, c.dz);
        for (Shape **s : rider_part_shapes(a))
            ASSERT_NE(*s, nullptr);

        struct Part {
            Shape *shape;
            int body;
            int front;
        };
        auto parts = [](Rider *r) -> std::vector<Part> {
            return {{r->front_wheel_shape, RIDER_BODY_FRONT_WHEEL, 1}, {r->rear_wheel_shape, RIDER_BODY_REAR_WHEEL, 0},
                    {r->frame_shape, RIDER_BODY_FRAME, 0},             {r->fork_upper_shape, RIDER_BODY_FORK_UPPER, 1},
                    {r->fork_lower_shape, RIDER_BODY_FORK_LOWER, 1},   {r->swingarm_shape, RIDER_BODY_SWINGARM, 0},
                    {r->rider_shape, RIDER_BODY_TORSO, 0}};
        };
        scatter(a);
        scatter(b);
        seen.clear();
        a->front_wheel.depth = a->rear_wheel.depth = b->front_wheel.depth = b->rear_wheel.depth = 0;
        for (const Part &pa : parts(a)) {
            float p[3], m[9];
            bm::position(a->body[pa.body], p);
            bm::rotation(a->body[pa.body], m);
            dBodyID ab = a->body[pa.body];
            for (const Part &pb : parts(b)) {
                if (c.skip && !pa.front && pb.front)
                    continue;  // online, a's rear parts meet only b's rear parts
                if (pb.body == RIDER_BODY_FRONT_WHEEL || pb.body == RIDER_BODY_REAR_WHEEL) {
                    Wheel *w = pb.body == RIDER_BODY_FRONT_WHEEL ? &b->front_wheel : &b->rear_wheel;
                    contact_shape_wheel(group, pa.shape, ab, p, m, w, 0);
                    continue;
                }
                float q[3], n[9];
                bm::position(b->body[pb.body], q);
                bm::rotation(b->body[pb.body], n);
                contact_shape_shape(group, pb.shape, b->body[pb.body], q, n, pa.shape, ab, p, m, 0);
            }
        }
        std::vector<Seen> plain = seen;
        Wheel front = b->front_wheel;

        scatter(a);
        scatter(b);
        seen.clear();
        b->front_wheel.depth = b->rear_wheel.depth = 0;
        EXPECT_NE(rider_collide_rider(a, b, c.skip), 0);
        EXPECT_GT(plain.size(), 3u);
        ASSERT_EQ(seen.size(), plain.size());
        for (size_t i = 0; i < plain.size(); i++)
            EXPECT_TRUE(same(seen[i], plain[i])) << "joint " << i;
        EXPECT_EQ(b->front_wheel.depth, front.depth);
        EXPECT_EQ(std::memcmp(b->front_wheel.contact_point, front.contact_point, sizeof front.contact_point), 0);
        race_tick++;
    }
}

TEST_F(RiderContacts, TetherPullsOnlyBeyondItsLength)
{
    dBodyID A = dBodyCreate(world), B = dBodyCreate(world);
    dMass m;
    dMassSetSphereTotal(&m, 1.0, 0.5);
    dBodySetMass(A, &m);
    dBodySetMass(B, &m);
    dBodySetPosition(A, 0, 0, 0);
    dBodySetPosition(B, 2, 0, 0);
    dWorldSetGravity(world, 0, 0, 0);
    const float origin[3] = {0, 0, 0};

    seen.clear();
    contact_tether(A, origin, B, origin, 3);
    EXPECT_EQ(joints_seen(), 0);
    contact_tether(A, origin, B, origin, 2);  // exactly the length: still nothing
    EXPECT_EQ(joints_seen(), 0);

    dBodySetPosition(B, 10, 0, 0);
    const float on_a[3] = {0, 1, 0};
    contact_tether(A, on_a, B, origin, 4);
    ASSERT_EQ(joints_seen(), 1);
    const dContact &c = seen[0].contact;
    EXPECT_EQ(c.surface.mode, dContactSoftERP | dContactSoftCFM);
    EXPECT_EQ(c.surface.mu, 0);
    EXPECT_EQ(seen[0].first, A);
    EXPECT_EQ(seen[0].second, B);
    float len = std::sqrt(101.0f);
    EXPECT_NEAR(c.geom.depth, len - 4, 1e-5);
    EXPECT_NEAR(c.geom.normal[0], 10 / len, 1e-6);
    EXPECT_NEAR(c.geom.normal[1], -1 / len, 1e-6);
    EXPECT_NEAR(c.geom.pos[1], 1, 1e-6);

    // Flying apart at 10 ft/s, tethered every step: they end within the length.
    dBodySetLinearVel(B, 10, 0, 0);
    dBodySetLinearVel(A, -5, 0, 0);
    contact_observer = nullptr;
    for (int step = 0; step < 384; step++) {
        contact_tether(A, on_a, B, origin, 4);
        dWorldStep(world, SIM_STEP);
        dJointGroupEmpty(group);
    }
    float pa[3], pb[3];
    dVector3 wa;
    dBodyGetRelPointPos(A, 0, 1, 0, wa);
    const dReal *wb = dBodyGetPosition(B);
    for (int k = 0; k < 3; k++) {
        pa[k] = (float)wa[k];
        pb[k] = (float)wb[k];
    }
    float d = std::sqrt((pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]) +
                        (pb[2] - pa[2]) * (pb[2] - pa[2]));
    EXPECT_LT(d, 4.05f);
    EXPECT_TRUE(std::isfinite(d));
}

TEST_F(RiderContacts, CrashStartFreesTheTorsoAndSeedsTheFeet)
{
    Rider *r = rider(5, 0, 0);
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 3, 0, 0);
    dBodySetAngularVel(r->body[RIDER_BODY_TORSO], 0, 1, 0);
    RiderHooks saved = rider_hooks;
    rider_hooks.foot_points = nullptr;  // the pegs
    rider_crash_start(r);
    rider_hooks = saved;
    EXPECT_EQ(r->crash_timer, RIDER_CRASH_TICKS);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0), nullptr);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 1), nullptr);
    EXPECT_NEAR(r->left_foot[0], 5 + r->info.peg_left[0], 1e-5);
    EXPECT_NEAR(r->right_foot[1], r->info.frame_pos[1] + r->info.peg_right[1], 1e-5);
    // The torso's velocity at the feet: its own plus the spin's part.
    dVector3 v;
    dBodyGetPointVel(r->body[RIDER_BODY_TORSO], r->left_foot[0], r->left_foot[1], r->left_foot[2], v);
    EXPECT_NEAR(r->left_foot_vel[0], v[0], 1e-5);
    EXPECT_NEAR(r->left_foot_vel[2], v[2], 1e-5);
    EXPECT_NE(r->left_foot_vel[2], 0);
}

}  // namespace
