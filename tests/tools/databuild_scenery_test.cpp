// The sample tracks' scenery as the game loads it: every statue, billboard and flagger
// finds its model, texture and shape with no warning; nothing stands where the riders
// ride: a lap traced through the normal lap's checkpoints, and both laps of the designed
// racing line, pass every statue's shape (the start gates included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_scenery.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

struct Scenery : ::testing::Test {
    static void SetUpTestSuite()
    {
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", test_temp_dir("scenery-home").c_str(), 1);
        fs_reset_for_test();
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        objgrid_merge_create();
    }
    static void TearDownTestSuite()
    {
        track_free();
        track_dir = NULL;
        objgrid_merge_free();
        model_free_all();
        model_set_backend(NULL);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(NULL);
        shape_free_all();
    }
};

int warnings()
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (message_ring[i][0] && (strstr(message_ring[i], "Warning") || strstr(message_ring[i], "Can't") ||
                                   strstr(message_ring[i], "rror")))
            n++;
    return n;
}

// The nearest statue shape sphere to (x, z) horizontally, less its radius (1e9 when none
// is near), through the object grid as the contacts query it.
float clearance(float x, float z, int *statue)
{
    int count = 0;
    const int32_t *cand = objgrid_candidates(x, z, 4, &count);
    float best = 1e9f;
    const Statue *st = (const Statue *)statues.items;
    for (int k = 0; k < count; k++) {
        const Statue &s = st[cand[k]];
        if (!s.shape)
            continue;
        for (int q = 0; q < s.shape->count; q++) {
            const ShapeSphere &p = s.shape->template_shape->spheres[q];
            const float *m = s.orientation;
            float wx = s.x + m[0] * p.x + m[1] * p.y + m[2] * p.z, wz = s.z + m[6] * p.x + m[7] * p.y + m[8] * p.z;
            float d = std::hypot(wx - x, wz - z) - p.radius;
            if (d < best) {
                best = d;
                *statue = cand[k];
            }
        }
    }
    return best;
}

TEST_F(Scenery, TracksLoadTheirSceneryWithoutWarnings)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        SCOPED_TRACE(d->folder);
        track_free();
        memset(message_ring, 0, sizeof message_ring);
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1);
        EXPECT_EQ(warnings(), 0);
        for (int i = 0; i < MESSAGE_LINES; i++)
            if (message_ring[i][0] && strstr(message_ring[i], "arning"))
                ADD_FAILURE() << message_ring[i];
        EXPECT_NE(map_texture, 0);
        const Statue *st = (const Statue *)statues.items;
        int kinds[4] = {0, 0, 0, 0};
        for (int i = 0; i < statues.count; i++) {
            EXPECT_NE(st[i].model, nullptr) << i;
            EXPECT_NE(st[i].texture, 0) << i;
            EXPECT_NE(st[i].shape, nullptr) << i;
            const char *name = st[i].model ? model_get_name(st[i].model) : "";
            int k = 0;
            for (const char *kind : {"@haybale.km", "@tuffblock.km", "@banner.km", "@tree.km"}) {
                kinds[k] += !strcmp(name, kind);
                k++;
            }
        }
        if (d == &track_design_rabbithill) {
            for (int k = 0; k < 4; k++)
                EXPECT_GT(kinds[k], 0) << k;
            EXPECT_GT(kinds[0], 60);  // the berms are lined
        }
        const Billboard *bb = (const Billboard *)billboards.items;
        int scenery = 0;
        for (int i = first_file_billboard; i < billboards.count; i++, scenery++)
            EXPECT_NE(bb[i].texture, 0) << i;
        EXPECT_GT(scenery, 10);
        // the start official, the lap board and the flaggers with all their pictures
        ASSERT_GE(flagger_walker.billboard, 0);
        ASSERT_GE(flagger_board.billboard, 0);
        for (int k = 0; k < 5; k++)
            EXPECT_NE(flagger_walker.textures[k], 0) << k;
        for (int k = 0; k < 4; k++)
            EXPECT_NE(flagger_board.textures[k], 0) << k;
        EXPECT_GE(flaggers.count, d == &track_design_rabbithill ? 4 : 1);
        const Flagger *fl = (const Flagger *)flaggers.items;
        for (int i = 0; i < flaggers.count; i++) {
            EXPECT_NE(fl[i].texture_a, 0);
            EXPECT_NE(fl[i].texture_b, 0);
            EXPECT_GE(fl[i].checkpoint[0], 0);
        }
    }
}

TEST_F(Scenery, RidersPassEveryStatue)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        SCOPED_TRACE(d->folder);
        track_free();
        track_dir = d->folder;
        ASSERT_EQ(track_load(), 1);
        ASSERT_GT(normallap_count, 0);
        // straight from checkpoint to checkpoint round the normal lap, a rider's half width clear
        int hit = -1;
        for (int k = 0; k < normallap_count; k++) {
            int a = lap_gates[firstlap_count + k] % 100000, b = lap_gates[firstlap_count + (k + 1) % normallap_count] % 100000;
            const float *p = checkpoints[a].point, *q = checkpoints[b].point;
            float len = std::hypot(q[0] - p[0], q[2] - p[2]);
            for (float u = 0; u <= len; u += 0.5f) {
                float x = p[0] + (q[0] - p[0]) * u / len, z = p[2] + (q[2] - p[2]) * u / len;
                ASSERT_GT(clearance(x, z, &hit), 1.0f) << "checkpoint " << a << " to " << b << " at " << x << ", " << z
                                                       << " meets statue " << hit;
            }
        }
        // the racing line of both laps, from the first few feet past the gate row
        for (int lap : {TRACK_LAP_FIRST, TRACK_LAP_NORMAL}) {
            std::vector<TrackRacePoint> line;
            ASSERT_EQ(trackline_racing_line(d, lap, 1, &line), 1);
            for (size_t k = lap == TRACK_LAP_FIRST ? 4 : 0; k < line.size(); k++)
                ASSERT_GT(clearance(line[k].x, line[k].z, &hit), 1.5f)
                    << "lap " << lap << " at " << line[k].x << ", " << line[k].z << " meets statue " << hit;
        }
    }
}

}  // namespace
