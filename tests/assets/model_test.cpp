// ".km" models over the recording backend: reading, malformed files, tangents, weights and
// skinning, the cache with its generations, levels of detail, the drawing passes, variants,
// normal and specular maps, and the POV-Ray mesh.
#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/tex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

int messages_containing(const char *text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (message_ring[i][0] && strstr(message_ring[i], text))
            n++;
    return n;
}

int mesh_count(const Mesh *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// One triangle in the xy plane with u along x and v along y, as a mesh of a KM file.
const char *TRIANGLE = "32 1 0.5 0.5 0.5 3 1\n"
                       "0 0 0  0 0 1  0 0\n"
                       "1 0 0  0 0 1  1 0\n"
                       "0 1 0  0 0 1  0 1\n"
                       "0 1 2\n";
const char *CHROME = "-1 0.5 1 0.5 0.25 3 1\n"
                     "0 0 0  0 0 1  0 0\n"
                     "1 0 0  0 0 1  1 0\n"
                     "0 1 0  0 0 1  0 1\n"
                     "0 2 1\n";

class Model : public ::testing::Test {
protected:
    std::string root, data;
    void SetUp() override
    {
        root = test_temp_dir("model");
        data = root + "/data/";
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", data.c_str(), 1);
        fs_reset_for_test();
        model_set_backend(&model_backend_record);
        model_record_reset();
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        msg_reset();
        model_generation = 0;
        texture_generation = 0;
        verbosity = 0;
        lod_scale = 1.0f;
        lod_bias = 0.0f;
        no_vertex_arrays = 0;
        use_shaders = 0;
        texture_unit_count = 1;
        memset(model_camera, 0, sizeof model_camera);
        model_vertices_drawn = model_triangles_drawn = 0;
    }
    void TearDown() override
    {
        model_free_all();
        tex_free_all();
        model_set_backend(NULL);
        model_record_reset();
        tex_set_backend(NULL);
        tex_record_reset();
        fs_reset_for_test();
    }
    // Writes a data file; the index is built again on the next lookup.
    void put(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(test_write_file(data + name, text));
        fs_reset_for_test();
    }
    std::vector<const ModelRecordedCall *> calls(int32_t kind = -1)
    {
        std::vector<const ModelRecordedCall *> out;
        for (int32_t i = 0; i < model_record_count(); i++)
            if (kind < 0 || model_record_call(i)->kind == kind)
                out.push_back(model_record_call(i));
        return out;
    }
};

TEST_F(Model, ReadsMeshesBackToBackWithFlippedVAndReflectiveFlag)
{
    put("two.km", std::string("KM1\n") + TRIANGLE + CHROME);
    Mesh *m = model_load("@two.km");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(model_get_name(m), "@two.km");
    ASSERT_EQ(mesh_count(m), 2);
    EXPECT_EQ(model_has_reflective(m), 1);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->triangle_count, 1);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->weights, nullptr);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    EXPECT_FLOAT_EQ(m->specular[0], 0.5f);
    EXPECT_FLOAT_EQ(m->positions[1][0], 1.0f);
    EXPECT_FLOAT_EQ(m->uvs[2][1], 0.0f); // v = 1 - 1
    EXPECT_FLOAT_EQ(m->uvs[0][1], 1.0f);
    EXPECT_EQ(m->triangles[0][2], 2);
    EXPECT_FLOAT_EQ(m->lod_distance, 0.0f);
    EXPECT_EQ(m->next_lod, nullptr);
    // The plain mesh has a list; the reflective one changes its uvs per draw without shaders.
    EXPECT_NE(m->display_list, 0u);
    EXPECT_EQ(m->next->display_list, 0u);
    EXPECT_FLOAT_EQ(m->next->shininess, -1.0f);
    EXPECT_FLOAT_EQ(m->next->intensity, 0.5f);
}

TEST_F(Model, ReflectiveMeshesGetListsWhenShadersReflect)
{
    use_shaders = 1;
    put("two.km", std::string("KM1\n") + TRIANGLE + CHROME);
    Mesh *m = model_load("@two.km");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->next->display_list, 0u);
}

TEST_F(Model, LegacyLayoutIsOneMeshWithDefaultMaterial)
{
    put("old.km", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n3 1\n");
    Mesh *m = model_load("@old.km");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mesh_count(m), 1);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    EXPECT_FLOAT_EQ(m->intensity, 1.0f);
    for (float s : m->specular)
        EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_NE(m->display_list, 0u);
    EXPECT_EQ(model_has_reflective(m), 0);
}

// Every kind of damage: the model is refused (or cut at the damaged mesh), with the message
// that names the fault, and nothing reads or writes outside the block (sanitizer build).
TEST_F(Model, MalformedFilesAreRefusedCleanly)
{
    const std::string T = TRIANGLE;
    struct Case {
        const char *what;
        std::string text;
        int meshes; // 0: refused
        const char *message; // NULL: none expected
    } cases[] = {
        {"empty file", "", 0, NULL},
        {"version 3", "KM3\n" + T, 0, NULL},
        {"version 0", "KM0\n" + T, 0, NULL},
        {"no version number", "KMx\n" + T, 0, NULL},
        {"header and no mesh", "KM1\n", 0, NULL},
        {"negative vertex count", "KM1\n1 1 1 1 1 -3 1\n", 0, "bad vertex count -3"},
        {"huge vertex count", "KM1\n1 1 1 1 1 2147483647 1\n", 0, "bad vertex count 2147483647"},
        {"negative triangle count", "KM1\n1 1 1 1 1 0 -1\n", 0, "bad triangle count -1"},
        {"huge triangle count", "KM1\n1 1 1 1 1 0 1000000000\n", 0, "bad triangle count 1000000000"},
        {"index past the end", "KM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 1 3\n", 0,
         "bad vertex index 3"},
        {"negative index", "KM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n-1 1 2\n", 0,
         "bad vertex index -1"},
        {"huge index", "KM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 4000000000 2\n",
         0, "bad vertex index"},
        {"index into no vertices", "KM1\n1 1 1 1 1 0 1\n0 0 0\n", 0, "bad vertex index 0"},
        {"truncated vertex", "KM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0", 0, "damaged vertex 1"},
        {"truncated triangles", "KM1\n1 1 1 1 1 3 2\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 1 2\n0 1",
         0, "damaged triangle 1"},
        {"truncated header", "KM1\n1 1 1", 0, "damaged mesh header"},
        {"negative bone count", "KM2\n-2 skel\n" + T, 0, "bad bone count -2"},
        {"huge bone count", "KM2\n100000 skel\n" + T, 0, "bad bone count 100000"},
        {"truncated weights", "KM2\n2 skel\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 0.5", 0, "damaged weights of vertex 0"},
        {"damaged second mesh", "KM1\n" + T + "1 1 1 1 1 3 1\n0 0 0\n", 1, "damaged vertex 0"},
        {"bad second mesh index", "KM1\n" + T + "1 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 7\n", 1, "bad vertex index 7"},
        {"garbage after a mesh", "KM1\n" + T + "zzz", 1, NULL},
        {"legacy negative count", "-1 0\n", 0, "bad vertex count -1"},
        {"legacy truncated", "3 1\n0 0 0 0 0 1 0 0\n", 0, "damaged vertex 1"},
        {"binary junk", std::string("\x89PNG\r\n\x1a\n\0\0\0", 12), 0, NULL},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        msg_reset();
        std::string name = "bad" + std::to_string(k++) + ".km";
        put(name, c.text);
        Mesh *m = model_load(("@" + name).c_str());
        EXPECT_EQ(mesh_count(m), c.meshes);
        if (c.message)
            EXPECT_EQ(messages_containing(c.message), 1);
        else
            EXPECT_EQ(messages_containing(""), 0);
    }
    EXPECT_EQ(model_load("@missing.km"), nullptr);
}

TEST_F(Model, WeightsAreNormalisedAndZeroWeightsSpreadEvenly)
{
    // Nine bones: vertex 0 has no weight at all, vertex 1 weights 1 and 3 on bones 2 and 5.
    std::string text = "KM2 9 rider\n32 1 1 1 1 2 0\n";
    text += "0 0 0 0 1 0 0 0  0 0 0 0 0 0 0 0 0\n";
    text += "1 2 3 0 1 0 1 1  0 0 1 0 0 3 0 0 0\n";
    put("body.km", text);
    Mesh *m = model_load("@body.km");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bone_count, 9);
    EXPECT_EQ(m->display_list, 0u); // skinned meshes change their arrays
    for (int b = 0; b < 9; b++)
        EXPECT_FLOAT_EQ(m->weights[b], 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(m->weights[9 + 2], 0.25f);
    EXPECT_FLOAT_EQ(m->weights[9 + 5], 0.75f);
    // The rest half holds the file's values.
    EXPECT_FLOAT_EQ(m->positions[2 + 1][2], 3.0f);
    EXPECT_FLOAT_EQ(m->normals[2 + 1][1], 1.0f);
    EXPECT_FLOAT_EQ(m->tangents[2 + 1][0], m->tangents[1][0]);
}

TEST_F(Model, TangentsFollowTheUvsAndFallBackToUnitVectors)
{
    // u along +x; with v flipped the rule's sign test turns the tangent to -x.
    put("tri.km", std::string("KM1\n") + TRIANGLE);
    Mesh *m = model_load("@tri.km");
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(m->tangents[i][0], -1.0f);
        EXPECT_FLOAT_EQ(m->tangents[i][1], 0.0f);
        EXPECT_FLOAT_EQ(m->tangents[i][2], 0.0f);
    }
    // Equal uvs, a vertex of no triangle, coordinates beyond float range: unit and finite.
    put("flat.km", "KM1\n1 1 1 1 1 4 2\n"
                   "0 0 0 0 0 1 .5 .5\n0 0 3 0 0 1 .5 .5\n0 2 0 0 0 1 .5 .5\n1e50 0 0 0 0 1 .5 .5\n"
                   "0 1 2\n0 3 3\n");
    Mesh *f = model_load("@flat.km");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 4; i++) {
        float *t = f->tangents[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
    }
    // Vertex 1 (longer edge E1 = (0,0,3)) takes the edge's direction.
    EXPECT_NEAR(f->tangents[1][2], 1.0f, 1e-6f);
}

// Two bones; vertex 0 on bone 0 alone, vertex 1 shared 1:3.
TEST_F(Model, SkinningMatchesHandComputedVertices)
{
    put("arm.km", "KM2 2 arm\n32 1 1 1 1 2 1\n"
                  "1 0 0  1 0 0  0 0  1 0\n"
                  "0 2 0  0 1 0  1 0  1 3\n"
                  "0 1 1\n");
    Mesh *m = model_load("@arm.km");
    ASSERT_NE(m, nullptr);
    // Bone 0 rests at the origin and moves by (10, 0, 0), unturned. Bone 1 rests at (0, 1, 0),
    // sits at (0, 5, 0) and is turned a quarter about z: rows (0 1 0), (-1 0 0), (0 0 1), so
    // R x = x.x (0,1,0) + x.y (-1,0,0) + x.z (0,0,1).
    const float rest[6] = {0, 0, 0, 0, 1, 0};
    const float pos[6] = {10, 0, 0, 0, 5, 0};
    const float rot[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    model_skin(m, rest, pos, rot, 2);
    // Vertex 0: (1,0,0) + (10,0,0).
    EXPECT_FLOAT_EQ(m->positions[0][0], 11.0f);
    EXPECT_FLOAT_EQ(m->positions[0][1], 0.0f);
    // Vertex 1: 0.25 ((0,2,0) + (10,0,0)) + 0.75 (R (0,1,0) + (0,5,0)) = (2.5, 0.5, 0) + (-0.75, 3.75, 0).
    EXPECT_FLOAT_EQ(m->positions[1][0], 1.75f);
    EXPECT_FLOAT_EQ(m->positions[1][1], 4.25f);
    EXPECT_FLOAT_EQ(m->positions[1][2], 0.0f);
    // Its normal: 0.25 (0,1,0) + 0.75 (-1,0,0), normalised.
    float len = std::sqrt(0.25f * 0.25f + 0.75f * 0.75f);
    EXPECT_NEAR(m->normals[1][0], -0.75f / len, 1e-6f);
    EXPECT_NEAR(m->normals[1][1], 0.25f / len, 1e-6f);
    // The rest pose stays; skinning again from it gives the same result.
    EXPECT_FLOAT_EQ(m->positions[2 + 1][1], 2.0f);
    model_skin(m, rest, pos, rot, 2);
    EXPECT_FLOAT_EQ(m->positions[1][0], 1.75f);
    // A bone count that is not the mesh's leaves the arrays alone.
    const float far_pos[6] = {99, 99, 99, 99, 99, 99};
    model_skin(m, rest, far_pos, rot, 1);
    EXPECT_FLOAT_EQ(m->positions[0][0], 11.0f);
    // Turned normals that cancel keep the rest normal.
    const float cancel[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, -1 / 3.0f, 0, 0, 0, 1};
    model_skin(m, rest, pos, cancel, 2);
    EXPECT_FLOAT_EQ(m->normals[1][0], 0.0f);
    EXPECT_FLOAT_EQ(m->normals[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m->normals[1][2], 0.0f);
}

TEST_F(Model, CacheReturnsOneRecordPerNameAndWarnsOnCase)
{
    put("gate.km", std::string("KM1\n") + TRIANGLE);
    Mesh *a = model_load("@gate.km");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(model_load("@gate.km"), a);
    EXPECT_EQ(messages_containing("case mismatch"), 0);
    EXPECT_EQ(model_load("@GATE.km"), a);
    EXPECT_EQ(messages_containing("Warning: case mismatch on '@GATE.km'"), 1);
    EXPECT_EQ(model_cache.count, 1);
    EXPECT_EQ((int)calls(MODEL_CALL_COMPILE).size(), 1);
}

TEST_F(Model, PurgeFreesOlderGenerationsAndKeepsTheRest)
{
    for (const char *n : {"a.km", "b.km", "c.km", "d.km"})
        put(n, std::string("KM1\n") + TRIANGLE);
    Mesh *a = model_load("@a.km"); // generation 0: kept for ever
    model_generation = 1;
    Mesh *b = model_load("@b.km");
    Mesh *c = model_load("@c.km");
    model_generation = 2;
    Mesh *d = model_load("@d.km");
    EXPECT_EQ(model_load("@c.km"), c); // asked again: generation 2
    EXPECT_EQ(c->generation, 2);
    uint32_t b_list = b->display_list;
    verbosity = 1;
    model_record_reset();
    model_purge_stale();
    ASSERT_EQ(model_cache.count, 3);
    EXPECT_EQ(((Mesh **)model_cache.items)[0], a);
    EXPECT_EQ(((Mesh **)model_cache.items)[1], c);
    EXPECT_EQ(((Mesh **)model_cache.items)[2], d);
    auto destroyed = calls(MODEL_CALL_DESTROY);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0]->list, b_list);
    EXPECT_EQ(messages_containing("deleting model @b.km"), 1);
    // Asking for a model again in a new generation keeps it through the next purge.
    model_generation = 3;
    model_load("@d.km");
    model_purge_stale();
    EXPECT_EQ(model_cache.count, 2); // a (generation 0) and d
}

TEST_F(Model, LodNumbersAreDecimalRealsOnly)
{
    struct {
        const char *text;
        int ok;
        double value;
    } cases[] = {
        {"5.km", 1, 5.0},  {"6", 1, 6.0},       {"-1.5x", 1, -1.5}, {"+2", 1, 2.0},      {"2e1.km", 1, 20.0},
        {".5", 1, 0.5},    {"1e", 1, 1.0},      {"1e+", 1, 1.0},    {"4.25e-2", 1, 0.0425},
        {"inf", 0, 0},     {"nan", 0, 0},       {"INF.km", 0, 0},   {"", 0, 0},          {".", 0, 0},
        {"e5", 0, 0},      {"+", 0, 0},         {"-.km", 0, 0},     {"0x10", 1, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double v = -99;
        EXPECT_EQ(model_parse_lod_number(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-12);
        }
    }
}

TEST_F(Model, LevelsOfDetailServeFromTwoToTheX)
{
    put("props/hay.km", std::string("KM1\n") + TRIANGLE);
    put("props/hay_lod6.km", std::string("KM1\n") + TRIANGLE);
    ASSERT_TRUE(test_write_file(data + "props/hay_lod5.km.gz", test_gzip(std::string("KM1\n") + TRIANGLE)));
    // Not levels: no number, "inf", "nan", another model's levels, a file that does not read.
    put("props/hay_lod.km", std::string("KM1\n") + TRIANGLE);
    put("props/hay_lodinf.km", std::string("KM1\n") + TRIANGLE);
    put("props/hay_lodnan.km", std::string("KM1\n") + TRIANGLE);
    put("props/haystack_lod1.km", std::string("KM1\n") + TRIANGLE);
    put("props/hay_lod3.ppm", "P6\n1 1\n255\nabc");
    Mesh *m = model_load("@props/hay.km");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->lod_distance, 32.0f);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->next_lod->lod_distance, 64.0f);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(model_cache.count, 1); // levels are not cached on their own

    const Mesh *l0 = m, *l1 = m->next_lod, *l2 = l1->next_lod;
    struct {
        float distance, scale, bias;
        const Mesh *level;
    } cases[] = {
        {0.0f, 1, 0, l0},  {31.9f, 1, 0, l0}, {32.1f, 1, 0, l1}, {63.9f, 1, 0, l1},
        {64.1f, 1, 0, l2}, {500, 1, 0, l2},   {20, 2, 0, l1},    {20, 1, 16, l1},
        {40, 1, 40, l2},   {40, 1, -40, l0},  {NAN, 1, 0, l2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distance);
        lod_scale = c.scale;
        lod_bias = c.bias;
        model_camera[0] = 5.0f;
        model_camera[2] = 7.0f;
        float at[3] = {5.0f, 0.0f, 7.0f + c.distance};
        EXPECT_EQ(model_choose_lod(m, at), c.level);
        // The drawing pass uses the same level.
        model_record_reset();
        model_draw(m, NULL, at, NULL);
        auto lists = calls(MODEL_CALL_LIST);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->list, c.level->display_list);
    }
}

// A level stored both plain and compressed is one level; files of other kinds whose
// names match the pattern (a level's texture, notes) are not read as models.
TEST_F(Model, LevelFilesAreTheModelsOwnKindAndLoadedOnce)
{
    put("kit/bale.km", std::string("KM1\n") + TRIANGLE);
    put("kit/bale_lod5.km", std::string("KM1\n") + TRIANGLE);
    ASSERT_TRUE(test_write_file(data + "kit/bale_lod5.km.gz", test_gzip(std::string("KM1\n") + TRIANGLE + TRIANGLE)));
    put("kit/bale_lod6.txt", std::string("KM1\n") + TRIANGLE);  // reads as a model, is not one
    put("kit/bale_lod7.ppm", "P6\n1 1\n255\nabc");
    put("kit/bale_lod8.km.bak", std::string("KM1\n") + TRIANGLE);
    put("kit/bale_lod9e1.km", std::string("KM1\n") + TRIANGLE);  // 9e1: a level from 2^90 ft
    msg_reset();
    Mesh *m = model_load("@kit/bale.km");
    ASSERT_NE(m, nullptr);
    std::vector<float> distances;
    for (const Mesh *l = m->next_lod; l; l = l->next_lod)
        distances.push_back(l->lod_distance);
    ASSERT_EQ(distances.size(), 2u);
    EXPECT_FLOAT_EQ(distances[0], 32.0f);
    EXPECT_FLOAT_EQ(distances[1], std::exp2(90.0f));
    for (int i = 0; i < MESSAGE_LINES; i++)
        EXPECT_EQ(std::string(message_ring[i]).find("bale_lod"), std::string::npos) << message_ring[i];
}

TEST_F(Model, EqualLevelDistancesPutTheNewerFirst)
{
    put("x.km", std::string("KM1\n") + TRIANGLE);
    put("x_lod5.km", std::string("KM1\n") + TRIANGLE);
    put("x_lod5.0.km", std::string("KM1\n") + TRIANGLE + TRIANGLE);
    Mesh *m = model_load("@x.km");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    // The index lists "x_lod5.0.km" before "x_lod5.km"; the later one goes in front.
    EXPECT_EQ(mesh_count(m->next_lod), 1);
    EXPECT_EQ(mesh_count(m->next_lod->next_lod), 2);
}

TEST_F(Model, NormalPassStopsAtReflectiveMeshesAndTheReflectivePassDrawsThem)
{
    put("two.km", std::string("KM1\n") + TRIANGLE + CHROME);
    put("chrome.km", std::string("KM1\n") + CHROME + CHROME);
    Mesh *two = model_load("@two.km");
    Mesh *chrome = model_load("@chrome.km");
    ASSERT_TRUE(two && chrome);
    const float at[3] = {0, 0, 0}, eye[3] = {0, 0, 10};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    model_record_reset();
    model_draw(chrome, eye, at, rot);
    EXPECT_EQ(model_record_count(), 0);
    EXPECT_EQ(model_vertices_drawn, 0);

    model_draw_reflect(chrome, eye, at, rot);
    auto colours = calls(MODEL_CALL_COLOR);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_FLOAT_EQ(colours[0]->values[0], 0.5f); // intensity 0.5 x specular 1
    EXPECT_FLOAT_EQ(colours[0]->values[1], 0.25f);
    EXPECT_FLOAT_EQ(colours[0]->values[2], 0.125f);
    EXPECT_FLOAT_EQ(colours[0]->values[3], 1.0f);
    EXPECT_EQ(calls(MODEL_CALL_ARRAYS).size(), 2u);
    EXPECT_EQ(model_vertices_drawn, 6);
    EXPECT_EQ(model_triangles_drawn, 2);

    model_record_reset();
    model_draw(two, eye, at, rot);
    auto materials = calls(MODEL_CALL_MATERIAL);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_FLOAT_EQ(materials[0]->values[0], 0.5f);
    EXPECT_FLOAT_EQ(materials[0]->values[3], 1.0f); // intensity
    EXPECT_FLOAT_EQ(materials[0]->shininess, 32.0f);
    EXPECT_EQ(calls(MODEL_CALL_LIST).size(), 1u);
    model_record_reset();
    model_draw_reflect(two, eye, at, rot);
    EXPECT_EQ(calls(MODEL_CALL_COLOR).size(), 1u);
    EXPECT_EQ(calls(MODEL_CALL_ARRAYS).size(), 1u);
}

TEST_F(Model, DrawingRoadsFollowTheSettings)
{
    // A skinned mesh has no list: arrays, or immediate mode; tangents only with shaders and two units.
    put("s.km", "KM2 1 s\n0.01 1 1 1 1 3 1\n0 0 0 0 0 1 0 0 1\n1 0 0 0 0 1 1 0 1\n0 1 0 0 0 1 0 1 1\n0 1 2\n");
    Mesh *m = model_load("@s.km");
    ASSERT_NE(m, nullptr);
    const float at[3] = {0, 0, 0};
    const float rest[3] = {0, 0, 0}, pos[3] = {0, 1, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct {
        int no_arrays, shaders, units, kind, tangents;
    } cases[] = {
        {0, 0, 8, MODEL_CALL_ARRAYS, 0},    {1, 0, 8, MODEL_CALL_IMMEDIATE, 0}, {0, 1, 1, MODEL_CALL_ARRAYS, 0},
        {0, 1, 2, MODEL_CALL_ARRAYS, 1},    {1, 1, 2, MODEL_CALL_IMMEDIATE, 1},
    };
    for (const auto &c : cases) {
        no_vertex_arrays = c.no_arrays;
        use_shaders = c.shaders;
        texture_unit_count = c.units;
        model_record_reset();
        model_draw_lod(m, NULL, at, NULL, rest, pos, rot, 1);
        auto all = calls();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]->kind, MODEL_CALL_MATERIAL);
        EXPECT_FLOAT_EQ(all[0]->shininess, 0.125f); // at least 0.125
        EXPECT_EQ(all[1]->kind, c.kind);
        EXPECT_EQ(all[1]->tangents, c.tangents);
        EXPECT_FLOAT_EQ(m->positions[0][1], 1.0f); // skinned by the one bone
    }
    model_record_reset();
    model_draw_wire(m);
    EXPECT_EQ(calls(MODEL_CALL_WIRE).size(), 1u);
}

TEST_F(Model, EnvironmentMapFollowsTheReflectedRay)
{
    put("c.km", std::string("KM1\n") + CHROME);
    Mesh *m = model_load("@c.km");
    ASSERT_NE(m, nullptr);
    const float at[3] = {0, 0, 0}, eye[3] = {0, 0, 10}, id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_environment_uvs(m, eye, at, id);
    // Vertex 0 at the origin, normal +z: the ray (0,0,-10) reflects to +z, theta = pi/2.
    EXPECT_NEAR(m->uvs[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(m->uvs[0][1], 0.75f, 1e-6f);
    // Turned a quarter about y (rows (0 0 -1), (0 1 0), (1 0 0)) the normal faces -x; from an
    // eye on -x the ray comes back along -x.
    const float turned[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    const float eye_x[3] = {-10, 0, 0};
    model_environment_uvs(m, eye_x, at, turned);
    EXPECT_NEAR(m->uvs[0][0], 0.25f, 1e-6f);
    EXPECT_NEAR(m->uvs[0][1], 0.5f, 1e-6f);
    // No number anywhere: finite uvs.
    const float bad[3] = {NAN, 0, INFINITY};
    model_environment_uvs(m, bad, at, id);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(std::isfinite(m->uvs[i][0]));
        EXPECT_TRUE(std::isfinite(m->uvs[i][1]));
    }
}

TEST_F(Model, VariantNames)
{
    struct {
        const char *model, *skin, *ext, *want;
    } cases[] = {
        {"tx250_frame.km", "tx250-red-team.png", ".km", "tx250_frame-red.km"},
        {"@bikes/tx250_frame.km", "@skins/tx250-red-team.png", ".km", "@bikes/tx250_frame-red.km"},
        {"@bikes/frame.km", "a-b-", ".foo", "@bikes/frame-b.foo"},
        {"@bikes/frame.km", "x--y", ".km", "@bikes/frame-.km"},
        {"@bikes/frame.km", "@sk-ins/onedash-only.png", ".km", NULL},
        {"@bikes.d/frame", "a-b-c.png", ".km", NULL},
        {"frame.km", "nodash.png", ".km", NULL},
        {"frame.km", NULL, ".km", NULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        char *v = model_variant_name(c.model, c.skin, c.ext);
        if (c.want)
            EXPECT_STREQ(v, c.want);
        else
            EXPECT_EQ(v, nullptr);
        free(v);
    }
}

TEST_F(Model, VariantLoadingTriesTheSkinsFolderAndNeverThePlainModel)
{
    put("bikes/frame.km", std::string("KM1\n") + TRIANGLE);
    put("bikes/frame-red.km", std::string("KM1\n") + TRIANGLE);
    put("skins/frame-blue.km", std::string("KM1\n") + TRIANGLE);
    Mesh *red = model_load_variant("@bikes/frame.km", "@skins/tx-red-a.png", 1);
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(model_get_name(red), "@bikes/frame-red.km");
    Mesh *blue = model_load_variant("@bikes/frame.km", "@skins/tx-blue-a.png", 1);
    ASSERT_NE(blue, nullptr);
    EXPECT_STREQ(model_get_name(blue), "@skins/frame-blue.km");
    EXPECT_EQ(messages_containing("Can't load"), 0);

    EXPECT_EQ(model_load_variant("@bikes/frame.km", "@skins/tx-green-a.png", 1), nullptr);
    EXPECT_EQ(messages_containing("Warning: Can't load @bikes/frame-green.km or @skins/frame-green.km"), 1);
    EXPECT_EQ(model_load_variant("@bikes/frame.km", "tx-pink-a.png", 1), nullptr);
    EXPECT_EQ(messages_containing("Warning: Can't load @bikes/frame-pink.km"), 1);
    EXPECT_EQ(model_load_variant("@bikes/frame.km", "tx-grey-a.png", 0), nullptr);
    EXPECT_EQ(messages_containing("grey"), 0);
    // No skin, or one that names no variant: the plain model.
    Mesh *plain = model_load_variant("@bikes/frame.km", NULL, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(model_get_name(plain), "@bikes/frame.km");
    EXPECT_EQ(model_load_variant("@bikes/frame.km", "plain.png", 1), plain);
    EXPECT_EQ(model_load_variant("@bikes/none.km", NULL, 1), nullptr);
    EXPECT_EQ(messages_containing("Warning: Can't load @bikes/none.km"), 1);
}

TEST_F(Model, NormalAndSpecularMapsInOrder)
{
    const std::string px = "P6\n1 1\n255\nabc";
    put("skins/tx-red-a_norm.ppm", px);
    put("skins/tx-red-a_norm.png", "not a png");
    put("bikes/frame-red_spec.ppm", px);
    int32_t norm = model_find_normal_map("@skins/tx-red-a.png", "@bikes/frame-red.foo");
    EXPECT_NE(norm, 0);
    EXPECT_STREQ(tex_name_by_id(norm), "@skins/tx-red-a_norm.ppm");
    int32_t shine = model_find_specular_map("@skins/tx-red-a.png", "@bikes/frame-red.foo");
    EXPECT_NE(shine, 0);
    EXPECT_STREQ(tex_name_by_id(shine), "@bikes/frame-red_spec.ppm");
    EXPECT_EQ(model_find_specular_map("@skins/tx-blue-a.png", "@bikes/frame-blue.foo"), 0);
    // With shaders: normal maps need two units, specular maps three.
    use_shaders = 1;
    texture_unit_count = 1;
    EXPECT_EQ(model_find_normal_map("@skins/tx-red-a.png", NULL), 0);
    texture_unit_count = 2;
    EXPECT_EQ(model_find_normal_map("@skins/tx-red-a.png", NULL), norm);
    EXPECT_EQ(model_find_specular_map("@skins/tx-red-a.png", "@bikes/frame-red.foo"), 0);
    texture_unit_count = 3;
    EXPECT_EQ(model_find_specular_map("@skins/tx-red-a.png", "@bikes/frame-red.foo"), shine);
}

TEST_F(Model, PovMeshTwoBlock)
{
    put("tri.km", std::string("KM1\n") + TRIANGLE);
    Mesh *m = model_load("@tri.km");
    ASSERT_NE(m, nullptr);
    std::string path = root + "/out.pov";
    Stream *s = fs_fopen(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    model_write_pov_mesh2(m, s);
    EXPECT_EQ(fs_fclose(s), 0);
    EXPECT_EQ(test_read_file(path), "mesh2 {\n"
                                    "\tvertex_vectors {\n\t\t3\n"
                                    "\t\t<0.000000,0.000000,0.000000>,\n"
                                    "\t\t<1.000000,0.000000,0.000000>,\n"
                                    "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
                                    "\tnormal_vectors {\n\t\t3\n"
                                    "\t\t<0.000000,0.000000,1.000000>,\n"
                                    "\t\t<0.000000,0.000000,1.000000>,\n"
                                    "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
                                    "\tuv_vectors {\n\t\t3\n"
                                    "\t\t<0.000000,1.000000>,\n"
                                    "\t\t<1.000000,1.000000>,\n"
                                    "\t\t<0.000000,0.000000>\n\t}\n"
                                    "\tface_indices {\n\t\t1\n"
                                    "\t\t<0,1,2>\n\t}\n"
                                    "}\n");
}

} // namespace
