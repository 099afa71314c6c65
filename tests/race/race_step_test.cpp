// Pieces of the race step: the online false-start rule, the start-gate animation
// and the clock of a step.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "assets/msg.h"
#include "race/race.h"
#include "sim/rider.h"
#include "terrain/track_objects.h"

namespace {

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

TEST_F(RaceStep, StartGatesSwingDownAfterTheDropUnlessTouched)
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

    race_tick = 101;
    gate_statue.last_contact_tick = 101;  // a rider leans on it this step
    race_start_gates_step();
    EXPECT_EQ(start_gate_drop[0], 1.0f);
    int steps = 0;
    while (start_gate_drop[0] > 0.0f && steps < 100) {
        race_tick++;
        race_start_gates_step();
        steps++;
    }
    EXPECT_EQ(steps, 16);  // 1/8 s
    EXPECT_NEAR(gate_statue.orientation[4], 1.0f, 1e-6);
    EXPECT_NEAR(gate_statue.orientation[5], 0.0f, 1e-6);

    // Ten seconds after the drop the animation no longer runs.
    start_gate_drop[0] = 0.5f;
    race_tick = 100 + 1281;
    race_start_gates_step();
    EXPECT_EQ(start_gate_drop[0], 0.5f);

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

} // namespace
