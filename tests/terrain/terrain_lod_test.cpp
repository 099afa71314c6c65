// The level-of-detail mesh without a window: the resumable error pass, the split
// choice for a camera, the fans it emits, and that the chosen mesh has no cracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "assets/fs.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "tests/support/paths.h"

namespace {

struct Field {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    explicit Field(int depth = 7, float spacing = 1.5f) { EXPECT_EQ(terrain_create(t.get(), depth, spacing), 1); }
    ~Field() { terrain_free(t.get()); }
    float &h(int i, int j) { return t->heights[j * t->side + i]; }
    TerrainField *operator->() { return t.get(); }
    TerrainField *get() { return t.get(); }
    std::vector<float> values() const
    {
        return std::vector<float>(t->lod_value, t->lod_value + terrain_node_count(t->depth));
    }
    std::vector<uint8_t> splits() const
    {
        return std::vector<uint8_t>(t->split_bits, t->split_bits + (terrain_node_count(t->depth) + 7) / 8);
    }
};

// Rolling hills with a few sharp steps, so every depth has some error.
void hills(Field &f, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
    for (int j = 0; j < f->side; j++)
        for (int i = 0; i < f->side; i++) {
            float x = (float)i / 9.0f, z = (float)j / 13.0f;
            float h = 6 * std::sin(x) * std::cos(z) + 2 * std::sin(3.1f * x + z) + jitter(rng);
            if ((i / 17 + j / 23) % 5 == 0)
                h += 1.5f;
            f.h(i, j) = h;
        }
    f->min_height = -20;
    f->max_height = 20;
}

void set_camera(TerrainField *t, float x, float y, float z)
{
    t->camera[0] = x;
    t->camera[1] = y;
    t->camera[2] = z;
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;  // nothing culled
}

void select_mesh(TerrainField *t, TerrainMesh *m)
{
    terrain_choose_splits(t);
    terrain_emit_mesh(t, m);
}

// Every edge of the fans' triangles is shared by exactly two triangles unless it lies
// on the field's border, and the triangles cover the field once. Returns "" or what
// went wrong.
std::string mesh_fault(const TerrainField *t, const TerrainMesh &m)
{
    long last = t->side - 1;
    std::vector<std::pair<long, long>> edges;
    double area2 = 0;
    auto id = [&](int k) { return (long)m.ij[2 * k + 1] * t->side + m.ij[2 * k]; };
    for (const TerrainFan &f : m.fans) {
        for (int k = 1; k + 1 < f.count; k++) {
            int a = f.first, b = f.first + k, c = f.first + k + 1;
            long ax = m.ij[2 * a], az = m.ij[2 * a + 1], bx = m.ij[2 * b], bz = m.ij[2 * b + 1];
            long cx = m.ij[2 * c], cz = m.ij[2 * c + 1];
            area2 += std::fabs((double)((bx - ax) * (cz - az) - (cx - ax) * (bz - az)));
            for (auto e : {std::make_pair(id(a), id(b)), std::make_pair(id(b), id(c)), std::make_pair(id(c), id(a))}) {
                if (e.first > e.second)
                    std::swap(e.first, e.second);
                edges.push_back(e);
            }
        }
    }
    if (area2 != 2.0 * (double)(last * last))
        return "covered area " + std::to_string(area2 / 2) + " of " + std::to_string(last * last);
    std::sort(edges.begin(), edges.end());
    for (size_t k = 0; k < edges.size();) {
        size_t e = k;
        while (e < edges.size() && edges[e] == edges[k])
            e++;
        long count = (long)(e - k);
        long ai = edges[k].first % t->side, aj = edges[k].first / t->side;
        long bi = edges[k].second % t->side, bj = edges[k].second / t->side;
        bool border = (ai == bi && (ai == 0 || ai == last)) || (aj == bj && (aj == 0 || aj == last));
        if (count != (border ? 1 : 2))
            return "edge (" + std::to_string(ai) + "," + std::to_string(aj) + ")-(" + std::to_string(bi) + "," +
                   std::to_string(bj) + ") used " + std::to_string(count) + " times";
        k = e;
    }
    return "";
}

// Sorted grid ids of the mesh's vertices.
std::vector<long> mesh_vertices(const TerrainField *t, const TerrainMesh &m)
{
    std::vector<long> v;
    for (size_t k = 0; k < m.ij.size(); k += 2)
        v.push_back((long)m.ij[k + 1] * t->side + m.ij[k]);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Cameras over, at the edge of and outside the field.
std::vector<std::array<float, 3>> random_cameras(const TerrainField *t, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-0.2f * t->extent, 1.2f * t->extent), up(0, 60);
    std::vector<std::array<float, 3>> cams;
    for (int k = 0; k < count; k++)
        cams.push_back({pos(rng), up(rng), pos(rng)});
    cams.push_back({0, 0, 0});
    cams.push_back({t->extent, 1, t->extent});
    cams.push_back({t->extent / 2, 1, t->extent / 2});
    return cams;
}

class TerrainLod : public ::testing::Test {
protected:
    float saved_tolerance = ground_lod_tolerance;
    int saved_skip = ground_texture_skip;
    void TearDown() override
    {
        ground_lod_tolerance = saved_tolerance;
        ground_texture_skip = saved_skip;
    }
};

TEST_F(TerrainLod, PassIsUpToDateAfterLoadAndRunsAgainAfterAnEdit)
{
    Field f;
    hills(f);
    EXPECT_EQ(terrain_compute_lod(f.get(), 0x7fffffff), 1);
    EXPECT_EQ(f->lod_pass_edit, 1);
    EXPECT_EQ(terrain_compute_lod(f.get(), 1000), 1);
    std::vector<float> before = f.values();

    f.h(40, 40) += 5;
    f->edit_count++;
    int calls = 0, rc;
    while ((rc = terrain_compute_lod(f.get(), 1000)) == 0) {
        calls++;
        ASSERT_LT(calls, 100000);
        EXPECT_EQ(f->lod_pass_edit, -2);
        // The old values keep being drawn while the pass runs.
        if (calls == 1) {
            EXPECT_EQ(f.values(), before);
        }
        if (calls == 5) {
            f.h(10, 10) -= 3;  // an edit during the pass is picked up by the next one
            f->edit_count++;
        }
    }
    EXPECT_GT(calls, 5);
    EXPECT_EQ(f->lod_pass_edit, 2);
    EXPECT_EQ(f->lod_level, f->depth);
    EXPECT_EQ(terrain_compute_lod(f.get(), 1000), 0);
    EXPECT_EQ(f->lod_pass_edit, -3);
    EXPECT_EQ(terrain_compute_lod(f.get(), 0x7fffffff), 1);
    EXPECT_EQ(f->lod_pass_edit, 3);
    EXPECT_EQ(terrain_compute_lod(f.get(), 0), 1);
}

// Loading runs the whole pass through the hook, so the first refresh has nothing to do.
TEST_F(TerrainLod, LoadedTrackIsUpToDateAtOnce)
{
    std::string home = test_temp_dir("terrain-lod-home");
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    std::unique_ptr<TerrainField> t(new TerrainField());
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", 1), 1);
    EXPECT_EQ(t->lod_pass_edit, t->edit_count);
    EXPECT_GT(t->lod_value[0], t->lod_value[terrain_node_index(t->depth, 3, 3)]);
    EXPECT_EQ(terrain_compute_lod(t.get(), 1000), 1);
    t->edit_count++;
    EXPECT_EQ(terrain_compute_lod(t.get(), 1000), 0);
    terrain_refresh_full(t.get());
    EXPECT_EQ(t->lod_pass_edit, t->edit_count);
    EXPECT_EQ(t->camera_cell_x, -1000000);
    terrain_free(t.get());
    tex_free_all();
    tex_record_reset();
    fs_reset_for_test();
}

// However small the budget, the resumed pass reaches the same values bit for bit.
TEST_F(TerrainLod, ResumedPassEqualsOnePass)
{
    Field whole;
    hills(whole);
    terrain_compute_lod(whole.get(), 0x7fffffff);
    for (int budget : {0, 1, 9, 10, 37, 1000, 20000}) {
        Field f;
        hills(f);
        int calls = 0;
        while (!terrain_compute_lod(f.get(), budget))
            ASSERT_LT(++calls, 10000000);
        EXPECT_EQ(f.values(), whole.values()) << "budget " << budget;
        if (budget <= 1000) {
            EXPECT_GT(calls, 0) << "budget " << budget;
        }
    }
}

TEST_F(TerrainLod, ToleranceOfZeroNegativeOrNanIsClampedPositive)
{
    ground_lod_tolerance = TERRAIN_LOD_MIN_TOLERANCE;
    Field ref(6);
    hills(ref);
    terrain_compute_lod(ref.get(), 0x7fffffff);
    for (float tol : {0.0f, -0.0f, -2.5f, NAN, 1e-9f}) {
        ground_lod_tolerance = tol;
        Field f(6);
        hills(f);
        terrain_compute_lod(f.get(), 0x7fffffff);
        std::vector<float> v = f.values();
        for (float x : v)
            ASSERT_TRUE(std::isfinite(x) && x > 0) << "tolerance " << tol;
        EXPECT_EQ(v, ref.values()) << "tolerance " << tol;
    }
}

// A plane has no deviation anywhere: the values are the node sizes alone, and the
// splits depend only on the camera, whatever the plane's height or slope.
TEST_F(TerrainLod, PlanesSplitByNodeSizeAndCameraOnly)
{
    struct Plane {
        const char *name;
        float base, slope_x, slope_z;
    };
    const Plane planes[] = {{"flat at 0", 0, 0, 0}, {"flat at 37.5", 37.5f, 0, 0}, {"tilted", -8, 0.25f, -0.125f}};
    std::vector<float> first_values;
    std::vector<std::vector<uint8_t>> first_splits;
    for (const Plane &p : planes) {
        Field f(7, 2.0f);
        for (int j = 0; j < f->side; j++)
            for (int i = 0; i < f->side; i++)
                f.h(i, j) = p.base + p.slope_x * (float)i + p.slope_z * (float)j;
        terrain_compute_lod(f.get(), 0x7fffffff);
        // A leaf's own value is its half diagonal squared.
        float half_diag = f->extent * 0.70710678f * std::ldexp(1.0f, -f->depth);
        EXPECT_FLOAT_EQ(f->lod_value[terrain_node_index(f->depth, 5, 9)], half_diag * half_diag) << p.name;
        std::vector<std::vector<uint8_t>> splits;
        TerrainMesh m;
        for (auto c : random_cameras(f.get(), 20, 3)) {
            set_camera(f.get(), c[0], c[1], c[2]);
            select_mesh(f.get(), &m);
            splits.push_back(f.splits());
        }
        if (first_values.empty()) {
            first_values = f.values();
            first_splits = splits;
        } else {
            EXPECT_EQ(f.values(), first_values) << p.name;
            EXPECT_EQ(splits, first_splits) << p.name;
        }
    }
}

// On flat ground every node of a depth has the same value, built up from the leaves:
// a leaf its half diagonal squared, each parent the largest of its own, its
// children's and (sqrt(child ring) + 2^-(d+1) x extent x 3.1622777 x 0.50048828125)^2.
TEST_F(TerrainLod, FlatGroundValuesFollowTheNeighbourMargin)
{
    Field f(6, 2.0f);
    terrain_compute_lod(f.get(), 0x7fffffff);
    const int n = f->depth;
    const double e = f->extent, k = 3.1622777 * 0.50048828125;
    std::vector<double> want(n + 1);
    for (int d = n; d >= 0; d--) {
        double own = e * 0.70710678 * std::ldexp(1.0, -d);
        own *= own;
        if (d == n) {
            want[d] = own;
            continue;
        }
        // The root's ring lies wholly outside the field; its children still count.
        double ring = d == 0 ? 0 : want[d + 1];
        double p = std::sqrt(ring) + std::ldexp(1.0, -(d + 1)) * e * k;
        want[d] = std::max({own, p * p, want[d + 1]});
    }
    for (int d = 0; d <= n; d++) {
        int count = 1 << d;
        for (int x : {0, count / 2, count - 1}) {
            float v = f->lod_value[terrain_node_index(d, x, count - 1 - x)];
            EXPECT_NEAR(v, want[d], want[d] * 1e-5) << "depth " << d << " x " << x;
        }
    }
}

TEST_F(TerrainLod, OnlyHorizontalDistanceMatters)
{
    Field f;
    hills(f);
    terrain_compute_lod(f.get(), 0x7fffffff);
    TerrainMesh m;
    float mid = f->extent / 2;
    set_camera(f.get(), mid, 0, mid);
    select_mesh(f.get(), &m);
    std::vector<uint8_t> ground = f.splits();
    set_camera(f.get(), mid, 5000, mid);
    select_mesh(f.get(), &m);
    EXPECT_EQ(f.splits(), ground);
    // The leaves under the camera are split.
    int n = f->depth, leaf = (1 << n) / 2;
    EXPECT_TRUE(terrain_split_get(f.get(), terrain_node_index(n, leaf, leaf)));
}

TEST_F(TerrainLod, FanMidpointsFollowTheNeighbours)
{
    Field f(6);
    int n = f->depth, last = (1 << n) - 1;
    memset(f->split_bits, 0, (size_t)(terrain_node_count(n) + 7) / 8);
    struct Case {
        const char *name;
        int x, z;
        int split_x, split_z;  // a neighbour marked split, or -1
        int points;            // perimeter vertices of the full fan
    };
    const Case cases[] = {
        {"interior leaf, no split neighbours", 10, 20, -1, -1, 5},
        {"west neighbour outside", 0, 20, -1, -1, 6},
        {"north-west corner", 0, 0, -1, -1, 7},
        {"south-east corner", last, last, -1, -1, 7},
        {"east neighbour split", 30, 30, 31, 30, 6},
        {"north neighbour split", 30, 40, 30, 39, 6},
        {"diagonal neighbour split counts not", 30, 50, 31, 51, 5},
    };
    for (const Case &c : cases) {
        memset(f->split_bits, 0, (size_t)(terrain_node_count(n) + 7) / 8);
        if (c.split_x >= 0) {
            int k = terrain_node_index(n, c.split_x, c.split_z);
            f->split_bits[k >> 3] |= (uint8_t)(1 << (k & 7));
        }
        int pts[10][2];
        int np = terrain_fan_points(f.get(), n, c.x, c.z, 1, 9, pts);
        EXPECT_EQ(np, c.points) << c.name;
        // The fan closes on the corner it started from.
        EXPECT_EQ(pts[0][0], pts[np - 1][0]) << c.name;
        EXPECT_EQ(pts[0][1], pts[np - 1][1]) << c.name;
        EXPECT_EQ(pts[0][0], 2 * c.x) << c.name;
        EXPECT_EQ(pts[0][1], 2 * c.z) << c.name;
    }
}

// Every pattern of split children, seen from each side: the node's fans and its
// split children cover the node once and meet edge to edge.
TEST_F(TerrainLod, EveryChildMaskCoversTheNodeOnce)
{
    Field f(6, 1.0f);
    int n = f->depth, d = n - 1, x = 13, z = 18, s = 1 << (n - d);
    int bytes = (terrain_node_count(n) + 7) / 8;
    for (int side = 0; side < 4; side++)
        for (int mask = 0; mask < 16; mask++) {
            memset(f->split_bits, 0, (size_t)bytes);
            // Everything coarser than the leaves split, so the node's neighbours are.
            for (int k = 0; k < terrain_node_index(n, 0, 0); k++)
                f->split_bits[k >> 3] |= (uint8_t)(1 << (k & 7));
            for (int c = 0; c < 4; c++)
                if (mask & (1 << c)) {
                    int k = terrain_node_index(n, 2 * x + (c & 1), 2 * z + (c >> 1));
                    f->split_bits[k >> 3] |= (uint8_t)(1 << (k & 7));
                }
            int ci = (2 * x + 1) * s, cj = (2 * z + 1) * s;
            f->camera_cell_x = (side & 1) ? ci + 3 : ci - 3;
            f->camera_cell_z = (side & 2) ? cj + 3 : cj - 3;
            set_camera(f.get(), 0, 0, 0);
            TerrainMesh m;
            terrain_draw_node(f.get(), d, x, z, &m);
            double area2 = 0;
            std::vector<std::pair<int, int>> edges;
            for (const TerrainFan &fan : m.fans)
                for (int k = 1; k + 1 < fan.count; k++) {
                    int a = fan.first, b = fan.first + k, c = fan.first + k + 1;
                    int ax = m.ij[2 * a], az = m.ij[2 * a + 1], bx = m.ij[2 * b], bz = m.ij[2 * b + 1];
                    int cx = m.ij[2 * c], cz = m.ij[2 * c + 1];
                    area2 += std::abs((bx - ax) * (cz - az) - (cx - ax) * (bz - az));
                    int ids[3] = {az * f->side + ax, bz * f->side + bx, cz * f->side + cx};
                    for (int e = 0; e < 3; e++)
                        edges.push_back(std::minmax(ids[e], ids[(e + 1) % 3]));
                }
            SCOPED_TRACE("side " + std::to_string(side) + " mask " + std::to_string(mask));
            EXPECT_EQ(area2, 2.0 * (2 * s) * (2 * s));
            std::sort(edges.begin(), edges.end());
            int i0 = 2 * x * s, i1 = i0 + 2 * s, j0 = 2 * z * s, j1 = j0 + 2 * s;
            for (size_t k = 0; k < edges.size();) {
                size_t e = k;
                while (e < edges.size() && edges[e] == edges[k])
                    e++;
                int ai = edges[k].first % f->side, aj = edges[k].first / f->side;
                int bi = edges[k].second % f->side, bj = edges[k].second / f->side;
                bool outer = (ai == bi && (ai == i0 || ai == i1)) || (aj == bj && (aj == j0 || aj == j1));
                EXPECT_EQ((int)(e - k), outer ? 1 : 2) << ai << "," << aj << "-" << bi << "," << bj;
                k = e;
            }
        }
}

// The crack property on a fixture and on the default track's field.
void expect_no_cracks(TerrainField *t, int cameras, unsigned seed)
{
    TerrainMesh m;
    for (auto c : random_cameras(t, cameras, seed)) {
        set_camera(t, c[0], c[1], c[2]);
        select_mesh(t, &m);
        std::string fault = mesh_fault(t, m);
        ASSERT_EQ(fault, "") << "camera " << c[0] << " " << c[1] << " " << c[2];
        ASSERT_EQ(terrain_find_crack(t), 0);
        long perimeter = 0;
        for (const TerrainFan &f : m.fans)
            perimeter += f.count - 1;
        ASSERT_EQ(t->stat_polygons, perimeter);
    }
}

TEST_F(TerrainLod, NoCracksOnAFixtureField)
{
    for (float tol : {0.0025f, 0.05f, 1.0f}) {
        ground_lod_tolerance = tol;
        Field f(7, 1.5f);
        hills(f, 11);
        terrain_compute_lod(f.get(), 0x7fffffff);
        SCOPED_TRACE("tolerance " + std::to_string(tol));
        expect_no_cracks(f.get(), 150, 21);
    }
}

TEST_F(TerrainLod, NoCracksOnRabbithill)
{
    std::string folder = test_data_dir() + "/rabbithill";
    Field f(9, 1.0f);
    ASSERT_EQ(terrain_load_heights(f.get(), folder.c_str()), 1) << folder;
    terrain_compute_lod(f.get(), 0x7fffffff);
    expect_no_cracks(f.get(), 60, 5);
}

TEST_F(TerrainLod, LowerToleranceNeverRemovesVertices)
{
    const float tolerances[] = {0.5f, 0.05f, 0.0025f, 0.0001f};
    std::vector<std::unique_ptr<Field>> fields;
    for (float tol : tolerances) {
        ground_lod_tolerance = tol;
        fields.emplace_back(new Field(7, 1.5f));
        hills(*fields.back(), 13);
        terrain_compute_lod(fields.back()->get(), 0x7fffffff);
    }
    TerrainMesh m;
    for (auto c : random_cameras(fields[0]->get(), 60, 8)) {
        std::vector<long> prev;
        for (size_t k = 0; k < fields.size(); k++) {
            TerrainField *t = fields[k]->get();
            set_camera(t, c[0], c[1], c[2]);
            select_mesh(t, &m);
            std::vector<long> v = mesh_vertices(t, m);
            ASSERT_TRUE(std::includes(v.begin(), v.end(), prev.begin(), prev.end()))
                << "tolerance " << tolerances[k] << " camera " << c[0] << " " << c[2];
            EXPECT_GE(v.size(), prev.size());
            prev = v;
        }
    }
}

// After a dig the budgeted refresh finishes over several frames, each within its
// budget, and changes exactly the nodes whose values depend on the dug ground.
TEST_F(TerrainLod, RefreshAfterADigUpdatesTheTouchedRegion)
{
    Field f(7, 1.5f);
    hills(f, 17);
    terrain_compute_lod(f.get(), 0x7fffffff);
    std::vector<float> before = f.values();
    int n = f->depth;

    float dig_x = 61.3f * f->spacing, dig_z = 142.7f * f->spacing;
    terrain_deform(f.get(), dig_x, dig_z, -2.0f);
    f->edit_count++;
    int touched_i0 = (int)std::floor(dig_x / f->spacing) - 1, touched_j0 = (int)std::floor(dig_z / f->spacing) - 1;
    int touched_i1 = touched_i0 + 3, touched_j1 = touched_j0 + 3;

    int steps = 0;
    for (;;) {
        int pass_was = f->lod_pass_edit;
        terrain_refresh_step(f.get());
        steps++;
        ASSERT_LT(steps, 100000);
        if (f->lod_pass_edit == f->edit_count && pass_was != f->edit_count)
            break;
        // A step stops at the first row that takes the budget below zero.
        EXPECT_LT(f->lod_budget, 0);
        EXPECT_GE(f->lod_budget, -(1 << (n + 1)));
        EXPECT_EQ(f.values(), before) << "step " << steps;
    }
    EXPECT_GT(steps, 10);

    Field fresh(7, 1.5f);
    memcpy(fresh->heights, f->heights, sizeof(float) * (size_t)f->side * (size_t)f->side);
    terrain_compute_lod(fresh.get(), 0x7fffffff);
    EXPECT_EQ(f.values(), fresh.values());

    // A node's value depends on its square and, through its children's neighbours,
    // on less than one node width around it.
    int changed = 0;
    for (int d = 0; d <= n; d++) {
        int s = 1 << (n - d);
        for (int z = 0; z < (1 << d); z++)
            for (int x = 0; x < (1 << d); x++) {
                int k = terrain_node_index(d, x, z);
                bool near = 2 * x * s - 2 * s <= touched_i1 && (2 * x + 2) * s + 2 * s >= touched_i0 &&
                            2 * z * s - 2 * s <= touched_j1 && (2 * z + 2) * s + 2 * s >= touched_j0;
                if (f->lod_value[k] != before[k]) {
                    changed++;
                    EXPECT_TRUE(near) << "depth " << d << " node " << x << "," << z;
                }
            }
    }
    // The leaf under the dig and every ancestor of it changed.
    int lx = (int)(dig_x / f->leaf_size), lz = (int)(dig_z / f->leaf_size);
    EXPECT_NE(f->lod_value[terrain_node_index(n, lx, lz)], before[terrain_node_index(n, lx, lz)]);
    EXPECT_GE(changed, n / 2);
}

TEST_F(TerrainLod, CullingDropsNodesBehindTheCamera)
{
    Field f;
    hills(f);
    terrain_compute_lod(f.get(), 0x7fffffff);
    TerrainMesh m;
    float mid = f->extent / 2;
    set_camera(f.get(), mid, 5, mid);
    f->view_dir[0] = 1;  // looking along +x
    select_mesh(f.get(), &m);
    ASSERT_FALSE(m.fans.empty());
    // Every fan belongs to a node whose box reaches the half in front.
    for (const TerrainFan &fan : m.fans) {
        int ci = m.ij[2 * fan.first], cj = m.ij[2 * fan.first + 1], half = 0;
        for (int k = 1; k < fan.count; k++)
            half = std::max({half, std::abs(m.ij[2 * (fan.first + k)] - ci), std::abs(m.ij[2 * (fan.first + k) + 1] - cj)});
        EXPECT_GE((float)(ci + half) * f->spacing, mid);
    }
    EXPECT_NE(mesh_fault(f.get(), m), "");  // half the field is gone
    EXPECT_EQ(f->view_octant, 1 | 2 | 4);
}

TEST_F(TerrainLod, TextureLevelIsTheFinestValidWindow)
{
    Field f(7, 1.0f);
    hills(f);
    terrain_compute_lod(f.get(), 0x7fffffff);
    ground_texture_skip = 0;
    for (int s = 0; s < 16; s++) {
        f->window_valid[0][s] = 1;
        f->window_textures[0][s] = 100 + s;
        f->window_valid[2][s] = 1;
        f->window_textures[2][s] = 300 + s;
    }
    TerrainMesh m;
    float mid = f->extent / 2;
    set_camera(f.get(), mid, 2, mid);
    select_mesh(f.get(), &m);
    int n = f->depth;
    int ox = terrain_window_origin(f.get(), 0, f->camera_cell_x);
    int oz = terrain_window_origin(f.get(), 0, f->camera_cell_z);
    EXPECT_EQ(ox, (f->camera_cell_x - 1) / 2 - 1);
    // A leaf inside the level-0 window takes its slot there; a leaf outside both
    // windows the static grid (no level-6 textures here, so none).
    int lx = ox + 2, lz = oz + 1;
    EXPECT_EQ(terrain_node_texture_level(f.get(), n, lx, lz), 0);
    EXPECT_EQ(terrain_node_texture(f.get(), n, lx, lz, 0), 100 + ((lx - ox) & 3) + 4 * ((lz - oz) & 3));
    EXPECT_EQ(terrain_node_texture_level(f.get(), n, ox + 5, oz), 2);
    EXPECT_EQ(terrain_node_texture_level(f.get(), n, 0, 0), 6);
    EXPECT_EQ(terrain_node_texture(f.get(), n, 0, 0, 6), 0);
    // Coarser nodes never take a finer level than their size.
    EXPECT_EQ(terrain_node_texture_level(f.get(), n - 1, lx / 2, lz / 2), 2);
    ground_texture_skip = 3;
    EXPECT_EQ(terrain_node_texture_level(f.get(), n, lx, lz), 6);
    for (const TerrainFan &fan : m.fans) {
        ASSERT_TRUE(fan.level == 0 || fan.level == 2 || fan.level == 6);
        // Texture coordinates stay within the texture's square.
        for (int k = 0; k < fan.count; k++) {
            float u = m.uv[2 * (fan.first + k)], v = m.uv[2 * (fan.first + k) + 1];
            EXPECT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1);
        }
    }
}

}  // namespace
