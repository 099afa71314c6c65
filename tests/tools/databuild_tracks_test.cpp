// The sample tracks the builder makes: they load headless from the data folder,
// follow their racing line, build the same bytes twice, and a top-down picture of
// Rabbit Hill is written for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_scenery.h"
#include "tools/databuild/databuild_trackline.h"
#include "tools/databuild/databuild_tracks.h"

namespace {

struct Tracks : ::testing::Test {
    static void SetUpTestSuite()
    {
        std::string home = test_temp_dir("tracks-home");
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        fs_reset_for_test();
        tex_set_backend(&tex_backend_record);
    }
    static void TearDownTestSuite()
    {
        tex_free_all();
        tex_record_reset();
    }
};

int grass_corners(int code)
{
    int a = (code >> 16) & 0xff, b = (code >> 8) & 0xff, mask = code & 15;
    if (a == b)
        return a == 1 || a == 3 ? 4 : 0;
    return ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
}

TEST(TrackLine, ClosesAndMatchesItsFeatures)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        double lap = trackline_length(d);
        TrackLinePoint a = trackline_at(d, 0), b = trackline_at(d, lap - 1e-6);
        EXPECT_NEAR(a.x, b.x, 1e-3) << d->folder;
        EXPECT_NEAR(a.z, b.z, 1e-3) << d->folder;
        EXPECT_NEAR(std::remainder(a.heading - b.heading, 2 * M_PI), 0, 1e-4) << d->folder;
        // The start straight ends on the lap at the join, heading along it, past the finish.
        double start_len = trackline_path_length(d, TRACK_PATH_START);
        TrackLinePoint e = trackline_path_at(d, TRACK_PATH_START, start_len), j = trackline_at(d, d->join_s);
        EXPECT_NEAR(e.x, j.x, 1e-3) << d->folder;
        EXPECT_NEAR(e.z, j.z, 1e-3) << d->folder;
        EXPECT_NEAR(std::remainder(e.heading - j.heading, 2 * M_PI), 0, 1e-4) << d->folder;
        EXPECT_GT(d->join_s - d->finish_s, 30) << d->folder;
        for (int k = 0; k < d->feature_count; k++) {
            const TrackFeature &f = d->features[k];
            EXPECT_GE(f.s0, 0);
            EXPECT_LE(f.s1, trackline_path_length(d, f.path) + 0.1) << f.name;
        }
        // Both paths and their widest parts stay inside the field.
        float extent = d->spacing * (float)(2 << d->depth);
        for (int path : {TRACK_PATH_LAP, TRACK_PATH_START})
            for (double s = 0; s < trackline_path_length(d, path); s += 5) {
                TrackLinePoint p = trackline_path_at(d, path, s);
                float w = trackline_path_width(d, path, s) / 2 + 10;
                ASSERT_GT(p.x - w, 0);
                ASSERT_GT(p.z - w, 0);
                ASSERT_LT(p.x + w, extent);
                ASSERT_LT(p.z + w, extent);
            }
        // Later laps never come near the gate row: the whole lap keeps clear of it by
        // more than the lap's half width and the row's half depth.
        TrackLinePoint gate = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
        float half_row = trackline_path_width(d, TRACK_PATH_START, trackline_gate_s(d)) / 2;
        for (double s = 0; s < lap; s += 2) {
            TrackLinePoint p = trackline_at(d, s);
            ASSERT_GT(std::hypot(p.x - gate.x, p.z - gate.z), half_row + d->width / 2 + 10) << d->folder << " s " << s;
        }
        // Parts of the lap that are far apart along it are far apart on the ground.
        for (double s = 0; s < lap; s += 4)
            for (double u = s + 150; u < s + lap - 150; u += 4) {
                TrackLinePoint p = trackline_at(d, s), q = trackline_at(d, u);
                ASSERT_GT(std::hypot(p.x - q.x, p.z - q.z), d->width + 20) << d->folder << " s " << s << " and " << u;
            }
    }
    // About half a mile, with every kind of feature the design promises.
    const TrackDesign *d = &track_design_rabbithill;
    double lap = trackline_length(d);
    EXPECT_GT(lap, 2500);
    EXPECT_LT(lap, 3200);
    for (int kind : {TRACK_FEATURE_START, TRACK_FEATURE_BERM, TRACK_FEATURE_TABLETOP, TRACK_FEATURE_DOUBLE,
                     TRACK_FEATURE_RHYTHM, TRACK_FEATURE_WHOOPS})
        EXPECT_NE(trackline_feature(d, kind), nullptr) << kind;
    EXPECT_GE(trackline_path_width(d, TRACK_PATH_START, trackline_gate_s(d)), 8 + 3 * 20);
    // Every arc of the lap is covered by a berm, the start straight's turn over its first
    // part (its berm ends before the turn meets the lap); a hairpin of 25 to 40 ft, the
    // lap's tightest turn, and sweepers of at least three other radii.
    int hairpins = 0;
    std::vector<float> radii;
    for (int path : {TRACK_PATH_LAP, TRACK_PATH_START}) {
        const TrackPathDesign &pd = path == TRACK_PATH_LAP ? d->lap : d->start;
        double s = 0;
        for (int k = 0; k < pd.segment_count; k++) {
            const TrackSegment &g = pd.segments[k];
            double len = g.kind == TRACK_STRAIGHT ? g.length : g.radius * std::fabs(g.turn) * M_PI / 180;
            if (g.kind == TRACK_ARC) {
                // a right-hander (negative turn) has its outside on the rider's left
                double mid = s + len / (path == TRACK_PATH_LAP ? 2 : 4);
                float half = trackline_path_width(d, path, mid) / 2;  // the chute narrows through its turn
                float outside = g.turn < 0 ? -half : half;
                EXPECT_GT(trackline_path_profile(d, path, mid, outside), 2.0f) << "arc " << k;
                EXPECT_LT(trackline_path_profile(d, path, mid, -outside), 0.01f) << "arc " << k;
                if (g.radius >= 25 && g.radius <= 40 && std::fabs(g.turn) >= 150)
                    hairpins++;
                else if (path == TRACK_PATH_LAP && std::find(radii.begin(), radii.end(), g.radius) == radii.end())
                    radii.push_back(g.radius);
            }
            s += len;
        }
    }
    EXPECT_GE(hairpins, 1);
    EXPECT_GE(radii.size(), 3u);
}

// The designed racing line the robots' lines are made from: continuous, on the dirt,
// slow in the hairpin, fast on the straights, from a standstill at the gate.
TEST(TrackLine, RacingLineRidesBothLaps)
{
    std::vector<TrackRacePoint> line;
    EXPECT_EQ(trackline_racing_line(&track_design_oval, 7, 4, &line), 0);
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval})
        for (int lap : {TRACK_LAP_FIRST, TRACK_LAP_NORMAL}) {
            ASSERT_EQ(trackline_racing_line(d, lap, 4, &line), 1);
            ASSERT_GT(line.size(), 50u);
            const TrackRacePoint &first = line.front(), &last = line.back();
            TrackLinePoint finish = trackline_at(d, d->finish_s);
            // Both laps end on the finish line; the normal lap also starts there.
            EXPECT_NEAR(std::hypot(last.x - finish.x, last.z - finish.z), 0, 4.5) << d->folder << lap;
            if (lap == TRACK_LAP_FIRST) {
                TrackLinePoint gate = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
                EXPECT_NEAR(first.x, gate.x, 1e-3);
                EXPECT_NEAR(first.z, gate.z, 1e-3);
                EXPECT_EQ(first.speed, 0);
                EXPECT_EQ(first.path, TRACK_PATH_START);
            } else {
                EXPECT_NEAR(std::hypot(first.x - finish.x, first.z - finish.z), 0, 1e-3);
            }
            float top = 0;
            for (size_t k = 1; k < line.size(); k++) {
                const TrackRacePoint &p = line[k - 1], &q = line[k];
                double gap = std::hypot(q.x - p.x, q.z - p.z);
                ASSERT_LT(gap, 4.5) << d->folder << " " << lap << " at " << k;
                ASSERT_GT(gap, 0.5) << d->folder << " " << lap << " at " << k;
                // no jump in speed beyond what the bike can brake or accelerate over a gap
                ASSERT_LT(std::fabs(q.speed * q.speed - p.speed * p.speed), 2 * 20 * 4.5 + 1) << k;
                ASSERT_GT(q.speed, lap == TRACK_LAP_FIRST && k < 3 ? 0 : 10);
                top = std::max(top, q.speed);
            }
            EXPECT_LE(top, d->top_speed);
            EXPECT_GT(top, d->top_speed * 0.75f) << d->folder;
        }
    // Through the hairpin Rabbit Hill is ridden at under 30 mph, on the west straight
    // above 40 mph.
    const TrackDesign *d = &track_design_rabbithill;
    ASSERT_EQ(trackline_racing_line(d, TRACK_LAP_NORMAL, 2, &line), 1);
    float hairpin = 1e9f, bottom = 0;
    for (const TrackRacePoint &p : line) {
        if (p.s > 930 && p.s < 960)
            hairpin = std::min(hairpin, p.speed);
        if (p.s > 2440 && p.s < 2540)
            bottom = std::max(bottom, p.speed);
    }
    EXPECT_LT(hairpin, 30 * 1.4667f);
    EXPECT_GT(bottom, 40 * 1.4667f);
}

TEST_F(Tracks, BothSampleTracksLoadHeadless)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        terrain_reset(t.get());
        std::string folder = std::string("@") + d->folder;
        ASSERT_EQ(terrain_load(t.get(), folder.c_str(), 1), 1) << d->folder;
        int leaves = 1 << t->depth;
        std::vector<int> per_tile(256, 0);
        for (int k = 0; k < leaves * leaves; k++)
            per_tile[t->tilemap[k]]++;
        int dirt = 0, grass = 0, mixed = 0;
        for (int k = 0; k < t->tile_count; k++) {
            int g = grass_corners(t->tile_transition[k]);
            (g == 0 ? dirt : g == 4 ? grass : mixed) += per_tile[k];
        }
        printf("%s: side %d, spacing %.2f ft, extent %.0f ft, heights %.2f .. %.2f ft, %d tiles; leaves: %d dirt, "
               "%d grass, %d transition\n",
               d->folder, t->side, t->spacing, t->extent, t->min_height, t->max_height, t->tile_count, dirt, grass,
               mixed);
        EXPECT_EQ(t->tile_count, 18);
        EXPECT_GT(dirt, 0);
        EXPECT_GT(grass, dirt);
        EXPECT_GT(mixed, 0);
        EXPECT_EQ(t->decals.count > 0, true);
        EXPECT_EQ(t->tile_transition[0], 0);
        EXPECT_EQ(t->tile_transition[2], 0);  // dirt-alt1 is another look of dirt
        // Software composition takes every tile and decal picture from the image cache.
        for (int k = 0; k < t->tile_count; k++) {
            EXPECT_NE(t->tile_pixels[k], nullptr) << k;
            EXPECT_EQ(t->tile_width[k], 64);
            EXPECT_EQ(t->tile_height[k], 64);
        }
        for (int k = 0; k < t->decals.count; k++)
            EXPECT_NE(((Decal *)t->decals.items)[k].pixels, nullptr) << k;

        // The dirt runs along both paths, and the riding surface is the design's.
        for (int path : {TRACK_PATH_LAP, TRACK_PATH_START})
            for (double s = 0; s < trackline_path_length(d, path); s += 3) {
                TrackLinePoint p = trackline_path_at(d, path, s);
                int tile = t->tilemap[terrain_tile_at(t.get(), p.x, p.z)];
                ASSERT_EQ(grass_corners(t->tile_transition[tile]), 0) << d->folder << " path " << path << " s " << s;
            }
        if (d == &track_design_oval) {
            EXPECT_EQ(t->min_height, t->max_height);
        } else {
            const TrackFeature *table = trackline_feature(d, TRACK_FEATURE_TABLETOP);
            TrackLinePoint before = trackline_at(d, table->s0 - 5), top = trackline_at(d, table->s0 + 45);
            float rise = terrain_height_at(t.get(), top.x, top.z) - terrain_height_at(t.get(), before.x, before.z);
            EXPECT_NEAR(rise, table->height, 1.5f);
            EXPECT_GT(t->max_height - t->min_height, 10);
        }
        terrain_free(t.get());
    }
    // The other methods upload the tiles as textures (recorded here, no window).
    terrain_reset(t.get());
    ASSERT_EQ(terrain_load(t.get(), "@oval", 2), 1);
    for (int k = 0; k < t->tile_count; k++)
        EXPECT_NE(t->tile_textures[k], 0) << k;
    EXPECT_STREQ(tex_name_by_id(t->tile_textures[1]), "@oval/grass.png");
    terrain_free(t.get());
}

TEST_F(Tracks, TheBuilderWritesTheSameBytesTwice)
{
    std::string a = test_temp_dir("tracks-a"), b = test_temp_dir("tracks-b");
    ASSERT_EQ(databuild_tracks(a.c_str()), 1);
    ASSERT_EQ(databuild_tracks(b.c_str()), 1);
    int files = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(a)) {
        if (!e.is_regular_file())
            continue;
        std::string rel = std::filesystem::relative(e.path(), a).string();
        EXPECT_EQ(test_read_file(e.path().string()), test_read_file(b + "/" + rel)) << rel;
        // The data folder of the build holds the same track (its riding lines have been
        // proven by robot races since: the lines test checks them).
        if (e.path().filename().string().rfind("lines_", 0) != 0) {
            EXPECT_EQ(test_read_file(e.path().string()), test_read_file(test_data_dir() + "/" + rel)) << rel;
        }
        files++;
    }
    EXPECT_GT(files, 40);
}

// Top-down picture: ground colour by tile (dirt brown, grass green, transitions
// mixed by their corners), lit by the track's own shading, with height contours
// every 2 ft and the racing line's start and features marked.
TEST_F(Tracks, TopDownPictureOfRabbitHill)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", 1), 1);
    int side = t->side;
    std::vector<uint8_t> px((size_t)side * side * 3);
    std::vector<double> grass((size_t)side * side);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            float x = i * t->spacing, z = j * t->spacing;
            int tile = t->tilemap[terrain_tile_at(t.get(), x, z)];
            int code = t->tile_transition[tile];
            double g = grass_corners(code) / 4.0;
            if ((code & 15) && ((code >> 16) & 0xff) != ((code >> 8) & 0xff)) {
                // where inside the leaf: weigh the corners
                double u = std::fmod(x / t->leaf_size, 1.0), w = std::fmod(z / t->leaf_size, 1.0);
                int m = code & 15;
                g = (((m >> 3) & 1) * (1 - u) + ((m >> 2) & 1) * u) * (1 - w) +
                    (((m >> 1) & 1) * (1 - u) + (m & 1) * u) * w;
            }
            grass[(size_t)j * side + i] = g;
            double base[3] = {150 * (1 - g) + 80 * g, 108 * (1 - g) + 140 * g, 70 * (1 - g) + 52 * g};
            const uint8_t *sh = &t->shading[3 * ((size_t)j * side + i)];
            float h = t->heights[j * side + i];
            bool contour = false;
            if (i + 1 < side && j + 1 < side) {
                int c0 = (int)std::floor(h / 2), c1 = (int)std::floor(t->heights[j * side + i + 1] / 2),
                    c2 = (int)std::floor(t->heights[(j + 1) * side + i] / 2);
                contour = c0 != c1 || c0 != c2;
            }
            for (int c = 0; c < 3; c++) {
                double v = base[c] * sh[c] / 150.0 * (contour ? 0.75 : 1.0);
                px[3 * ((size_t)j * side + i) + c] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    const TrackDesign *d = &track_design_rabbithill;
    // What the picture shows: dirt along the racing line, grass beside the track.
    auto grass_at = [&](double x, double z) {
        int i = (int)(x / t->spacing), j = (int)(z / t->spacing);
        i = i < 0 ? 0 : i >= side ? side - 1 : i;
        j = j < 0 ? 0 : j >= side ? side - 1 : j;
        return grass[(size_t)j * side + i];
    };
    int on_line = 0, dirt_on_line = 0, beside = 0, grass_beside = 0;
    for (double s = 0; s < trackline_length(d); s += 3) {
        TrackLinePoint p = trackline_at(d, s);
        on_line++;
        dirt_on_line += grass_at(p.x, p.z) < 0.5;
        double off = trackline_path_width(d, TRACK_PATH_LAP, s) / 2 + 12;
        for (int side_sign : {-1, 1}) {
            beside++;
            grass_beside += grass_at(p.x - std::cos(p.heading) * off * side_sign,
                                     p.z + std::sin(p.heading) * off * side_sign) > 0.5;
        }
    }
    EXPECT_GT(dirt_on_line, on_line * 95 / 100) << dirt_on_line << " of " << on_line;
    EXPECT_GT(grass_beside, beside * 60 / 100) << grass_beside << " of " << beside;
    auto mark = [&](float x, float z, int r, uint8_t cr, uint8_t cg, uint8_t cb) {
        int ci = (int)(x / t->spacing), cj = (int)(z / t->spacing);
        for (int b = -r; b <= r; b++)
            for (int a = -r; a <= r; a++)
                if (ci + a >= 0 && cj + b >= 0 && ci + a < side && cj + b < side && a * a + b * b <= r * r) {
                    uint8_t *p = &px[3 * ((size_t)(cj + b) * side + (ci + a))];
                    p[0] = cr, p[1] = cg, p[2] = cb;
                }
    };
    for (int path : {TRACK_PATH_LAP, TRACK_PATH_START})
        for (double s = 0; s < trackline_path_length(d, path); s += 12) {
            TrackLinePoint p = trackline_path_at(d, path, s);
            mark(p.x, p.z, 1, 255, 255, 255);
        }
    for (int k = 0; k < d->feature_count; k++) {
        TrackLinePoint p = trackline_path_at(d, d->features[k].path, d->features[k].s0);
        mark(p.x, p.z, 4, 40, 40, 220);
    }
    TrackLinePoint gate = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
    mark(gate.x, gate.z, 7, 230, 30, 30);
    TrackLinePoint finish = trackline_at(d, d->finish_s);
    mark(finish.x, finish.z, 5, 250, 250, 40);
    // the scenery: hay yellow, tuff blocks red, banners blue, trees dark green, bushes light
    std::vector<DbStatue> st;
    std::vector<DbBillboard> bb;
    db_scenery_place(d, &st, &bb);
    for (const DbBillboard &b : bb)
        mark(b.x, b.z, 1, 120, 200, 90);
    for (const DbStatue &s2 : st) {
        std::string k = s2.kind;
        if (k == "haybale")
            mark(s2.x, s2.z, 1, 240, 220, 90);
        else if (k == "tuffblock")
            mark(s2.x, s2.z, 2, 230, 30, 30);
        else if (k == "banner")
            mark(s2.x, s2.z, 2, 40, 80, 230);
        else
            mark(s2.x, s2.z, 4, 20, 70, 20);
    }

    std::string out_dir = test_build_dir() + "/test-output";
    std::filesystem::create_directories(out_dir);
    std::string path = out_dir + "/rabbithill-topdown.png";
    ImgPngWrite img = {px.data(), side, side, 3, 8, 0, NULL};
    ASSERT_EQ(img_write_png(path.c_str(), &img), 1);
    printf("top-down picture: %s\n", path.c_str());
    terrain_free(t.get());
}

// The stored shading is what the game's own shading gives the heights it loads, so
// an editor reshade or a dig's tint restore on a fresh track changes nothing.
TEST_F(Tracks, StoredShadingIsTheGamesShadingOfTheLoadedHeights)
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        terrain_reset(t.get());
        ASSERT_EQ(terrain_load(t.get(), (std::string("@") + d->folder).c_str(), 1), 1) << d->folder;
        size_t bytes = (size_t)t->side * (size_t)t->side * 3;
        std::vector<uint8_t> stored(t->shading, t->shading + bytes);
        for (int c = 0; c < 3; c++) {
            sun_vector[c] = d->sun_vector[c];
            sun_color[c] = d->sun_color[c];
            ambient[c] = d->ambient[c];
        }
        terrain_reshade_rect(t.get(), 0, 0, t->side - 1, t->side - 1);
        light_reset_defaults();
        size_t differ = 0;
        for (size_t k = 0; k < bytes; k++)
            differ += stored[k] != t->shading[k];
        EXPECT_EQ(differ, 0u) << d->folder;
        terrain_free(t.get());
    }
}

}  // namespace
