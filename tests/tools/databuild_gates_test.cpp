// The sample tracks' timing gates and lighting: placed along the racing line, read
// back by the game's readers, and written again unchanged by the game's writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/session.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_gates.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

std::string out;

// How near the checkpoint the path's dirt at u comes on the checkpoint's far side, across
// the path's whole width (1e30 when all of it lies behind).
double far_dirt(const TrackDesign *d, const Checkpoint &c, int path, double u)
{
    TrackLinePoint q = trackline_path_at(d, path, u);
    double half = trackline_path_width(d, path, u) / 2, nearest = 1e30;
    for (double l = -half; l <= half; l += 0.5) {
        double x = q.x - std::cos(q.heading) * l, z = q.z + std::sin(q.heading) * l;
        double dx = x - c.point[0], dz = z - c.point[2];
        if (dx * c.direction[0] + dz * c.direction[2] >= 0)
            nearest = std::fmin(nearest, std::hypot(dx, dz));
    }
    return nearest;
}

struct Gates : ::testing::Test {
    static void SetUpTestSuite()
    {
        out = test_temp_dir("gates-out");
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", test_temp_dir("gates-home").c_str(), 1);
        fs_reset_for_test();
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
    }
    static void TearDownTestSuite()
    {
        track_free();
        track_dir = NULL;
        model_free_all();
        model_set_backend(NULL);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(NULL);
        shape_free_all();
    }
};

TEST_F(Gates, SampleTracksRaceAlongTheirLine)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        track_free();
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1) << d->folder;
        // The lap's checkpoints and one on the start straight's first turn; the first lap
        // begins there and joins the lap, the normal lap never visits it.
        EXPECT_EQ(checkpoint_count, d->checkpoint_count + 1);
        EXPECT_EQ(normallap_count, d->checkpoint_count);
        EXPECT_EQ(lap_gates[0], d->checkpoint_count);
        EXPECT_GE(firstlap_count, 2);
        {
            // The first gate stands near the row, in a widened chute while it is still
            // wider than the track, so a robot pushed off its line in the rush from the
            // row rides through it.
            const Checkpoint &c = checkpoints[lap_gates[0]];
            TrackLinePoint row = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
            if (d->start_width > d->width) {
                EXPECT_GT(c.radius, d->width / 2 + 6 + 5) << d->folder;
            }
            // It reaches 16 ft past the chute's dirt, and on as far as the open ground
            // allows, up to 90 ft: robots knocked far wide in the rush ride back from there.
            // No dirt of the lap lies inside its far half, but where the straight leads
            // onto it.
            EXPECT_GE(c.radius, d->start_width / 2 + 16 - 1e-3) << d->folder;
            EXPECT_LE(c.radius, 90 + 1e-3) << d->folder;
            const double lap = trackline_length(d);
            double room = 1e30;
            for (double u = 0; u < lap; u += 0.5)
                if (std::fmod(u - d->join_s + 2 * lap, lap) > 80)
                    room = std::fmin(room, far_dirt(d, c, TRACK_PATH_LAP, u));
            EXPECT_GT(room, c.radius + 5) << d->folder << ": the lap's dirt inside";
            EXPECT_TRUE(c.radius > 90 - 1e-3 || room < c.radius + 9) << d->folder << " " << c.radius << " " << room;
            EXPECT_LT(std::hypot(c.point[0] - row.x, c.point[2] - row.z), 130) << d->folder;
            // The lap's first gate past the join is as wide as the chute and 6 ft: the field
            // comes out of the first turn from the whole chute and cuts its inside.
            EXPECT_GE(checkpoints[lap_gates[1]].radius, d->start_width / 2 + 6 - 1e-3) << d->folder;
        }
        for (int k = 0; k < normallap_count; k++)
            EXPECT_NE(lap_gates[firstlap_count + k], d->checkpoint_count);
        EXPECT_EQ(lap_gates[firstlap_count - 1], lap_gates[firstlap_count + normallap_count - 1]);
        EXPECT_EQ(firstlap_segments, firstlap_count);
        EXPECT_EQ(normallap_segments, normallap_count);
        // Every gate faces along the start straight: a bike's front (-sin a, -cos a) is
        // the heading.
        TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
        for (int g = 0; g < start_gate_count; g++) {
            EXPECT_NEAR(-sinf(start_gate_angle[g]), sinf(p.heading), 1e-5);
            EXPECT_NEAR(-cosf(start_gate_angle[g]), cosf(p.heading), 1e-5);
            // Its statue stands ahead of the rider.
            const Statue *s = &((const Statue *)statues.items)[start_gate_statue[g]];
            float ahead = (s->x - start_gates[g][0]) * sinf(p.heading) + (s->z - start_gates[g][2]) * cosf(p.heading);
            EXPECT_NEAR(ahead, 3, 1e-4);
        }
        // Checkpoints on the ground, pointing along the line, the lap's last on the finish
        // line; no two so close that one rider could be inside both.
        for (int k = 0; k < checkpoint_count; k++) {
            const Checkpoint *c = &checkpoints[k];
            EXPECT_NEAR(c->point[1], terrain_height_at(terrain, c->point[0], c->point[2]), 0.05f);
            EXPECT_NEAR(c->direction[0] * c->direction[0] + c->direction[2] * c->direction[2], 1, 1e-5);
            EXPECT_GT(c->radius, d->width * 0.5f);
            for (int q = 0; q < k; q++) {
                const Checkpoint *o = &checkpoints[q];
                EXPECT_GT(std::hypot(c->point[0] - o->point[0], c->point[2] - o->point[2]), c->radius + o->radius)
                    << d->folder << " " << k << " " << q;
            }
        }
        TrackLinePoint line = trackline_at(d, d->finish_s);
        EXPECT_NEAR(checkpoints[d->checkpoint_count - 1].point[0], line.x, 0.01f);
        EXPECT_NEAR(checkpoints[d->checkpoint_count - 1].point[2], line.z, 0.01f);
        // Every lap checkpoint on the line, in order round the lap after the finish and at
        // least 80 ft apart, facing along it; all but the finish line where the line keeps
        // one curvature from 50 ft before to 40 ft after (the riding lines on its two sides
        // join there) and no jump, bumps or whoops lie within 30 ft.
        const double lap = trackline_length(d);
        double prev = 0;
        for (int k = 0; k < d->checkpoint_count; k++) {
            SCOPED_TRACE(std::string(d->folder) + " checkpoint " + std::to_string(k));
            double best = 1e30, after = 0;
            for (double a = 0.25; a <= lap; a += 0.25) {
                TrackLinePoint q = trackline_at(d, d->finish_s + a);
                double dist = std::hypot(checkpoints[k].point[0] - q.x, checkpoints[k].point[2] - q.z);
                if (dist < best)
                    best = dist, after = a;
            }
            EXPECT_LT(best, 0.3);
            EXPECT_GE(after, prev + 79.5);
            prev = after;
            TrackLinePoint at = trackline_at(d, d->finish_s + after);
            EXPECT_NEAR(checkpoints[k].direction[0] * std::sin(at.heading) +
                            checkpoints[k].direction[2] * std::cos(at.heading),
                        1, 1e-3);
            if (k + 1 == d->checkpoint_count)
                continue;
            EXPECT_NEAR(trackline_at(d, d->finish_s + after - 50).curvature, at.curvature, 1e-6);
            EXPECT_NEAR(trackline_at(d, d->finish_s + after + 40).curvature, at.curvature, 1e-6);
            double s = std::fmod(d->finish_s + after, lap);
            for (int f = 0; f < d->feature_count; f++) {
                const TrackFeature &ft = d->features[f];
                if (ft.path == TRACK_PATH_LAP && ft.kind != TRACK_FEATURE_BERM) {
                    EXPECT_TRUE(s < ft.s0 - 30 || s > ft.s1 + 30) << ft.name;
                }
            }
        }
        // The first lap's own checkpoint lies on the start straight's path, before the join.
        const Checkpoint *first = &checkpoints[d->checkpoint_count];
        double nearest = 1e30, length = trackline_path_length(d, TRACK_PATH_START);
        for (double s = 0; s <= length; s += 0.25) {
            TrackLinePoint q = trackline_path_at(d, TRACK_PATH_START, s);
            nearest = std::fmin(nearest, std::hypot(first->point[0] - q.x, first->point[2] - q.z));
        }
        EXPECT_LT(nearest, 0.2) << d->folder;
        // The light the ground was shaded with.
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(sun_vector[c], d->sun_vector[c], 1e-5);
            EXPECT_FLOAT_EQ(ambient[c], d->ambient[c]);
        }
        // Written by the game again, the files come out the same.
        std::string dir = out + "/" + d->folder;
        ASSERT_EQ(gates_save_to(dir.c_str()), 1);
        ASSERT_EQ(light_save_to(dir.c_str()), 1);
        std::string src = test_data_dir() + "/" + d->folder;
        EXPECT_EQ(test_read_file(dir + "/timing_gates"), test_read_file(src + "/timing_gates"));
        EXPECT_EQ(test_read_file(dir + "/lighting"), test_read_file(src + "/lighting"));
    }
}

// A lap checkpoint of the loaded gates is as wide as the room around it allows, up to
// 60 ft: a robot coming back from a fall, knocked wide of its line or cutting a hairpin's
// inside still rides through it. A widened one's far half keeps 6 ft off the dirt of
// another stretch of the track (a place more than 80 ft along the track from it), so no
// rider there, nor one running a little wide of it, is counted. Gives how many are held
// below 60 ft by that room.
int expect_wide_where_clear(const TrackDesign *d)
{
    const double lap = trackline_length(d), start_len = trackline_path_length(d, TRACK_PATH_START);
    int wide = 0, held = 0;
    for (int k = 0; k < d->checkpoint_count; k++) {
        SCOPED_TRACE("checkpoint " + std::to_string(k));
        const Checkpoint &c = checkpoints[k];
        const float plain = d->width / 2 + 6;
        EXPECT_GE(c.radius, plain - 1e-4f);
        EXPECT_LE(c.radius, 60 + 1e-4f);
        double at = 0, best = 1e30;
        for (double a = 0; a < lap; a += 0.25) {
            TrackLinePoint q = trackline_at(d, a);
            double dist = std::hypot(c.point[0] - q.x, c.point[2] - q.z);
            if (dist < best)
                best = dist, at = a;
        }
        // The nearest dirt of another stretch on the checkpoint's far side; near, that of
        // any stretch whose line comes within half its width of that side.
        double room = 1e30, near = 1e30;
        for (int path : {TRACK_PATH_LAP, TRACK_PATH_START}) {
            for (double u = 0; u < (path == TRACK_PATH_LAP ? lap : start_len); u += 0.5) {
                // The start straight leads only forward, onto the lap at the join.
                double along = path == TRACK_PATH_LAP ? std::fabs(std::remainder(u - at, lap))
                                                      : std::fmod(at - d->join_s + start_len - u + 2 * lap, lap);
                if (along <= 80)
                    continue;
                TrackLinePoint q = trackline_path_at(d, path, u);
                double half = trackline_path_width(d, path, u) / 2;
                double qx = q.x - c.point[0], qz = q.z - c.point[2];
                if (qx * c.direction[0] + qz * c.direction[2] >= -half)
                    near = std::fmin(near, std::hypot(qx, qz) - half);
                room = std::fmin(room, far_dirt(d, c, path, u));
            }
        }
        if (c.radius > plain + 1e-3f) {
            EXPECT_GT(room, c.radius + 5) << "another stretch's dirt inside";
        }
        // As wide as it may be: 60 ft, or near another stretch, or near another checkpoint.
        bool neighbour = false;
        for (int q = 0; q < checkpoint_count; q++)
            neighbour |= q != k && std::hypot(c.point[0] - checkpoints[q].point[0],
                                              c.point[2] - checkpoints[q].point[2]) <
                                       c.radius + checkpoints[q].radius + 1.5;
        EXPECT_TRUE(c.radius > 60 - 1e-3f || near < c.radius + 8 || neighbour) << c.radius << " " << near;
        wide += c.radius > 30;
        held += c.radius > plain + 1e-3f && c.radius < 60 - 1e-3f && near < c.radius + 8;
    }
    EXPECT_GE(wide, d->checkpoint_count / 2);
    return held;
}

TEST_F(Gates, LapCheckpointsAreWideWhereNoOtherStretchIsNear)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        SCOPED_TRACE(d->folder);
        track_free();
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1);
        expect_wide_where_clear(d);
    }
    // Rabbit Hill with a tight hairpin whose two straights lie 56 ft apart (the lap as
    // long as before, on the same ground): the checkpoint past it widens, but stays off
    // the straight into it.
    static const TrackSegment tight[] = {
        {TRACK_STRAIGHT, 400, 0, 0}, {TRACK_ARC, 0, 80, -180},  {TRACK_STRAIGHT, 250, 0, 0},
        {TRACK_ARC, 0, 28, 180},     {TRACK_STRAIGHT, 150, 0, 0}, {TRACK_ARC, 0, 60, -90},
        {TRACK_STRAIGHT, 80, 0, 0},  {TRACK_ARC, 0, 120, 90},   {TRACK_STRAIGHT, 60, 0, 0},
        {TRACK_ARC, 0, 60, -180},    {TRACK_STRAIGHT, 540, 0, 0}, {TRACK_ARC, 0, 80, -90},
        {TRACK_STRAIGHT, 436, 0, 0}, {TRACK_ARC, 0, 80, -90},
    };
    TrackDesign d = track_design_rabbithill;
    d.lap.segments = tight;
    d.lap.segment_count = (int)(sizeof tight / sizeof tight[0]);
    ASSERT_NEAR(trackline_length(&d), trackline_length(&track_design_rabbithill), 1e-3);
    std::string dir = test_temp_dir("gates-tight");
    std::string heights = test_read_file(test_data_dir() + "/rabbithill/terrain.hf");
    ASSERT_FALSE(heights.empty());
    test_write_file(dir + "/terrain.hf", heights);
    ASSERT_EQ(databuild_track_objects(&d, dir.c_str()), 1);
    track_free();
    ASSERT_EQ(gates_load((dir + "/timing_gates").c_str()), 1);
    EXPECT_GE(expect_wide_where_clear(&d), 1);
    gates_free();
}

TEST_F(Gates, AFullGridStandsInTheChuteBehindItsGates)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        SCOPED_TRACE(d->folder);
        track_free();
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1);
        // Forty riders stand in at most four rows.
        ASSERT_GE(start_gate_count, 10);
        const double gate_s = trackline_gate_s(d), length = trackline_path_length(d, TRACK_PATH_START);
        const double turn = length - d->start.segments[d->start.segment_count - 1].radius *
                                         std::fabs(d->start.segments[d->start.segment_count - 1].turn) * M_PI / 180;
        for (int g = 0; g < 40; g++) {
            SCOPED_TRACE("grid place " + std::to_string(g));
            float x, z, heading;
            session_grid_position(g, &x, &z, &heading);
            // Where the place stands along the start straight and across it.
            TrackLinePoint o = trackline_path_at(d, TRACK_PATH_START, 0);
            double along = (x - o.x) * std::sin(o.heading) + (z - o.z) * std::cos(o.heading);
            TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, along);
            double across = -(x - p.x) * std::cos(p.heading) + (z - p.z) * std::sin(p.heading);
            // The whole bike (about 7 ft long, 3 ft wide, centred on its place) stands on the
            // shaped straight inside the chute, behind the gate row and well before the
            // first turn, facing along the straight.
            EXPECT_GE(along - 4, 0);
            EXPECT_LE(along, gate_s);
            EXPECT_LT(along, turn - 100);
            EXPECT_LE(std::fabs(across) + 1.5 + 2, trackline_path_width(d, TRACK_PATH_START, along) / 2);
            EXPECT_NEAR(-std::sin(heading), std::sin(p.heading), 1e-5);
            EXPECT_NEAR(-std::cos(heading), std::cos(p.heading), 1e-5);
            // Row 0 waits just behind its gate's bar.
            if (g < start_gate_count) {
                const Statue *s = &((const Statue *)statues.items)[start_gate_statue[g]];
                double ahead = (s->x - x) * std::sin(p.heading) + (s->z - z) * std::cos(p.heading);
                EXPECT_GT(ahead, 3);
                EXPECT_LT(ahead, 4);
            }
            // Neighbouring places stand far enough apart that a robot's avoidance box (2 ft
            // either side of its line) clears the next place's.
            if (g % start_gate_count > 0) {
                float nx, nz, nh;
                session_grid_position(g - 1, &nx, &nz, &nh);
                EXPECT_GT(std::hypot(x - nx, z - nz), 4.5);
            }
        }
    }
}

// The chute as the game loads it: the raised gates stand edge to edge across the row (each
// as wide as the spacing, the gate model's 5 ft), and boards from the "statues" file close
// both ends of the row, their inner faces on the end gates' outer edges, from just ahead of
// the gate line back past the last row's bikes, and the back of the chute behind them, from
// one side's boards to the other's. None stands in a lane of the grid (where riders ride off
// after the drop) or ahead of its last row's bikes there, ahead of the gate line beyond the
// lowered end gates, or near the lap's dirt.
TEST_F(Gates, TheChuteIsClosedFromTheGateLineBackPastTheLastRow)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        SCOPED_TRACE(d->folder);
        track_free();
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1);
        ASSERT_GE(start_gate_count, 2);
        TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
        const double fx = std::sin(p.heading), fz = std::cos(p.heading);
        auto ahead = [&](double x, double z) { return (x - p.x) * fx + (z - p.z) * fz; };
        auto right = [&](double x, double z) { return -(x - p.x) * fz + (z - p.z) * fx; };
        for (int g = 1; g < start_gate_count; g++)
            EXPECT_NEAR(std::hypot(start_gates[g][0] - start_gates[g - 1][0], start_gates[g][2] - start_gates[g - 1][2]),
                        5.0, 1e-3);
        const double edge = start_gate_count * 5.0 / 2;
        float x, z, heading;
        session_grid_position(39, &x, &z, &heading);
        const double last_row = ahead(x, z);
        // The side boards, by side: how far each reaches ahead and back; the back's boards:
        // how far they reach across, and the farthest ahead of them.
        double front[2] = {-1e9, -1e9}, back[2] = {1e9, 1e9};
        double covered[2] = {0, 0};
        double back_left = 1e9, back_right = -1e9, back_covered = 0, back_front = -1e9;
        int boards = 0;
        for (int i = 0; i < statues.count; i++) {
            const Statue *st = &((const Statue *)statues.items)[i];
            if (!st->model_name || std::string(st->model_name) != "@chuteboard.km")
                continue;
            boards++;
            ASSERT_NE(st->shape, nullptr) << "board " << i << " has no shape";
            ASSERT_NE(st->model, nullptr);
            EXPECT_LT(std::fabs(st->angle), 3.2) << "board " << i << ": tilting with the ground, not facing the camera";
            const double a = ahead(st->x, st->z), r = right(st->x, st->z);
            // Off the lap's dirt by more than a bike's width.
            for (double s = 0; s < trackline_length(d); s += 2) {
                TrackLinePoint q = trackline_at(d, s);
                EXPECT_GT(std::hypot(st->x - q.x, st->z - q.z), trackline_width(d, s) / 2 + 3 + 3)
                    << "board " << i << " near the lap at " << s;
            }
            if (std::fabs(std::remainder(st->angle - p.heading, M_PI)) > 1e-5) {
                // Across the chute.
                EXPECT_NEAR(std::fabs(std::remainder(st->angle - p.heading, M_PI)), M_PI / 2, 1e-5)
                    << "board " << i << ": along the straight or across it";
                back_left = std::fmin(back_left, r - 2.5);
                back_right = std::fmax(back_right, r + 2.5);
                back_covered += 5;
                back_front = std::fmax(back_front, a + 0.25);
                continue;
            }
            int side = r > 0;
            EXPECT_NEAR(std::fabs(r), edge + 0.25, 1e-3) << "board " << i << ": its inner face on the row's edge";
            front[side] = std::fmax(front[side], a + 2.5);
            back[side] = std::fmin(back[side], a - 2.5);
            covered[side] += 5;
            // Clear of every grid place's lane: a bike (3 ft wide) riding straight off it.
            for (int g = 0; g < 40; g++) {
                session_grid_position(g, &x, &z, &heading);
                EXPECT_GT(std::fabs(r - right(x, z)) - 0.25 - 1.5, 0.9) << "board " << i << ", place " << g;
            }
        }
        EXPECT_GT(boards, 0);
        for (int side = 0; side < 2; side++) {
            SCOPED_TRACE(side ? "right" : "left");
            // One unbroken line of boards from just ahead of the gate line (the raised skirts
            // stand on it) to 8 ft behind the last row's places, where a bike's rear wheel is.
            EXPECT_NEAR(front[side], 0.5, 1e-3);
            EXPECT_LT(back[side], last_row - 8);
            EXPECT_NEAR(covered[side], front[side] - back[side], 1e-3);
        }
        // The back: behind the last row's rear wheels, meeting the sides' last boards and
        // reaching over both sides' outer faces with no gap between its boards.
        EXPECT_LT(back_front, last_row - 8);
        EXPECT_NEAR(back_front, std::fmax(back[0], back[1]), 0.01);
        EXPECT_LE(back_left, -(edge + 0.5) + 1e-3);
        EXPECT_GE(back_right, edge + 0.5 - 1e-3);
        EXPECT_GE(back_covered, back_right - back_left - 1e-3);
    }
}

}  // namespace
