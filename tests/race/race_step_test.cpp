// The race step: the online false-start rule, the start-gate animation and the
// clock of a step; then whole steps with built riders: rider pairs in speed order,
// the rotating order of thrown dirt, a finished robot out of the field's way, the
// restart of a robot's recovery short of its next gate, the false start online, the
// remote riders and the own rider's contacts with them online, and the time-trial
// lap swap.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include <vector>

#include "assets/msg.h"
#include "race/ai.h"
#include "race/net.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/state_history.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_dirt.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"
#include "tests/support/ring_track.h"
#include "tests/support/sim_fixtures.h"

namespace {

// One race step; with record, every contact joint it makes is kept in seen_contacts.
void race_step_seen(bool record)
{
    seen_contacts.clear();
    contact_observer = record ? contact_record : nullptr;
    race_step();
    contact_observer = nullptr;
}

std::string newest_message()
{
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

class RaceStep : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    Rider rider;
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        std::memset((void *)&rider, 0, sizeof rider);
        rider.body[RIDER_BODY_FRAME] = dBodyCreate(world);
        race_state_reset();
        msg_reset();
    }
    void TearDown() override
    {
        race_state_reset();
        dWorldDestroy(world);
        dCloseODE();
    }
    void put_frame(float x, float y, float z) { dBodySetPosition(rider.body[RIDER_BODY_FRAME], x, y, z); }
};

TEST_F(RaceStep, FalseStartFromThreeFeetOn)
{
    const struct {
        float dx, dy, dz;
        bool penalty;
    } cases[] = {
        {3.0f, 0, 0, true}, {2.99f, 0, 0, false}, {0, 0, -3.0f, true}, {0, 2.99f, 0, false},
        {0, -3.0f, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx + c.dy + c.dz);
        msg_reset();
        false_start_ticks = 0;
        race_tick = 100;
        race_start_tick = 1700;
        start_position[0] = 10, start_position[1] = 5, start_position[2] = 20;
        put_frame(10 + c.dx, 5 + c.dy, 20 + c.dz);
        rider.throttle = 0.7f;
        rider.clutch = 1.0f;
        race_false_start_step(&rider);
        if (c.penalty) {
            // 15 s plus the time left to the drop, one tick already served.
            EXPECT_EQ(false_start_ticks, 1920 + 1600 - 1);
            EXPECT_EQ(newest_message(), "15 second false start penalty");
            EXPECT_EQ(rider.throttle, 0.0f);
            EXPECT_EQ(rider.clutch, 0.0f);
            EXPECT_EQ(rider.front_brake, 1.0f);
            EXPECT_EQ(rider.rear_brake, 1.0f);
            EXPECT_EQ(rider.sit, 1.0f);
        } else {
            EXPECT_EQ(false_start_ticks, 0);
            EXPECT_EQ(newest_message(), "");
            EXPECT_FLOAT_EQ(rider.throttle, 0.7f);
        }
    }
}

TEST_F(RaceStep, FalseStartIsServedAndNotRearmedAfterTheDrop)
{
    race_tick = 1690;
    race_start_tick = 1700;
    put_frame(5, 0, 0);
    race_false_start_step(&rider);
    ASSERT_EQ(false_start_ticks, 1920 + 10 - 1);
    for (int i = 0; i < 1929; i++) {
        rider.throttle = 1.0f;  // the player's input of the step
        race_tick++;
        race_false_start_step(&rider);
        EXPECT_EQ(rider.throttle, 0.0f);
    }
    EXPECT_EQ(false_start_ticks, 0);
    // Past the drop, moving away again is no new penalty.
    put_frame(50, 0, 0);
    rider.throttle = 1.0f;
    race_false_start_step(&rider);
    EXPECT_EQ(false_start_ticks, 0);
    EXPECT_EQ(rider.throttle, 1.0f);
}

// A gate swings down in 16 steps after the drop. A rider off the bike lying on it holds
// it for that step; whatever of a bike still ridden touches it (a frame or fork leaning on
// it, the tyres waiting against it) does not. A gate still up when ten seconds have passed
// goes on falling.
TEST_F(RaceStep, StartGatesSwingDownAfterTheDropUnlessHeld)
{
    Statue gate_statue{};
    gate_statue.angle = 4.0f;  // no terrain orientation: the base is the identity
    gate_statue.last_contact_tick = -1;
    GrowArray saved = statues;
    statues = GrowArray{&gate_statue, 1, 1, (int32_t)sizeof(Statue)};
    int saved_count = start_gate_count;
    start_gate_count = 1;
    start_gate_statue[0] = 0;
    race_start_tick = 100;

    race_tick = 100;  // before the drop: held up, the orientation is the raised pose
    race_start_gates_step();
    EXPECT_EQ(start_gate_drop[0], 1.0f);
    float a = 0.5890486f;
    EXPECT_NEAR(gate_statue.orientation[4], std::cos(a), 1e-6);
    EXPECT_NEAR(gate_statue.orientation[5], std::sin(a), 1e-6);
    EXPECT_NEAR(gate_statue.orientation[7], -std::sin(a), 1e-6);

    struct Touch {
        int parts;
        bool holds;
    } touches[] = {
        {RIDER_PART_TORSO | RIDER_CONTACT_OFF_BIKE, true},
        {RIDER_PART_FRAME | RIDER_PART_FRONT_TYRE | RIDER_CONTACT_OFF_BIKE, true},
        {RIDER_PART_TORSO, false},
        {RIDER_PART_FRAME, false},
        {RIDER_PART_FORK_LOWER | RIDER_PART_FRONT_TYRE, false},
        {RIDER_PART_SWINGARM, false},
        {RIDER_PART_FRONT_TYRE, false},
        {RIDER_PART_FRONT_TYRE | RIDER_PART_REAR_TYRE, false},
    };
    for (const Touch &t : touches) {
        SCOPED_TRACE("parts " + std::to_string(t.parts));
        start_gate_drop[0] = 1.0f;
        race_tick = 101;
        gate_statue.last_contact_tick = 101;  // a rider leans on it this step
        gate_statue.last_contact_parts = t.parts;
        race_start_gates_step();
        EXPECT_EQ(start_gate_drop[0], t.holds ? 1.0f : 0.9375f);
        gate_statue.last_contact_tick = 100;  // a touch of an earlier step holds nothing
        race_tick = 102;
        race_start_gates_step();
        EXPECT_EQ(start_gate_drop[0], t.holds ? 0.9375f : 0.875f);
    }
    start_gate_drop[0] = 1.0f;
    int steps = 0;
    while (start_gate_drop[0] > 0.0f && steps < 100) {
        race_tick++;
        race_start_gates_step();
        steps++;
    }
    EXPECT_EQ(steps, 16);  // 1/8 s
    EXPECT_NEAR(gate_statue.orientation[4], 1.0f, 1e-6);
    EXPECT_NEAR(gate_statue.orientation[5], 0.0f, 1e-6);

    // Held up past ten seconds after the drop, it still comes down once let go.
    start_gate_drop[0] = 0.5f;
    race_tick = 100 + 1281;
    gate_statue.last_contact_tick = race_tick;
    gate_statue.last_contact_parts = RIDER_PART_TORSO | RIDER_CONTACT_OFF_BIKE;
    race_start_gates_step();
    EXPECT_EQ(start_gate_drop[0], 0.5f);
    for (steps = 0; start_gate_drop[0] > 0.0f && steps < 100; steps++) {
        race_tick++;
        race_start_gates_step();
    }
    EXPECT_EQ(steps, 8);
    EXPECT_NEAR(gate_statue.orientation[5], 0.0f, 1e-6);

    start_gate_drop[0] = 0.5f;
    start_gate_statue[0] = 7;  // an index outside the statues is skipped
    race_tick = 120;
    race_start_gates_step();
    EXPECT_EQ(start_gate_drop[0], 0.5f);
    statues = saved;
    start_gate_count = saved_count;
}

TEST_F(RaceStep, AnEmptyRaceStillCountsTicks)
{
    race_tick = 41;
    race_step();
    race_step();
    EXPECT_EQ(race_tick, 43);
    EXPECT_EQ(running_order_count, 0);
}

// Whole race steps with built riders on a flat field, offline unless a test goes
// online; the riders are the fixture's and leave their slots at the end.
class RaceStepRiders : public ::testing::Test {
protected:
    BikeWorld bw;
    TestField field{0};
    std::vector<Rider *> riders;
    std::vector<TestBall *> balls;

    void SetUp() override
    {
        bw.open("race-step", field.t);
        race_state_reset();
        msg_reset();
        race_tick = 1000;
        race_start_tick = 0;
        seen_contacts.clear();
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        net_socket = -1;
        net_client_slot = NET_NO_SLOT;
        net_race_position = NET_NO_SLOT;
        time_trial_mode = 0;
        demo_record_end();
        demo_play_close();
        for (int i = 0; i < RACE_SLOTS; i++)
            rider_slots[i] = nullptr;
        free_riders_and_balls(riders, balls);
        gates_free();
        lines_free();
        race_state_reset();
        track_dir = nullptr;
        bw.close();
    }
    // A rider in the slot, moved by dx along x from (200, 0, 200), moving at speed
    // towards -z.
    Rider *rider(int slot, int control, float dx, float speed)
    {
        Rider *r = bike_create("tx250(2009)", slot, "5", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(r, nullptr);
        bike_translate(r, 200 + dx, 0, 200);
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -speed);
        riders.push_back(r);
        rider_slots[slot] = r;
        slot_control[slot] = control;
        return r;
    }
    // Only a frame ball of radius 0.5 to touch other riders with.
    void frame_ball_only(Rider *r)
    {
        for (Shape **sh : rider_part_shapes(r)) {
            free(*sh);
            *sh = nullptr;
        }
        balls.push_back(new TestBall(0.5f));
        r->frame_shape = &balls.back()->inst;
    }
    bool joined(const Rider *a, const Rider *b)
    {
        for (const SeenContact &j : seen_contacts)
            if ((j.first == a->body[RIDER_BODY_FRAME] && j.second == b->body[RIDER_BODY_FRAME]) ||
                (j.first == b->body[RIDER_BODY_FRAME] && j.second == a->body[RIDER_BODY_FRAME]))
                return true;
        return false;
    }
};

// Three riders in a row, each touching the next: the pairs run fastest first, so the
// fast rider's pair with the slow one is the slow rider's first and gets the joints;
// the slow rider's pair with the middle one comes later and gets penalty forces.
TEST_F(RaceStepRiders, RiderPairsRunFastestFirst)
{
    const struct {
        float fast_speed, middle_speed;
    } cases[] = {{12, 6}, {6, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fast_speed);
        for (int i = 0; i < RACE_SLOTS; i++)
            rider_slots[i] = nullptr;
        // Slot order differs from speed order.
        Rider *slow = rider(0, SLOT_HUMAN, 0.8f, 1);
        Rider *a = rider(1, SLOT_HUMAN, 1.6f, c.middle_speed);
        Rider *b = rider(2, SLOT_HUMAN, 0, c.fast_speed);
        for (Rider *r : {slow, a, b})
            frame_ball_only(r);
        race_step_seen(true);
        // b (at 0) and a (at 1.6) each touch the slow rider (at 0.8), not each other.
        EXPECT_FALSE(joined(a, b));
        bool b_first = c.fast_speed > c.middle_speed;
        EXPECT_EQ(joined(b, slow), b_first);
        EXPECT_EQ(joined(a, slow), !b_first);
        EXPECT_EQ(slow->last_rider_contact_tick, race_tick - 1);
    }
}

// Every occupied slot throws dirt each step; the first thrower rotates with the
// tick, so no rider always draws first from the clod pool.
TEST_F(RaceStepRiders, FirstDirtThrowerRotatesWithTheTick)
{
    for (int tile = 0; tile < 256; tile++) {
        RoostType &e = field.t->roost[tile][0];
        e = RoostType{};
        e.kind = 2;
        e.count = 1;
        e.dig = 1;
        e.vscale = 1;
    }
    RoostHooks saved_hooks = roost_hooks;
    int32_t saved_frequency = roost_frequency;
    float saved_erode = erode_factor;
    rider_dirt_install_hooks();
    roost_frequency = 100;  // one clod per tyre and step
    erode_factor = 0;
    // Replayed riders: their tyres are queried against the ground where they are.
    const float at[3] = {-60, 0, 60};
    for (int i = 0; i < 3; i++) {
        Rider *r = rider(i, SLOT_REPLAYED, at[i], 10);
        bike_translate(r, 0, -0.1f, 0);  // sunk a little into the ground
    }
    for (int step = 0; step < 4; step++) {
        SCOPED_TRACE(race_tick);
        int first = race_tick % 3;
        roost_reset();
        race_step();
        // The pool hands out its clods in order: the first one is the first thrower's.
        ASSERT_NE(clod_pool[0].type, nullptr);
        EXPECT_NEAR(clod_pool[0].pos[0], 200 + at[first], 5);
        int second = (first + 1) % 3;
        EXPECT_NEAR(clod_pool[2].pos[0], 200 + at[second], 5);
    }
    roost_reset();
    roost_hooks = saved_hooks;
    roost_frequency = saved_frequency;
    erode_factor = saved_erode;
}

// A robot that has finished rides out its path apart from the field: a rider it
// overlaps meets it through no contact, and a robot closing on it at 40 ft/s does
// not brake. A racing robot, or a human who has finished, stays in everyone's way.
TEST_F(RaceStepRiders, FinishedRobotIsOutOfTheFieldsWay)
{
    const struct {
        const char *name;
        int control, finished;
        bool in_the_way;
    } cases[] = {
        {"finished robot", SLOT_ROBOT, 1, false},
        {"racing robot", SLOT_ROBOT, 0, true},
        {"finished human", SLOT_HUMAN, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < RACE_SLOTS; i++)
            rider_slots[i] = nullptr;
        auto other = [&](int slot, float dx, float dz) {
            Rider *o = rider(slot, c.control, dx, 0);
            bike_translate(o, 0, 0, dz);
            o->robot_personality = c.control == SLOT_ROBOT ? 1 : 0;  // no path: it stands braked
            o->finished = c.finished;
            return o;
        };

        // Overlapping frame balls.
        Rider *a = rider(0, SLOT_HUMAN, 0, 1);
        Rider *b = other(1, 0.8f, 0);
        for (Rider *r : {a, b})
            frame_ball_only(r);
        race_step_seen(true);
        EXPECT_EQ(joined(a, b), c.in_the_way);
        EXPECT_EQ(a->last_rider_contact_tick == race_tick - 1, c.in_the_way);

        // A robot on a straight path recorded at 45 ft/s, 10 ft behind the other, well
        // after the drop, on the ground (the game's terrain pass): it keeps the
        // throttle open unless it slows for the other.
        for (int i = 0; i < RACE_SLOTS; i++)
            rider_slots[i] = nullptr;
        ObjgridHooks saved_objgrid = objgrid_hooks;
        BikeStateHooks saved_bikestate = bikestate_hooks;
        rider_contacts_install_hooks();
        Rider *robot = rider(2, SLOT_ROBOT, 0, 40);
        bike_translate(robot, 0, -0.1f, 0);  // both tyres on the ground
        robot->robot_personality = 1;
        for (int i = 0; i < 40; i++) {
            PathSample s = {200, 2, 210.0f - 10 * i, 45, 0};
            kobl_array_append(&robot->robot_path, &s);
        }
        robot->robot_path_index = 8;  // 70 ft ahead, beyond the reach
        robot->robot_reach_tick = race_tick;
        robot->robot_throttle = 1;
        other(3, 2, -10);
        race_step();
        objgrid_hooks = saved_objgrid;
        bikestate_hooks = saved_bikestate;
        EXPECT_EQ(robot->front_brake, c.in_the_way ? 1.0f : 0.0f);
        EXPECT_EQ(robot->rear_brake, c.in_the_way ? 1.0f : 0.0f);
    }
}

// A robot whose recovery got nowhere for 40 s starts over at the path sample
// race_tick mod count, but never past the sample where its path passes nearest its
// next gate: the stuck aid must not take the bike on past a gate it has not passed.
TEST_F(RaceStepRiders, RecoveryRestartStopsAtTheNextGate)
{
    // One gate 100 ft ahead on a path of 40 samples 5 ft apart from 10 ft behind the
    // bike: sample 22 lies in it.
    checkpoint_count = 1;
    checkpoints = (Checkpoint *)calloc(1, sizeof(Checkpoint));
    checkpoints[0] = Checkpoint{{200, 0, 100}, {0, 0, -1}, 20, 0};
    lap_gates = (int *)malloc(2 * sizeof(int));
    lap_gates[0] = lap_gates[1] = LAP_NO_SEGMENT;
    firstlap_count = normallap_count = 1;
    firstlap_segments = normallap_segments = 0;
    const struct {
        int pick;  // race_tick mod 40 at the restart
        int index;
    } cases[] = {{0, 0}, {12, 12}, {22, 22}, {23, 22}, {30, 22}, {39, 22}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pick);
        for (int i = 0; i < RACE_SLOTS; i++)
            rider_slots[i] = nullptr;
        Rider *r = rider(0, SLOT_ROBOT, 0, 0);
        r->robot_personality = 1;
        for (int i = 0; i < 40; i++) {
            PathSample s = {200, 2, 210.0f - 5 * i, 30, 0};
            kobl_array_append(&r->robot_path, &s);
        }
        race_tick = 40 * 128 * 2 + c.pick;
        r->robot_path_index = 20;  // 90 ft ahead: not reached
        r->robot_mode = 3;
        r->robot_reach_tick = race_tick - 40 * 128 - 1;
        race_step();
        ASSERT_EQ(r->robot_reach_tick, race_tick - 1) << "no restart";
        EXPECT_EQ(r->robot_path_index, c.index);
    }
}

// Online, the own rider who leaves the grid before the drop is penalised inside the
// step, before its controls act; offline the rule does not apply.
TEST_F(RaceStepRiders, FalseStartOnlineInsideTheStep)
{
    const struct {
        bool online;
        float distance;
        bool penalty;
    } cases[] = {{true, 3.5f, true}, {true, 2.5f, false}, {false, 3.5f, false}};
    Rider *own = rider(0, SLOT_HUMAN, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.online);
        SCOPED_TRACE(c.distance);
        msg_reset();
        net_socket = c.online ? 7 : -1;
        net_client_slot = 0;
        net_race_position = 0;
        false_start_ticks = 0;
        race_tick = 100;
        race_start_tick = 1700;
        const dReal *p = dBodyGetPosition(own->body[RIDER_BODY_FRAME]);
        start_position[0] = (float)p[0] + c.distance;
        start_position[1] = (float)p[1];
        start_position[2] = (float)p[2];
        rider_set_throttle(own, 1);
        rider_set_clutch(own, 1);
        rider_set_front_brake(own, 0);
        race_step();
        EXPECT_EQ(false_start_ticks, c.penalty ? 1920 + 1600 - 1 : 0);
        EXPECT_EQ(newest_message(), c.penalty ? "15 second false start penalty" : "");
        EXPECT_EQ(own->throttle, c.penalty ? 0.0f : 1.0f);
        EXPECT_EQ(own->front_brake, c.penalty ? 1.0f : 0.0f);
    }
}

// Online the remote riders are the server's: the step keeps their velocities through
// the world step, disables their bodies and leaves their gates to the network, while
// the own rider passes its gates as offline every rider does.
TEST_F(RaceStepRiders, OnlineRemoteRidersAreNotSimulatedHere)
{
    const struct {
        bool online, own_racing;
    } cases[] = {{false, false}, {true, true}, {true, false}};
    ring_track();
    const Checkpoint &cp = checkpoints[0];
    Rider *own = rider(0, SLOT_HUMAN, 0, 0), *remote = rider(1, SLOT_REPLAYED, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.online);
        SCOPED_TRACE(c.own_racing);
        hist_reset();
        net_socket = c.online ? 7 : -1;
        net_client_slot = 0;
        net_race_position = c.own_racing ? 0 : NET_NO_SLOT;
        net_rider_info.last_tick[1] = race_tick;  // heard this tick: nothing to dead-reckon
        // Both front wheels just past gate 0, 6 ft apart across it.
        const float side[2] = {-3, 3};
        Rider *both[2] = {own, remote};
        for (int k = 0; k < 2; k++) {
            Rider *r = both[k];
            bike_enable(r);
            timing_set_gates_passed(r, 0);
            const dReal *fw = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
            bike_translate(r, cp.point[0] + side[k] - (float)fw[0], 0, cp.point[2] + 1 - (float)fw[2]);
            for (dBodyID b : r->body) {
                dBodySetLinearVel(b, 0, 0, 8);
                dBodySetAngularVel(b, 0, 0, 0);
            }
        }
        race_step();
        EXPECT_EQ(own->gates_passed, 1);
        EXPECT_EQ(remote->gates_passed, c.online ? 0 : 1);
        EXPECT_EQ(dBodyIsEnabled(remote->body[RIDER_BODY_FRAME]) != 0, !c.online);
        const dReal *v = dBodyGetLinearVel(remote->body[RIDER_BODY_FRAME]);
        if (c.online) {
            EXPECT_EQ(v[0], 0);
            EXPECT_EQ(v[1], 0);
            EXPECT_EQ(v[2], 8);
        } else {
            EXPECT_LT(v[1], 0);  // gravity had its step
        }
    }
}

// Online, while the own rider races, a remote rider not heard from this tick is
// carried on from its last state at its velocity, for at most 64 ticks; while the own
// rider does not race it is shown from the history, and with nothing there keeps its
// pose. The world step then moves it one tick more.
TEST_F(RaceStepRiders, OnlineRemoteRiderDeadReckonedFromItsLastState)
{
    const struct {
        bool own_racing;
        int heard_ticks_ago, reckoned_ticks;
    } cases[] = {{true, 10, 10}, {true, 0, 0}, {true, 100, 64}, {false, 10, 0}};
    rider(0, SLOT_HUMAN, -30, 0);
    Rider *remote = rider(1, SLOT_REPLAYED, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.own_racing);
        SCOPED_TRACE(c.heard_ticks_ago);
        hist_reset();
        net_socket = 7;
        net_client_slot = 0;
        net_race_position = c.own_racing ? 0 : NET_NO_SLOT;
        net_rider_info.last_tick[1] = race_tick - c.heard_ticks_ago;
        bike_enable(remote);
        bike_reset(remote);
        bike_translate(remote, 200, 0, 200);
        for (int j = 0; j < RIDER_BODY_COUNT; j++) {
            for (int k = 0; k < 3; k++)
                remote->reset_pos[j][k] = (float)dBodyGetPosition(remote->body[j])[k];
            dBodySetLinearVel(remote->body[j], 0, 0, -8);
            dBodySetAngularVel(remote->body[j], 0, 0, 0);
        }
        double z0 = dBodyGetPosition(remote->body[RIDER_BODY_FRAME])[2];
        race_step();
        double z = dBodyGetPosition(remote->body[RIDER_BODY_FRAME])[2];
        EXPECT_NEAR(z, z0 - 8.0 * (c.reckoned_ticks + 1) / 128, 1e-3);
    }
}

// Online the own rider meets only remote riders heard within the last second, and
// only while it races; offline a replayed rider (a ghost) meets nobody.
TEST_F(RaceStepRiders, OnlineOwnRiderTouchesHeardRemotesWhileRacing)
{
    const struct {
        bool online, own_racing;
        int heard_ticks_ago;
        bool touch;
    } cases[] = {
        {false, false, 0, false}, {true, true, 0, true}, {true, false, 0, false}, {true, true, 128, false},
    };
    Rider *own = rider(0, SLOT_HUMAN, 0, 0), *remote = rider(1, SLOT_REPLAYED, 0.8f, 0);
    frame_ball_only(own);
    frame_ball_only(remote);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.online);
        SCOPED_TRACE(c.own_racing);
        SCOPED_TRACE(c.heard_ticks_ago);
        hist_reset();
        net_socket = c.online ? 7 : -1;
        net_client_slot = 0;
        net_race_position = c.own_racing ? 0 : NET_NO_SLOT;
        net_rider_info.last_tick[1] = race_tick - c.heard_ticks_ago;
        for (Rider *r : {own, remote}) {
            bike_enable(r);
            bike_reset(r);
            for (dBodyID b : r->body) {
                dBodySetLinearVel(b, 0, 0, 0);
                dBodySetAngularVel(b, 0, 0, 0);
            }
        }
        bike_translate(own, 200, 0, 200);
        bike_translate(remote, 200.8f, 0, 200);
        // Its last state heard was this pose, at rest: dead reckoning keeps it here.
        for (int j = 0; j < RIDER_BODY_COUNT; j++)
            for (int k = 0; k < 3; k++)
                remote->reset_pos[j][k] = (float)dBodyGetPosition(remote->body[j])[k];
        race_step_seen(true);
        EXPECT_EQ(joined(own, remote), c.touch);
        EXPECT_EQ(own->last_rider_contact_tick == race_tick - 1, c.touch);
    }
}

// A time trial: the own rider crossing the finish line inside the step has its lap
// measured, the ghost's slot emptied and its count set back to the finish line,
// which it passes again at once.
TEST_F(RaceStepRiders, TimeTrialLapSwapsInsideTheStep)
{
    ring_track();
    track_dir = "tt_ring";
    time_trial_mode = 1;
    race_laps = race_finish_laps = 1000000;
    Rider *own = rider(0, SLOT_HUMAN, 0, 0);
    rider(1, SLOT_REPLAYED, 30, 0);
    // Gates 0..10 passed, the lap-end gate of lap 1 (5) at tick 1000.
    for (int g = 0; g < 11; g++)
        timing_set_gate_time(own, g, 500 + 100 * g);
    own->gates_passed = 11;
    ASSERT_EQ(timing_laps_done(own), 1);
    // The front wheel just past the finish line (checkpoint 5).
    const Checkpoint &cp = checkpoints[5];
    const dReal *fw = dBodyGetPosition(own->body[RIDER_BODY_FRONT_WHEEL]);
    bike_translate(own, cp.point[0] + cp.direction[0] - (float)fw[0], 0, cp.point[2] + cp.direction[2] - (float)fw[2]);
    race_tick = 2500;
    race_step();
    EXPECT_EQ(tt_last_lap_ticks, 2500 - 1000);
    EXPECT_EQ(tt_best_lap_ticks, 2500 - 1000);
    EXPECT_EQ(rider_slots[1], nullptr);
    EXPECT_EQ(own->gates_passed, 6);
    EXPECT_EQ(rider_gate_time_at(own, 5), race_tick);
    riders.erase(riders.begin() + 1);  // freed by the swap
}

// A bike lying on its side on the track, another bike's rear tyre lowered onto its
// frame between the engine and the tank, the rider on the throttle in first gear:
// the frame is one piece, so the tyre is not caught between two of its spheres that
// push it from opposite sides, holding the bike in place with its wheel spinning.
TEST_F(RaceStepRiders, TyreOnAFallenBikeIsNotPinchedInItsFrame)
{
    test_use_data_folders(test_data_dir(), test_temp_dir("race-step-pinch-home"));
    ObjgridHooks saved_objgrid = objgrid_hooks;
    rider_contacts_install_hooks();
    const float x = 200, z = 200, lift = 0.7f;
    // On its left side: the frame's spheres lie along x, the engine's 1.25 ft from
    // the frame's middle plane, the tank's 2.72.
    Rider *fallen = rider(1, SLOT_HUMAN, 0, 0);
    bike_reset(fallen);
    bike_rotate(fallen, 0, 0, 1, (float)M_PI / 2);
    bike_translate(fallen, x, lift, z);
    // Upright, axle along x, the rear hub over the middle of the gap between them.
    Rider *r = rider(0, SLOT_HUMAN, 0, 0);
    bike_reset(r);
    bike_translate(r, x - 1.985f, lift + 0.3f, z + 3.175f - 6.0f);
    double pinch = 1;  // the least cosine between two of the tyre's contacts with the frame
    for (int t = 0; t < 128 * 5; t++) {
        if (t == 128) {
            rider_set_gear(r, 1);
            rider_set_clutch(r, 1);
            rider_set_throttle(r, 0.5f);
        }
        bool last = t >= 128 * 4;
        race_step_seen(last);
        std::vector<const dReal *> normals;
        for (const SeenContact &j : seen_contacts)
            if ((j.first == fallen->body[RIDER_BODY_FRAME] && j.second == r->body[RIDER_BODY_REAR_WHEEL]) ||
                (j.first == r->body[RIDER_BODY_REAR_WHEEL] && j.second == fallen->body[RIDER_BODY_FRAME]))
                normals.push_back(j.contact.geom.normal);
        for (size_t i = 0; i < normals.size(); i++)
            for (size_t k = i + 1; k < normals.size(); k++) {
                const dReal *u = normals[i], *v = normals[k];
                pinch = std::fmin(pinch, u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
            }
    }
    objgrid_hooks = saved_objgrid;
    EXPECT_GT(pinch, -0.5) << "the tyre is held between spheres of the frame";
}

} // namespace
