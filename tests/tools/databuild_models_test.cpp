// The builder's ".km" writer against the game's reader, and the start gate of the game data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/stream.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_models.h"

namespace {

class DbModels : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_temp_dir("dbmodels");
        model_set_backend(&model_backend_record);
        model_generation = 0;
    }
    void TearDown() override
    {
        model_free_all();
        model_set_backend(NULL);
        model_record_reset();
        fs_reset_for_test();
    }
    // Writes the model's text to a loose file and reads it with the game's reader.
    Mesh *read_back(const DbModel &model, const char *name)
    {
        std::string text;
        EXPECT_EQ(db_km_text(model, &text), 1);
        std::string path = dir + "/" + name;
        EXPECT_TRUE(test_write_file(path, text));
        return model_load(path.c_str());
    }
};

DbVertex vertex(float x, float y, float z, float u, float v, std::vector<float> w = {})
{
    DbVertex out = {{x, y, z}, {0.6f, 0.0f, 0.8f}, {u, v}, w};
    return out;
}

TEST_F(DbModels, WrittenModelsReadBackUnchanged)
{
    DbModel model;
    model.bones = 2;
    model.skeleton = "arm";
    DbMesh a;
    a.shininess = 12.5f;
    a.specular[1] = 0.3f;
    a.vertices = {vertex(0.1f, -2.75f, 1e-3f, 0.0f, 0.125f, {0.25f, 0.75f}),
                  vertex(1.0f / 3.0f, 123456.7f, -0.0f, 1.0f, 0.7f, {1.0f, 0.0f}),
                  vertex(-1.5f, 2.0f, 3.0f, 0.5f, 1.0f, {0.5f, 0.5f})};
    a.triangles = {{0, 1, 2}, {2, 1, 0}};
    DbMesh chrome = a;
    chrome.shininess = -1.0f;
    chrome.intensity = 0.4f;
    chrome.triangles = {{1, 2, 0}};
    model.meshes = {a, chrome};
    Mesh *m = read_back(model, "arm.km");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->next, nullptr);
    EXPECT_EQ(model_has_reflective(m), 1);
    const Mesh *got[2] = {m, m->next};
    for (int k = 0; k < 2; k++) {
        const DbMesh &want = model.meshes[(size_t)k];
        const Mesh *g = got[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(g->bone_count, 2);
        EXPECT_EQ(g->shininess, want.shininess);
        EXPECT_EQ(g->intensity, want.intensity);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(g->specular[i], want.specular[i]);
        ASSERT_EQ(g->vertex_count, 3);
        for (int v = 0; v < 3; v++) {
            const DbVertex &w = want.vertices[(size_t)v];
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(g->positions[v][i], w.p[i]);
                EXPECT_EQ(g->normals[v][i], w.n[i]);
            }
            EXPECT_EQ(g->uvs[v][0], w.uv[0]);
            EXPECT_EQ(g->uvs[v][1], 1.0f - w.uv[1]);
            EXPECT_EQ(g->weights[v * 2], w.weights[0]);
            EXPECT_EQ(g->weights[v * 2 + 1], w.weights[1]);
        }
        ASSERT_EQ(g->triangle_count, (int32_t)want.triangles.size());
        for (size_t t = 0; t < want.triangles.size(); t++)
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(g->triangles[t][i], want.triangles[t][(size_t)i]);
    }

    // Without bones: "KM1".
    DbModel plain;
    DbMesh b;
    const float lo[3] = {-1, 0, -2}, hi[3] = {1, 3, 2}, uv0[2] = {0, 0}, uv1[2] = {0.5f, 1};
    db_mesh_box(&b, lo, hi, uv0, uv1);
    plain.meshes = {b};
    std::string text;
    ASSERT_EQ(db_km_text(plain, &text), 1);
    EXPECT_EQ(text.compare(0, 4, "KM1\n"), 0);
    Mesh *box = read_back(plain, "box.km");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->vertex_count, 24);
    EXPECT_EQ(box->triangle_count, 12);
    EXPECT_EQ(box->weights, nullptr);
    // Every face is wound so that its normal is (P1 - P0) x (P2 - P0).
    for (int t = 0; t < box->triangle_count; t++) {
        const float *p0 = box->positions[box->triangles[t][0]], *p1 = box->positions[box->triangles[t][1]],
                    *p2 = box->positions[box->triangles[t][2]], *n = box->normals[box->triangles[t][0]];
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(c[0] * n[0] + c[1] * n[1] + c[2] * n[2], 0.0f) << t;
    }
}

TEST_F(DbModels, WriterRefusesInconsistentModels)
{
    DbMesh good;
    good.vertices = {vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(0, 1, 0, 0, 1)};
    good.triangles = {{0, 1, 2}};
    struct {
        const char *what;
        DbModel model;
    } cases[4];
    cases[0].what = "no meshes";
    cases[1].what = "index past the end";
    cases[1].model.meshes = {good};
    cases[1].model.meshes[0].triangles.push_back({0, 1, 3});
    cases[2].what = "weights without bones";
    cases[2].model.meshes = {good};
    cases[2].model.meshes[0].vertices[1].weights = {1.0f};
    cases[3].what = "skeleton of two words";
    cases[3].model.bones = 1;
    cases[3].model.skeleton = "two words";
    cases[3].model.meshes = {good};
    for (auto &v : cases[3].model.meshes[0].vertices)
        v.weights = {1.0f};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "untouched";
        EXPECT_EQ(db_km_text(c.model, &text), 0);
        EXPECT_EQ(text, "untouched");
    }
    DbModel ok;
    ok.meshes = {good};
    std::string text;
    EXPECT_EQ(db_km_text(ok, &text), 1);
}

TEST_F(DbModels, StartGateStepIsDeterministic)
{
    DbContext a, b;
    ASSERT_EQ(db_step_models(&a), 1);
    ASSERT_EQ(db_step_models(&b), 1);
    ASSERT_EQ(a.global.members.size(), 4u);
    ASSERT_EQ(b.global.members.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(a.global.members[i].name, b.global.members[i].name);
        EXPECT_EQ(a.global.members[i].bytes, b.global.members[i].bytes);
    }
}

// The gate as the game finds it in zzzz.saf: its model, texture and shape load; the model
// spans one rider's place, lies flat once dropped and, raised, stands above a front hub
// towards the rider; the shape lies inside what is drawn, so it is hit where it is seen.
TEST_F(DbModels, StartGateOfTheGameData)
{
    std::string xdg = dir + "/xdg";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    fs_reset_for_test();
    Mesh *gate = model_load("@startgate.km");
    ASSERT_NE(gate, nullptr) << "no @startgate.km in " << test_data_dir();
    EXPECT_EQ(model_has_reflective(gate), 0);
    // One coarser level from 64 ft on.
    ASSERT_NE(gate->next_lod, nullptr);
    EXPECT_FLOAT_EQ(gate->next_lod->lod_distance, 64.0f);
    EXPECT_LT(gate->next_lod->triangle_count, gate->triangle_count);
    EXPECT_EQ(gate->next_lod->next_lod, nullptr);
    // The model's own pose is the dropped gate; the race turns it about x by 3 pi / 16
    // to raise it.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    float down_lo[3] = {1e9f, 1e9f, 1e9f}, down_hi[3] = {-1e9f, -1e9f, -1e9f};
    const float a = 3.0f * (float)M_PI / 16.0f;
    for (int v = 0; v < gate->vertex_count; v++) {
        const float *p = gate->positions[v];
        const float raised[3] = {p[0], std::cos(a) * p[1] + std::sin(a) * p[2], -std::sin(a) * p[1] + std::cos(a) * p[2]};
        for (int i = 0; i < 3; i++) {
            lo[i] = std::fmin(lo[i], raised[i]);
            hi[i] = std::fmax(hi[i], raised[i]);
            down_lo[i] = std::fmin(down_lo[i], p[i]);
            down_hi[i] = std::fmax(down_hi[i], p[i]);
            EXPECT_TRUE(gate->uvs[v][i % 2] >= 0.0f && gate->uvs[v][i % 2] <= 1.0f);
        }
    }
    EXPECT_NEAR(hi[0] - lo[0], 5.0f, 0.01f); // one place of the row: 5 ft, edge to edge
    EXPECT_GT(hi[1], 1.7f);                   // raised, above a front hub
    EXPECT_GT(hi[2], 2.5f);                   // reaching towards the rider
    EXPECT_LT(lo[2], -0.2f);
    EXPECT_LT(down_hi[1], 0.15f);             // dropped, flush with the ground

    tex_set_backend(&tex_backend_record);
    int32_t tex = tex_load("@startgate.ppm");
    EXPECT_NE(tex, 0);
    tex_free_all();
    tex_set_backend(NULL);
    tex_record_reset();

    // The skirt (every vertex below the frame's foot) shows the panel's grating and none
    // of its white number field: no white texel in the rectangle its uvs span, and dark
    // grating lines in it.
    uint8_t *px = nullptr;
    int32_t w = 0, h = 0;
    Stream *ppm = fs_fopen("@startgate.ppm", "rb");
    ASSERT_NE(ppm, nullptr);
    ASSERT_EQ(img_read_rgb_stream(ppm, &px, &w, &h), 1);
    fs_fclose(ppm);
    float ulo = 1, uhi = 0, vlo = 1, vhi = 0;
    int skirt = 0;
    for (int v = 0; v < gate->vertex_count; v++) {
        if (gate->positions[v][1] > -0.55f)
            continue;
        skirt++;
        ulo = std::fmin(ulo, gate->uvs[v][0]);
        uhi = std::fmax(uhi, gate->uvs[v][0]);
        vlo = std::fmin(vlo, gate->uvs[v][1]);
        vhi = std::fmax(vhi, gate->uvs[v][1]);
    }
    EXPECT_GT(skirt, 0);
    int white = 0, dark = 0, yellow = 0;
    for (int y = (int)(vlo * h); y < (int)std::ceil(vhi * h) && y < h; y++)
        for (int x = (int)(ulo * w); x < (int)std::ceil(uhi * w) && x < w; x++) {
            const uint8_t *p = &px[((size_t)y * w + x) * 3];
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            dark += p[1] < 150;  // a grating line, drawn over two texels
            yellow += p[0] > 200 && p[1] > 150 && p[2] < 60;
        }
    free(px);
    EXPECT_EQ(white, 0) << "the skirt shows the number field: u " << ulo << ".." << uhi << " v " << vlo << ".." << vhi;
    EXPECT_GT(dark, 0);
    EXPECT_GT(yellow, dark);

    Shape *shape = shape_load("@startgate.shp");
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->count, 108);  // the gate's 6 rows of 9, the skirt's 6 rows of 9
    float shape_hi[3] = {-1e9f, -1e9f, -1e9f};
    float shape_lo_x = 1e9f, face_lo = 1e9f, face_hi = -1e9f, top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &sp = shape->spheres[i];
        const float c[3] = {sp.x, sp.y, sp.z};
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(c[k] - sp.radius, down_lo[k] - 1e-3f) << "sphere " << i << " axis " << k;
            EXPECT_LE(c[k] + sp.radius, down_hi[k] + 1e-3f) << "sphere " << i << " axis " << k;
            shape_hi[k] = std::fmax(shape_hi[k], c[k] + sp.radius);
        }
        shape_lo_x = std::fmin(shape_lo_x, c[0] - sp.radius);
        if (i < 54) {
            // Dropped, under the bottom of a tyre resting on the dirt it sinks 0.11 ft into.
            EXPECT_LT(c[1] + sp.radius, -0.12f) << "dropped, the gate is a step before a tyre";
            continue;
        }
        // Dropped, the skirt is buried; raised, its spheres line one upright face from the
        // ground to above a waiting front hub.
        EXPECT_LT(c[1] + sp.radius, -0.15f) << "sphere " << i;
        const float face = -std::sin(a) * c[1] + std::cos(a) * c[2] + sp.radius;
        const float height = std::cos(a) * c[1] + std::sin(a) * c[2];
        face_lo = std::fmin(face_lo, face);
        face_hi = std::fmax(face_hi, face);
        top = std::fmax(top, height);
        bottom = std::fmin(bottom, height - sp.radius);
    }
    EXPECT_LT(face_hi - face_lo, 0.01f) << "ft: the raised skirt's face is upright";
    EXPECT_GT(face_lo, 3.4f) << "ft from the beam, where a waiting front tyre meets it";
    EXPECT_GT(top + shape->spheres[54].radius, 1.8f) << "ft: 0.7 ft above a waiting front hub";
    EXPECT_LT(bottom, 0.0f) << "ft: into the ground";
    // Up to the gate's end, and across its whole width, so neighbouring gates' spheres
    // meet.
    EXPECT_NEAR(shape_hi[2], down_hi[2], 0.05f);
    EXPECT_NEAR(shape_lo_x, -2.5f, 1e-4f);
    EXPECT_NEAR(shape_hi[0], 2.5f, 1e-4f);
    shape_free_all();
}

} // namespace
