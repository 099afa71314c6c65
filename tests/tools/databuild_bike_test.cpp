// The bike and rider models and shapes of the game data: every one loads with the
// game's readers, sits in its body's frame around the bike table's geometry, maps
// inside its texture, faces outwards, and the skinned ones follow their bones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "sim/bikeinfo.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_bike.h"

namespace {

struct Box {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    void add(const float p[3])
    {
        for (int c = 0; c < 3; c++) {
            lo[c] = std::fmin(lo[c], p[c]);
            hi[c] = std::fmax(hi[c], p[c]);
        }
    }
    bool holds(const float p[3], float margin) const
    {
        for (int c = 0; c < 3; c++)
            if (p[c] < lo[c] - margin || p[c] > hi[c] + margin)
                return false;
        return true;
    }
};

Box bounds(const Mesh *model)
{
    Box b;
    for (const Mesh *m = model; m; m = m->next)
        for (int v = 0; v < m->vertex_count; v++)
            b.add(m->positions[v]);
    return b;
}

const BikeInfo &geo() { return *bike_table[0]; }

void sub(const float a[3], const float b[3], float out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = a[c] - b[c];
}

class BikeArt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("XDG_DATA_HOME", test_temp_dir("bikeart-home").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
        model_set_backend(&model_backend_record);
        model_generation = 0;
    }
    static void TearDownTestSuite()
    {
        model_free_all();
        model_set_backend(NULL);
        model_record_reset();
        shape_free_all();
    }
};

struct ModelCase {
    std::string name;
    int bones;
    int max_vertices;
};

std::vector<ModelCase> all_models()
{
    std::vector<ModelCase> cases;
    for (int k = 0; k < db_bike_style_count; k++)
        for (int part = 0; part < DB_PART_COUNT; part++)
            cases.push_back({std::string("@") + db_bike_styles[k].prefix + db_bike_part_tail(part), 0, 1200});
    cases.push_back({"@front_wheel.km", 0, 700});
    cases.push_back({"@rear_wheel.km", 0, 700});
    cases.push_back({"@rider_head.km", 0, 400});
    // up to 40 riders are skinned on the CPU every frame
    cases.push_back({"@rider_body.km", 9, 600});
    cases.push_back({"@rider_body_fp.km", 9, 600});
    cases.push_back({"@rider_plate.km", 9, 600});
    return cases;
}

// Every bike table part file the game asks for is there.
TEST_F(BikeArt, EveryPartFileOfTheBikeTableLoads)
{
    for (int b = 0; bike_table[b]; b++) {
        const BikeInfo *i = bike_table[b];
        SCOPED_TRACE(i->name);
        for (const char *m : {i->frame_model_file, i->fork_upper_model_file, i->fork_lower_model_file,
                              i->swingarm_model_file, i->front_wheel_model_file, i->rear_wheel_model_file,
                              i->head_model_file, i->body_model_file, i->body_fp_model_file, i->side_plates_model_file,
                              i->front_plate_model_file, i->rider_plate_model_file})
            EXPECT_NE(model_load(m), nullptr) << m;
        for (const char *s : {i->frame_shape_file, i->fork_upper_shape_file, i->fork_lower_shape_file,
                              i->swingarm_shape_file, i->front_wheel_shape_file, i->rear_wheel_shape_file,
                              i->rider_shape_file})
            EXPECT_NE(shape_load(s), nullptr) << s;
    }
}

TEST_F(BikeArt, ModelsAreWellFormed)
{
    for (const ModelCase &c : all_models()) {
        SCOPED_TRACE(c.name);
        Mesh *first = model_load(c.name.c_str());
        ASSERT_NE(first, nullptr);
        int full = 0;
        for (const Mesh *model = first; model; model = model->next_lod) {
        int vertices = 0, reflective_seen = 0;
        for (const Mesh *m = model; m; m = m->next) {
            EXPECT_EQ(m->bone_count, c.bones);
            vertices += m->vertex_count;
            // reflective meshes come last
            if (m->shininess < 0) {
                reflective_seen = 1;
            } else {
                EXPECT_EQ(reflective_seen, 0) << "a plain mesh after a reflective one";
            }
            for (int v = 0; v < m->vertex_count; v++) {
                ASSERT_TRUE(m->uvs[v][0] >= 0 && m->uvs[v][0] <= 1) << v;
                ASSERT_TRUE(m->uvs[v][1] >= 0 && m->uvs[v][1] <= 1) << v;
                if (c.bones) {
                    float sum = 0;
                    int used = 0;
                    for (int b = 0; b < c.bones; b++) {
                        sum += m->weights[v * c.bones + b];
                        used += m->weights[v * c.bones + b] > 0;
                    }
                    EXPECT_NEAR(sum, 1, 1e-5) << v;
                    EXPECT_GE(used, 1) << v;
                }
            }
            // Triangles face the way their normals say: nearly every triangle's winding
            // agrees with the mean of its vertex normals.
            int agree = 0, degenerate = 0;
            for (int t = 0; t < m->triangle_count; t++) {
                const int32_t *tri = m->triangles[t];
                const float *p0 = m->positions[tri[0]], *p1 = m->positions[tri[1]], *p2 = m->positions[tri[2]];
                float e1[3], e2[3];
                sub(p1, p0, e1);
                sub(p2, p0, e2);
                float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
                if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-12f) {
                    degenerate++;
                    continue;
                }
                float d = 0;
                for (int k = 0; k < 3; k++)
                    for (int c2 = 0; c2 < 3; c2++)
                        d += n[c2] * m->normals[tri[k]][c2];
                agree += d > 0;
            }
            EXPECT_EQ(degenerate, 0);
            EXPECT_GE(agree, m->triangle_count * 97 / 100) << "of " << m->triangle_count;
        }
        EXPECT_GT(vertices, 3);
        EXPECT_LE(vertices, c.max_vertices);
        // a coarser level: from 32 ft on, with fewer vertices
        if (model == first) {
            full = vertices;
        } else {
            EXPECT_FLOAT_EQ(model->lod_distance, 32.0f);
            EXPECT_LT(vertices, full * 3 / 4);
        }
        }
    }
    // The chrome layers: frame and upper fork carry one, the wheels none.
    EXPECT_EQ(model_has_reflective(model_load("@tx250_frame.km")), 1);
    EXPECT_EQ(model_has_reflective(model_load("@tx250_fork_upper.km")), 1);
    EXPECT_EQ(model_has_reflective(model_load("@front_wheel.km")), 0);
    for (const char *n : {"@tx250_frame.km", "@front_wheel.km", "@rear_wheel.km", "@rider_body.km", "@rider_head.km"})
        EXPECT_NE(model_load(n)->next_lod, nullptr) << n;
}

// Each model in its body's frame: around the parts the bike table places there.
TEST_F(BikeArt, ModelsSitOnTheirBodies)
{
    const BikeInfo &g = geo();
    for (int rear = 0; rear < 2; rear++) {
        const WheelGeometry &w = rear ? g.rear_wheel : g.front_wheel;
        Mesh *wheel = model_load(rear ? "@rear_wheel.km" : "@front_wheel.km");
        ASSERT_NE(wheel, nullptr);
        float radius = 0;
        Box b = bounds(wheel);
        float want = w.ring_radius + w.tube_radius;
        for (const Mesh *level = wheel; level; level = level->next_lod) {
            radius = 0;
            for (const Mesh *m = level; m; m = m->next)
                for (int v = 0; v < m->vertex_count; v++)
                    radius = std::fmax(radius, std::hypot(m->positions[v][1], m->positions[v][2]));
            EXPECT_NEAR(radius, want, want * 0.02f) << rear;
        }
        EXPECT_LT(std::fmax(-b.lo[0], b.hi[0]), 0.4f);  // between the fork legs
        EXPECT_NEAR(b.lo[1], -b.hi[1], 0.02f);          // centred on the axle
    }
    for (int k = 0; k < db_bike_style_count; k++) {
        std::string p = std::string("@") + db_bike_styles[k].prefix;
        SCOPED_TRACE(p);
        float rel[3];
        // frame: above the ground, between the wheels' axles, narrower than the bars
        Box f = bounds(model_load((p + "_frame.km").c_str()));
        EXPECT_GT(f.lo[1] + g.frame_pos[1], 0.5f);
        EXPECT_GT(f.lo[2] + g.frame_pos[2], g.front_wheel.pos[2]);
        EXPECT_LT(f.hi[2] + g.frame_pos[2], g.rear_wheel.pos[2] + g.rear_wheel.ring_radius + 0.5f);
        EXPECT_LT(std::fmax(-f.lo[0], f.hi[0]), 0.8f);
        EXPECT_TRUE(f.holds(g.peg_left, 0.01f));
        EXPECT_TRUE(f.holds(g.peg_right, 0.01f));
        // the bars reach the grips; the lower fork holds the axle; the swingarm spans pivot to axle
        Box u = bounds(model_load((p + "_fork_upper.km").c_str()));
        EXPECT_TRUE(u.holds(g.grip_left, 0.01f));
        EXPECT_TRUE(u.holds(g.grip_right, 0.01f));
        Box l = bounds(model_load((p + "_fork_lower.km").c_str()));
        sub(g.front_wheel.pos, g.fork_bottom, rel);
        EXPECT_TRUE(l.holds(rel, 0));
        EXPECT_GT(l.hi[1], rel[1] + 0.5f);
        Box s = bounds(model_load((p + "_swingarm.km").c_str()));
        sub(g.pivot, g.swingarm_pos, rel);
        EXPECT_TRUE(s.holds(rel, 0));
        sub(g.rear_wheel.pos, g.swingarm_pos, rel);
        EXPECT_TRUE(s.holds(rel, 0));
        // the plates stand beside the frame and ahead of the fork
        Box sp = bounds(model_load((p + "_side_plates.km").c_str()));
        EXPECT_GT(sp.hi[0], 0.4f);
        EXPECT_LT(sp.lo[0], -0.4f);
        Box fp = bounds(model_load((p + "_front_plate.km").c_str()));
        EXPECT_LT(fp.hi[2], 0);
    }
    // The rider in the T-pose: hands one forearm past the elbows, feet one shin below the knees.
    Box r = bounds(model_load("@rider_body.km"));
    EXPECT_NEAR(r.hi[0], rider_point_table[1][0] + geo().forearm, 0.15f);
    EXPECT_NEAR(r.lo[0], rider_point_table[0][0] - geo().forearm, 0.15f);
    EXPECT_NEAR(r.lo[1], rider_point_table[4][1] - geo().shin, 0.05f);
    EXPECT_GT(r.hi[1], rider_point_table[3][1]);
    Box h = bounds(model_load("@rider_head.km"));
    EXPECT_GT(h.lo[1], -0.2f);
    EXPECT_LT(h.hi[1], 1.1f);
    EXPECT_LT(h.lo[2], -0.5f);  // the face forward
}

// Every skinned vertex lies along the segment of the bone it follows, so posing the
// bones carries the limb with it.
TEST_F(BikeArt, SkinnedVerticesFollowTheirBones)
{
    const float(*t)[3] = rider_point_table;
    const float fa = geo().forearm, shin = geo().shin;
    // bone: its rest point and where its segment ends
    const float ends[9][3] = {{t[0][0] - fa, t[0][1], t[0][2]}, {t[1][0] + fa, t[1][1], t[1][2]},
                              {t[0][0], t[0][1], t[0][2]},      {t[1][0], t[1][1], t[1][2]},
                              {t[4][0], t[4][1] - shin, t[4][2]}, {t[5][0], t[5][1] - shin, t[5][2]},
                              {t[4][0], t[4][1], t[4][2]},      {t[5][0], t[5][1], t[5][2]},
                              {0, t[2][1] + 0.3f, t[2][2]}};
    for (const char *name : {"@rider_body.km", "@rider_body_fp.km", "@rider_plate.km"}) {
        SCOPED_TRACE(name);
        Mesh *m = model_load(name);
        ASSERT_NE(m, nullptr);
        int seen[9] = {0};
        for (; m; m = m->next)
            for (int v = 0; v < m->vertex_count; v++) {
                int bone = 0;
                for (int b = 1; b < 9; b++)
                    if (m->weights[v * 9 + b] > m->weights[v * 9 + bone])
                        bone = b;
                seen[bone]++;
                const float *p = m->positions[m->vertex_count + v];  // the rest pose
                float a[3], d[3], q[3];
                sub(ends[bone], t[bone], d);
                sub(p, t[bone], a);
                float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                float u = (a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / len2;
                u = u < -0.25f ? -0.25f : u > 1.25f ? 1.25f : u;
                for (int c = 0; c < 3; c++)
                    q[c] = a[c] - d[c] * u;
                EXPECT_LT(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 0.65f) << "vertex " << v << " bone " << bone;
            }
        if (std::string(name) == "@rider_body.km") {
            for (int b = 0; b < 9; b++)
                EXPECT_GT(seen[b], 8) << "bone " << b;
        }
    }
}

// Each shape inside the model of its part; the rider's inside the rider's torso and helmet.
TEST_F(BikeArt, ShapesLieWithinTheirParts)
{
    const BikeInfo &g = geo();
    struct Case {
        const char *shape, *model;
    } cases[] = {{"@generic_frame.shp", "@tx250_frame.km"},           {"@generic_fork_upper.shp", "@tx250_fork_upper.km"},
                 {"@generic_fork_lower.shp", "@tx250_fork_lower.km"}, {"@generic_swingarm.shp", "@tx250_swingarm.km"},
                 {"@front_wheel.shp", "@front_wheel.km"},             {"@rear_wheel.shp", "@rear_wheel.km"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        Shape *s = shape_load(c.shape);
        ASSERT_NE(s, nullptr);
        ASSERT_GT(s->count, 0);
        Box b = bounds(model_load(c.model));
        for (int k = 0; k < s->count; k++) {
            const ShapeSphere &p = s->spheres[k];
            const float centre[3] = {p.x, p.y, p.z};
            EXPECT_TRUE(b.holds(centre, 0)) << k;
            EXPECT_GT(p.radius, 0);
            EXPECT_GT(p.k, 0);
            EXPECT_GT(p.c, 0);
            // Bars glance off each other; everything else has grip.
            if (std::string(c.shape) == "@generic_fork_upper.shp")
                EXPECT_EQ(p.mu, 0) << k;
            else
                EXPECT_GT(p.mu, 0) << k;
        }
    }
    // The wheels' shapes reach the tyre's outside and no farther.
    Shape *fw = shape_load("@front_wheel.shp");
    ASSERT_NE(fw, nullptr);
    EXPECT_NEAR(shape_get_radius(fw), g.front_wheel.ring_radius + g.front_wheel.tube_radius, 1e-3f);
    // The rider, in torso coordinates: between the hips and the top of the helmet.
    Shape *rider = shape_load("@generic_rider.shp");
    ASSERT_NE(rider, nullptr);
    Box torso;
    torso.add(g.hip_left);
    torso.add(g.hip_right);
    torso.add(g.shoulder_left);
    torso.add(g.shoulder_right);
    Box head = bounds(model_load("@rider_head.km"));
    float top[3] = {0, g.head_point[1] + head.hi[1], g.head_point[2]};
    torso.add(top);
    for (int k = 0; k < rider->count; k++) {
        const ShapeSphere &p = rider->spheres[k];
        const float centre[3] = {p.x, p.y, p.z};
        EXPECT_TRUE(torso.holds(centre, 0.15f)) << k;
    }
}

// The frame, the upper fork and the swingarm are each one piece: every sphere reaches
// every other through spheres that overlap, so no slot between two of them is left
// for another bike's tyre or part to wedge in.
TEST_F(BikeArt, FrameForkAndSwingarmShapesAreEachOnePiece)
{
    for (const char *name : {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_swingarm.shp"}) {
        SCOPED_TRACE(name);
        Shape *s = shape_load(name);
        ASSERT_NE(s, nullptr);
        ASSERT_GT(s->count, 0);
        std::vector<int> piece(s->count, 0);
        piece[0] = 1;
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < s->count; i++)
                for (int j = 0; j < s->count; j++) {
                    const ShapeSphere &a = s->spheres[i], &b = s->spheres[j];
                    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, r = a.radius + b.radius;
                    if (piece[i] && !piece[j] && dx * dx + dy * dy + dz * dz < r * r) {
                        piece[j] = 1;
                        grew = true;
                    }
                }
        }
        for (int k = 0; k < s->count; k++)
            EXPECT_TRUE(piece[k]) << "sphere " << k << " apart from the rest";
    }
}

TEST(BikeArtStep, TheStepWritesTheSameBytesTwice)
{
    DbContext a, b;
    ASSERT_EQ(db_step_bikes(&a), 1);
    ASSERT_EQ(db_step_bikes(&b), 1);
    ASSERT_EQ(a.global.members.size(), b.global.members.size());
    EXPECT_EQ(a.global.members.size(), (size_t)(db_bike_style_count * (DB_PART_COUNT + 3) + 6 + 4 + DB_SHAPE_COUNT));
    for (size_t i = 0; i < a.global.members.size(); i++) {
        EXPECT_EQ(a.global.members[i].name, b.global.members[i].name);
        EXPECT_EQ(a.global.members[i].bytes, b.global.members[i].bytes);
    }
}

}  // namespace
