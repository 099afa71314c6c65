// Drawing a bike and its rider from the build's models on a real driver: which parts
// each draw mode draws (normal; first person with the rider hidden; first person with
// the first-person body), a ghost's alpha reaching the picture, and the world frame
// drawing a replayed rider faded by its distance to the own one. Pictures of the modes
// and of the fades go into the build folder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "race/race.h"
#include "render/gl_ext.h"
#include "render/render_settings.h"
#include "render/riderdraw.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "sim/rider.h"
#include "terrain/lighting.h"
#include "tests/support/data_folders.h"
#include "tests/support/gl_readback.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

namespace {

const int SIDE = 256;
KoblWindow *window = nullptr;

class GlWindow : public ::testing::Environment {
public:
    void SetUp() override
    {
        test_log_restart(test_temp_dir("riderdraw_gl") + "/kobl.log");
        window = kobl_open_gl_window("riderdraw test", SIDE, SIDE, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
        gl_init_extensions();
    }
    void TearDown() override
    {
        if (!window)
            return;
        kobl_gl_end_frame(window);
        kobl_close_gl_window(window);
        window = nullptr;
    }
};
const ::testing::Environment *const gl_environment = ::testing::AddGlobalTestEnvironment(new GlWindow);

// A bike of the build's data in its own world, drawn through the given backends.
struct Drawn : ::testing::Test {
    dWorldID world = nullptr;
    Rider *r = nullptr;
    void open(const TexBackend *tex, const ModelBackend *models)
    {
        std::string root = test_temp_dir("riderdraw_gl");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
        tex_set_backend(tex);
        model_set_backend(models);
        dInitODE2(0);
        world = dWorldCreate();
        bike_set_world(world);
        r = bike_create(bike_table[0]->name, 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override
    {
        if (r)
            bike_free(r);
        if (world) {
            bike_set_world(nullptr);
            dWorldDestroy(world);
            dCloseODE();
        }
        test_free_assets();
        object_alpha = 1;
    }
    // The eye 8 ft to the bike's right, level with its frame, looking at it.
    void camera(float eye[3])
    {
        const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
        render_settings.field_of_view = 60;
        scene_set_projection((float)SIDE, (float)SIDE);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -8);
        glRotatef(-90, 0, 1, 0);
        glTranslatef((float)-p[0], (float)-p[1], (float)-p[2]);
        eye[0] = (float)p[0] + 8;
        eye[1] = (float)p[1];
        eye[2] = (float)p[2];
        const float light[4] = {0.3f, 1, 0.5f, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
};

// Paints side-by-side SIDE x SIDE pictures into one PNG.
void write_strip(const std::string &path, const std::vector<std::vector<uint8_t>> &pictures)
{
    int n = (int)pictures.size(), w = SIDE * n;
    std::vector<uint8_t> rgb((size_t)w * SIDE * 3);
    for (int k = 0; k < n; k++)
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++)
                for (int c = 0; c < 3; c++)  // rows from the bottom, as the PNG writer takes them
                    rgb[(((size_t)y * w) + k * SIDE + x) * 3 + c] = pictures[k][((size_t)y * SIDE + x) * 3 + c];
    EXPECT_EQ(img_write_png_rgb(path.c_str(), rgb.data(), w, SIDE), 1) << path;
}

// How far a picture strays from a plain background colour, summed over its pixels.
double contrast(const std::vector<uint8_t> &rgb, const uint8_t bg[3])
{
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); i++)
        sum += std::abs((int)rgb[i] - (int)bg[i % 3]);
    return sum;
}

TEST_F(Drawn, EachModeDrawsItsParts)
{
    open(&tex_backend_record, &model_backend_record);
    ASSERT_NE(r->body_model, nullptr);
    ASSERT_NE(r->head_model, nullptr);
    ASSERT_NE(r->swingarm_model, nullptr);
    ASSERT_NE(r->rear_wheel_model, nullptr);
    const std::vector<std::pair<Mesh *, std::string>> part = {
        {r->frame_model, "frame"},        {r->fork_upper_model, "fork_upper"},
        {r->fork_lower_model, "fork_lower"}, {r->swingarm_model, "swingarm"},
        {r->front_wheel_model, "front_wheel"}, {r->rear_wheel_model, "rear_wheel"},
        {r->body_model, "body"},          {r->body_fp_model, "body_fp"},
        {r->head_model, "head"},          {r->front_plate_model, "front_plate"},
        {r->side_plates_model, "side_plates"}, {r->rider_plate_model, "rider_plate"},
    };
    // Every mesh of a part (its pieces and levels) and their display lists name the part.
    std::map<const Mesh *, std::string> by_mesh;
    std::map<uint32_t, std::string> by_list;
    for (const auto &p : part)
        for (Mesh *level = p.first; level; level = level->next_lod)
            for (Mesh *m = level; m; m = m->next) {
                by_mesh[m] = p.second;
                if (m->display_list)
                    by_list[m->display_list] = p.second;
            }
    float eye[3];
    camera(eye);
    auto drawn = [&](int mode) {
        model_record_reset();
        riderdraw_bike_and_rider(r, mode, eye);
        std::set<std::string> seen;
        for (int32_t i = 0; i < model_record_count(); i++) {
            const ModelRecordedCall *c = model_record_call(i);
            if (c->kind != MODEL_CALL_LIST && c->kind != MODEL_CALL_ARRAYS && c->kind != MODEL_CALL_IMMEDIATE)
                continue;
            if (c->kind == MODEL_CALL_LIST) {
                auto at = by_list.find(c->list);
                seen.insert(at == by_list.end() ? "other" : at->second);
            } else {
                auto at = by_mesh.find(c->mesh);
                seen.insert(at == by_mesh.end() ? "other" : at->second);
            }
        }
        return seen;
    };
    // Parts the models of this bike have (the rider plate and the first-person body may be absent).
    auto have = [&](std::set<std::string> want) {
        std::set<std::string> out;
        for (const std::string &name : want)
            for (const auto &p : part)
                if (p.first && p.second == name)
                    out.insert(name);
        return out;
    };
    const std::set<std::string> bike_front = {"frame", "fork_upper", "fork_lower", "front_wheel", "front_plate",
                                              "side_plates"};
    std::set<std::string> normal = bike_front;
    normal.insert({"swingarm", "rear_wheel", "body", "head", "rider_plate"});
    std::set<std::string> first_person = bike_front;
    first_person.insert(r->body_fp_model ? "body_fp" : "body");
    EXPECT_EQ(drawn(RIDERDRAW_NORMAL), have(normal));
    EXPECT_EQ(drawn(RIDERDRAW_FIRST_PERSON_HIDDEN), have(bike_front));
    EXPECT_EQ(drawn(RIDERDRAW_FIRST_PERSON), have(first_person));
    // Crashed, first person shows the whole bike again (still no rider when hidden).
    r->crash_timer = 40;
    std::set<std::string> crashed = bike_front;
    crashed.insert({"swingarm", "rear_wheel"});
    EXPECT_EQ(drawn(RIDERDRAW_FIRST_PERSON_HIDDEN), have(crashed));
    r->crash_timer = 0;
}

TEST_F(Drawn, PicturesOfTheModesAndOfAGhostsFade)
{
    open(nullptr, nullptr);
    float eye[3];
    const uint8_t bg[3] = {96, 128, 160};
    auto picture = [&](int mode, float alpha) {
        glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera(eye);
        object_alpha = alpha;
        riderdraw_bike_and_rider(r, mode, eye);
        object_alpha = 1;
        glFinish();
        return test_read_back(SIDE, SIDE);
    };
    std::vector<std::vector<uint8_t>> modes = {picture(RIDERDRAW_NORMAL, 1),
                                               picture(RIDERDRAW_FIRST_PERSON_HIDDEN, 1),
                                               picture(RIDERDRAW_FIRST_PERSON, 1)};
    write_strip(test_build_dir() + "/riderdraw_modes.png", modes);
    // Hiding the rider and the rear of the bike leaves less drawn.
    EXPECT_LT(contrast(modes[1], bg), 0.8 * contrast(modes[0], bg));

    // The ghost pass draws a rider at its alpha: the fainter, the closer to the background
    // (not in proportion: the additive chrome pass keeps its strength).
    std::vector<std::vector<uint8_t>> fade = {picture(RIDERDRAW_NORMAL, 1), picture(RIDERDRAW_NORMAL, 0.5f),
                                              picture(RIDERDRAW_NORMAL, 0.15f)};
    write_strip(test_build_dir() + "/riderdraw_ghost_fade.png", fade);
    double c1 = contrast(fade[0], bg), c05 = contrast(fade[1], bg), c015 = contrast(fade[2], bg);
    EXPECT_GT(c1, 0);
    EXPECT_LT(c05, 0.85 * c1);
    EXPECT_LT(c015, 0.6 * c05);
}

// The world frame over a replayed rider (a time-trial ghost) with the own rider behind
// the camera, 12 ft from it: with the fade distance g the ghost's alpha is
// clamp((12 - g / 2) / (g / 2), 0, 1), so g 12 draws it opaque, 16 at half, 24 clear.
TEST_F(Drawn, TheWorldFadesAGhostByItsDistanceToTheOwnRider)
{
    open(nullptr, nullptr);
    Rider *own = bike_create(bike_table[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    rider_slots[0] = own;
    slot_control[0] = SLOT_HUMAN;
    rider_slots[1] = r;
    slot_control[1] = SLOT_REPLAYED;
    // The camera 8 ft to the ghost's right looking at it (as camera() places it), the own
    // rider 4 ft further right, behind the eye.
    bike_translate(own, 12, 0, 0);
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float eye[3] = {(float)p[0] + 8, (float)p[1], (float)p[2]};
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // columns: right -z, up +y, back +x
    const RenderSettings saved = render_settings;
    render_settings.field_of_view = 60;
    render_settings.fugly = 1;  // a plain clear instead of the sky
    render_settings.lens_flares = 0;
    render_window_width = render_window_height = SIDE;
    light_reset_defaults();
    const uint8_t bg[3] = {96, 128, 160};
    auto frame = [&](float fade_distance) {
        render_settings.ghost_fade_distance = fade_distance;
        glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);
        glMatrixMode(GL_MODELVIEW);
        scene_render_world(eye, rot, -1);
        glFinish();
        return test_read_back(SIDE, SIDE);
    };
    std::vector<std::vector<uint8_t>> fade = {frame(12), frame(16), frame(24)};
    EXPECT_EQ(scene_rider_alpha[0], 1.0f);
    EXPECT_EQ(scene_rider_alpha[1], 0.0f);
    write_strip(test_build_dir() + "/scene_ghost_fade.png", fade);
    double c1 = contrast(fade[0], bg), c05 = contrast(fade[1], bg), c0 = contrast(fade[2], bg);
    EXPECT_GT(c1, 0);
    EXPECT_LT(c05, 0.85 * c1);
    EXPECT_GT(c05, 0);
    EXPECT_LT(c0, 0.6 * c05);
    rider_slots[0] = rider_slots[1] = nullptr;
    slot_control[0] = slot_control[1] = SLOT_REPLAYED;
    bike_free(own);
    render_settings = saved;
}

} // namespace
