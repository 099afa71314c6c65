// A time trial ridden end to end on the oval: session start, then the race step with
// the ride tool's line follower on the bike, round the designed racing line. The first
// crossing of the finish line starts the first timed lap; once it is done
// "fastlap.qldemo" holds it and the next lap races a ghost that replays it, faded by
// its distance as the scene draws it. A slower lap keeps the ghost, a faster one
// replaces it. A top view of the ghost's path coloured by its fade goes into the build
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/img.h"
#include "race/lines.h"
#include "render/render_settings.h"
#include "render/riderdraw.h"
#include "render/scene.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "sim/rider_crash.h"
#include "sim/rider_dirt.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"
#include "tools/databuild/databuild_trackline.h"
#include "tools/ride/ride_follow.h"

namespace {

struct Point {
    float x, y, z;
};

Point frame_position(const Rider *r)
{
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    return {(float)p[0], (float)p[1], (float)p[2]};
}

float distance(Point a, Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }
float flat_distance(float x, float z, Point b) { return std::hypot(x - b.x, z - b.z); }

// Frames in a replay of one rider (39 bytes each after the header's lines).
long replay_frames(const std::string &path)
{
    std::string bytes = test_read_file(path);
    size_t at = 0;
    for (int line = 0; line < 4 && at != std::string::npos; line++)  // header, track, rider, number
        at = bytes.find('\n', at) + 1;
    return at == std::string::npos || at == 0 ? -1 : (long)((bytes.size() - at) / 39);
}

// What one lap showed.
struct Lap {
    int32_t ticks = 0;                 // tt_last_lap_ticks at its end
    long fast_frames = -1;             // frames of "fastlap.qldemo" after it
    std::vector<Point> own;            // the own rider, tick by tick
    std::vector<Point> ghost;          // the ghost, tick by tick (empty without one)
    std::vector<float> alpha, faded;   // the scene's ghost alpha and the fade rule's
};

class TimeTrial : public ::testing::Test {
protected:
    SessionWorld sw;
    std::string home;
    RiderHooks saved_rider_hooks = rider_hooks;
    std::vector<TrackRacePoint> lap_line;

    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/oval/timing_gates"))
            GTEST_SKIP() << "no sample tracks in " << data;
        home = test_temp_dir("time-trial");
        sw.open(data, home);
        home += "/Quellix/";
        // The riding hooks the main routine installs.
        rider_dirt_install_hooks();
        rider_contacts_install_hooks();
        rider_hooks.foot_points = riderdraw_foot_points;
        rider_hooks.target_point = lines_target_point;
        rider_hooks.race_start_tick = [] { return race_start_tick; };
        session_hooks.track_option_dir = session_world_choice;
        session_hooks.track_dirs = session_world_tracks;
        session_world_track = "oval";
        render_settings.ghost_fade_distance = 10;
        ASSERT_EQ(trackline_racing_line(&track_design_oval, TRACK_LAP_NORMAL, 1.0f, &lap_line), 1);
    }
    void TearDown() override
    {
        if (sw.world)
            sw.close();
        rider_hooks = saved_rider_hooks;
    }

    // The racing line from its point nearest p, round and round.
    std::vector<RideLinePoint> line_from(Point p, int laps)
    {
        size_t start = 0;
        for (size_t i = 0; i < lap_line.size(); i++)
            if (flat_distance(lap_line[i].x, lap_line[i].z, p) < flat_distance(lap_line[start].x, lap_line[start].z, p))
                start = i;
        std::vector<RideLinePoint> out;
        for (size_t k = 0; k < lap_line.size() * (size_t)laps; k++) {
            const TrackRacePoint &q = lap_line[(start + k) % lap_line.size()];
            float c = trackline_path_at(&track_design_oval, q.path, q.s).curvature;
            out.push_back({q.x, q.z, q.heading, c, q.speed});
        }
        return out;
    }
    float off_line(Point p) const
    {
        float best = 1e9f;
        for (const TrackRacePoint &q : lap_line)
            best = std::min(best, flat_distance(q.x, q.z, p));
        return best;
    }
};

// A picture for a person: the lap line in grey, the own rider's path in white and the
// ghost's from transparent (dark red) to opaque (bright red) by its alpha.
void write_picture(const std::string &path, const Lap &lap, float extent)
{
    const int side = 512;
    std::vector<uint8_t> rgb((size_t)side * side * 3, 24);
    auto plot = [&](Point p, uint8_t r, uint8_t g, uint8_t b) {
        int x = (int)(p.x / extent * side), y = (int)(p.z / extent * side);
        if (x < 0 || y < 0 || x >= side || y >= side)
            return;
        uint8_t *o = &rgb[((size_t)y * side + x) * 3];
        o[0] = r;
        o[1] = g;
        o[2] = b;
    };
    for (Point p : lap.own)
        plot(p, 255, 255, 255);
    for (size_t i = 0; i < lap.ghost.size(); i++)
        plot(lap.ghost[i], (uint8_t)(80 + 175 * lap.alpha[i]), 0, 0);
    img_write_png_rgb(path.c_str(), rgb.data(), side, side);
}

TEST_F(TimeTrial, LapsRaceTheFastestLapsGhost)
{
    session_start(nullptr, 0, 0, 0, 1000, 0);
    ASSERT_EQ(time_trial_mode, 1);
    Rider *own = rider_slots[0];
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(firstlap_count, 5);
    ASSERT_EQ(normallap_count, 4);
    const std::string fast = home + "oval/fastlap.qldemo", last = home + "oval/lastlap.qldemo";

    // The run-up to the finish line, then the timed laps at these paces: the second slower
    // than the first, the third faster than both.
    const float pace[] = {0.85f, 0.85f, 0.7f, 1.0f};
    const int laps = 4;
    RideFollower f;
    f.line = line_from(frame_position(own), laps + 1);
    f.pace = pace[0];
    ride_follow_begin(&f, own);
    rider_set_clutch(own, 1);  // the lever out, as the player's controls leave it

    Lap lap[laps];
    int at = 0;  // 0 the run-up, then the timed laps
    const int32_t limit = race_tick + 200 * 128;
    while (at < laps && race_tick < limit) {
        ASSERT_TRUE(ride_follow_step(&f, own)) << "past the line's end";
        int32_t gates = own->gates_passed;
        race_step();
        ASSERT_EQ(rider_slots[0], own);
        // Every finish-line crossing puts the rider at the gates of a lap just begun.
        if (own->gates_passed == firstlap_count && gates != firstlap_count) {
            lap[at].ticks = tt_last_lap_ticks;
            lap[at].fast_frames = std::filesystem::exists(fast) ? replay_frames(fast) : -1;
            SCOPED_TRACE("lap " + std::to_string(at));
            if (at == 0) {
                EXPECT_EQ(tt_last_lap_ticks, 0);  // the run-up is no lap
            } else {
                EXPECT_GT(tt_last_lap_ticks, 128 * 5);
                EXPECT_LE(std::abs(lap[at].ticks - (int32_t)lap[at].own.size()), 2);
            }
            at++;
            if (at < laps)
                f.pace = pace[at];
            continue;
        }
        Lap &now = lap[at];
        now.own.push_back(frame_position(own));
        if (Rider *ghost = rider_slots[1]) {
            EXPECT_EQ(slot_control[1], SLOT_REPLAYED);
            EXPECT_FALSE(dBodyIsEnabled(ghost->body[RIDER_BODY_FRAME]));
            now.ghost.push_back(frame_position(ghost));
            // The scene's alpha for the ghost, and the fade rule: clear within half the fade
            // distance of the own rider, opaque beyond it, linear between.
            scene_rider_alphas();
            now.alpha.push_back(scene_rider_alpha[1]);
            float d = distance(now.ghost.back(), now.own.back());
            now.faded.push_back(std::clamp((d - 5.0f) / 5.0f, 0.0f, 1.0f));
            EXPECT_EQ(scene_rider_alpha[0], 1.0f);
        }
    }
    ASSERT_EQ(at, laps) << "the laps took too long";

    // Nothing was recorded before the first crossing, so the first timed lap rode alone;
    // once done it is the fast lap. The slower second lap keeps it, the faster third
    // replaces it.
    EXPECT_EQ(lap[0].fast_frames, -1);
    EXPECT_TRUE(lap[1].ghost.empty());
    EXPECT_GT(lap[2].ticks, lap[1].ticks);
    EXPECT_LT(lap[3].ticks, lap[1].ticks);
    EXPECT_NEAR(lap[1].fast_frames, lap[1].ticks, 3);
    EXPECT_NEAR(lap[2].fast_frames, lap[1].ticks, 3);
    EXPECT_NEAR(lap[3].fast_frames, lap[3].ticks, 3);
    EXPECT_EQ(tt_best_lap_ticks, lap[3].ticks);
    EXPECT_EQ(tt_last_lap_ticks, lap[3].ticks);
    EXPECT_TRUE(std::filesystem::exists(last));
    ASSERT_NE(rider_slots[1], nullptr);  // the new ghost waits on the finish line

    // Laps 2 and 3 raced the replay of lap 1 (lap 2 was slower, so it kept it): the ghost
    // rode lap 1's path tick by tick along the racing line, and the scene faded it by
    // distance.
    for (int k : {2, 3}) {
        SCOPED_TRACE("lap " + std::to_string(k));
        const Lap &now = lap[k];
        ASSERT_GT(now.ghost.size(), 100u);
        size_t compared = 0;
        float worst = 0, off = 0;
        for (size_t t = 1; t + 1 < now.ghost.size() && t + 1 < lap[1].own.size(); t++) {
            float d = std::min({distance(now.ghost[t], lap[1].own[t - 1]), distance(now.ghost[t], lap[1].own[t]),
                                distance(now.ghost[t], lap[1].own[t + 1])});
            worst = std::max(worst, d);
            off = std::max(off, off_line(now.ghost[t]));
            compared++;
        }
        EXPECT_GE(compared + 3, std::min(now.ghost.size(), lap[1].own.size()));
        EXPECT_LT(worst, 0.05f) << "the ghost left the recorded lap";
        EXPECT_LT(off, 8.0f) << "the ghost left the racing line";
        float travelled = 0;
        for (size_t t = 1; t < now.ghost.size(); t++)
            travelled += distance(now.ghost[t], now.ghost[t - 1]);
        EXPECT_GT(travelled, 0.5f * (float)trackline_length(&track_design_oval));
        bool clear = false, opaque = false;
        for (size_t t = 0; t < now.alpha.size(); t++) {
            EXPECT_NEAR(now.alpha[t], now.faded[t], 1e-3) << t;
            clear |= now.alpha[t] == 0.0f;
            opaque |= now.alpha[t] == 1.0f;
        }
        EXPECT_TRUE(clear);
        EXPECT_TRUE(opaque);
    }
    write_picture(test_build_dir() + "/time_trial_ghost.png", lap[2], terrain->extent);
}

} // namespace
