// A robot knocked out past the hay bales along a berm of Rabbit Hill, through session
// start and the race step: standing still 8 ft beyond a bale, facing it and the track,
// in recovery as after any knock, it gets back over the bale and rides on within a few
// seconds, instead of standing with its front wheel against the bale (or the berm's
// back) and the throttle open until the stuck aid comes 19 s later.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "race/race.h"
#include "race/session.h"
#include "sim/rider.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

namespace {

class BaleRobot : public ::testing::Test {
protected:
    SessionWorld sw;
    Rider *robot = nullptr;

    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/rabbithill/lines_amateur"))
            GTEST_SKIP() << "no sample tracks in " << data;
        sw.open_for_robots(data, test_temp_dir("balerobot"));
        robot = sw.start_robots("rabbithill", 1, 3, 1);
        ASSERT_NE(robot, nullptr);
    }
    void TearDown() override
    {
        if (sw.world)
            sw.close();
    }
};

// Every body of the bike carried, as one, to stand at rest with its frame above (x, z)
// at the height it has above the ground now, turned about the vertical by turn.
void carry(Rider *r, float x, float z, float turn)
{
    const dReal *f = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float fx = (float)f[0], fy = (float)f[1], fz = (float)f[2];
    const float y = terrain_height_at(terrain, x, z) + fy - terrain_height_at(terrain, fx, fz);
    dMatrix3 turn_m;
    dRFromAxisAndAngle(turn_m, 0, 1, 0, turn);
    for (dBodyID b : r->body) {
        const dReal *p = dBodyGetPosition(b);
        dVector3 rel = {p[0] - fx, p[1] - fy, p[2] - fz, 0}, out;
        dMultiply0_331(out, turn_m, rel);
        dBodySetPosition(b, x + out[0], y + out[1], z + out[2]);
        dMatrix3 m;
        dMultiply0_333(m, turn_m, dBodyGetRotation(b));
        dBodySetRotation(b, m);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
}

bool is_bale(const Statue *s) { return s->shape_name && std::strstr(s->shape_name, "haybale"); }

TEST_F(BaleRobot, KnockedOutPastTheBalesItGetsBackOverThem)
{
    // Round the berms: at each bale the robot passes within 12 ft (one in 40 ft), it is
    // carried out past it.
    int thrown = 0;
    float last_x = 1e9f, last_z = 1e9f;
    while (race_tick < race_start_tick + 150 * 128 && thrown < 6) {
        race_step();
        if (race_tick < race_start_tick + 5 * 128)
            continue;
        const dReal *p = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
        const Statue *bale = nullptr;
        for (int i = 0; i < statues.count && !bale; i++) {
            const Statue *s = (const Statue *)statues.items + i;
            if (is_bale(s) && std::hypot(s->x - (float)p[0], s->z - (float)p[2]) < 12.0f &&
                std::hypot(s->x - last_x, s->z - last_z) > 40.0f)
                bale = s;
        }
        if (!bale)
            continue;
        thrown++;
        last_x = bale->x, last_z = bale->z;
        SCOPED_TRACE("the bale at " + std::to_string(bale->x) + " " + std::to_string(bale->z));
        // Across the bale (its long side runs along the berm), facing the track.
        float across = bale->angle + (float)M_PI / 2;
        float fx = -std::sin(across), fz = -std::cos(across);
        if (fx * ((float)p[0] - bale->x) + fz * ((float)p[2] - bale->z) < 0) {
            across += (float)M_PI;
            fx = -fx, fz = -fz;
        }
        // Knocked out past the bales: it stands still 8 ft beyond this one, facing it.
        const dReal *m = dBodyGetRotation(robot->body[RIDER_BODY_FRAME]);
        carry(robot, bale->x - fx * 8, bale->z - fz * 8, across - std::atan2((float)m[2], (float)m[10]));
        robot->robot_mode = 3;
        robot->robot_reach_tick = race_tick;
        const int32_t from = race_tick;
        int32_t back = -1;
        while (race_tick < from + 45 * 128 && back < 0) {
            race_step();
            // Past the bale's line, on the track side, and riding.
            const dReal *f = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
            float in = fx * ((float)f[0] - bale->x) + fz * ((float)f[2] - bale->z);
            if (in > 5.0f && session_frame_speed(robot) > 5.0f)
                back = race_tick;
        }
        ASSERT_GE(back, 0) << "still beyond the bale after 45 s";
        std::printf("the bale at %.0f %.0f: back over it after %.1f s\n", bale->x, bale->z, (back - from) / 128.0);
        EXPECT_LT(back - from, 15 * 128) << "back over the bale after " << (back - from) / 128.0 << " s";
    }
    EXPECT_GE(thrown, 4);
}

}  // namespace
