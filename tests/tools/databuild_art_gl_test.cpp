// The game data's bikes and riders drawn by the game's model code on a real context: every
// model, textured with its default skin and lit, from two sides, and each bike assembled
// at its build pose, into one contact sheet PNG in the build folder for a person to look
// at. Every view must show something.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "sim/bikeinfo.h"
#include "tests/support/gl_readback.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_bike.h"

namespace {

// Pixel edge of one contact sheet view and of one close-up. The window is opened at BIG by BIG, so
// views of both sizes fit in the framebuffer they are read back from.
const int CELL = 128, BIG = 384;
// Used both to clear each view and as the reference in filled(), so the two agree on what counts
// as untouched background.
const float BACK[3] = {0.55f, 0.7f, 0.9f};

// Owns nothing: the strings and the position must outlive every draw. The test keeps its built
// names in a vector and points the positions into the bike table.
struct Part {
    const char *model;
    const char *texture;  // NULL: the number plate
    const float *at;      // body position in the assembled bike, NULL at the origin
};

// Looks at centre from direction dir (unit) with the given half size.
void camera(const float centre[3], const float dir[3], float half)
{
    // The centre ends up at the eye's origin, so the depth range reaches 50 units in front of it
    // and 50 behind. With no perspective, distance does not change the size drawn.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // eye axes: back = dir, right = up x back, up' = back x right
    float b[3] = {dir[0], dir[1], dir[2]}, up[3] = {0, 1, 0};
    // With up fixed at (0, 1, 0) this comes to (b[2], 0, -b[0]); dir (1, 0, 0) gives right (0, 0,
    // -1). A vertical dir would give length zero and a division by it below, so dir must lean away
    // from the y axis.
    float r[3] = {up[1] * b[2] - up[2] * b[1], up[2] * b[0] - up[0] * b[2], up[0] * b[1] - up[1] * b[0]};
    float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (float &v : r)
        v /= rl;
    float u[3] = {b[1] * r[2] - b[2] * r[1], b[2] * r[0] - b[0] * r[2], b[0] * r[1] - b[1] * r[0]};
    // OpenGL reads the matrix column by column, so the axes r, u and b become its rows, and
    // multiplying a world point takes its dot product with each axis.
    const float m[16] = {r[0], u[0], b[0], 0, r[1], u[1], b[1], 0, r[2], u[2], b[2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef(-centre[0], -centre[1], -centre[2]);
    // The fourth component 0 makes this a directional light. GL_POSITION is transformed by the
    // current modelview matrix, so setting it after the camera fixes the light in the world
    // instead of letting it turn with the view.
    const float light[4] = {0.45f, 0.8f, 0.35f, 0}, amb[4] = {0.35f, 0.35f, 0.38f, 1}, dif[4] = {0.85f, 0.83f, 0.8f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, dif);
}

class ArtGl : public ::testing::Test {
protected:
    KoblWindow *window = nullptr;
    int32_t plate = 0, env = 0;
    // Nine 3x3 rotations, one for each bone of a skinned model. SetUp makes them identities:
    // elements 0, 4 and 8 of each are the diagonal.
    float rest_rot[9 * 9];
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", test_temp_dir("artgl-home").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
        window = kobl_open_gl_window("art sheet", BIG, BIG, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        // The texture, font and model calls below need the context this window brings. A failure
        // here skips the test body but still runs TearDown, hence its check of the window.
        ASSERT_NE(window, nullptr);
        tex_set_backend(&tex_backend_gl);
        model_set_backend(&model_backend_gl);
        model_generation = 0;
        font_init();
        plate = tex_create_text("23", 128, 128);
        env = tex_load("@sky-env.ppm");
        for (int b = 0; b < 9; b++)
            for (int k = 0; k < 9; k++)
                rest_rot[b * 9 + k] = k % 4 == 0 ? 1.0f : 0.0f;
    }
    // Models, fonts and textures are freed while the GL texture backend is still set and the
    // context still exists; the window must close after them.
    void TearDown() override
    {
        model_free_all();
        font_free(&main_font);
        font_free(&numbers_font);
        font_free(&numbers_condensed_font);
        tex_free_all();
        tex_set_backend(NULL);
        if (window)
            kobl_close_gl_window(window);
        fs_reset_for_test();
    }

    // With reflect 0 draws the textured base, with 1 only the reflective layer, and nothing for a
    // model without one. The caller sets lighting and blending for each pass.
    void draw_part(const Part &p, int reflect)
    {
        Mesh *m = model_load(p.model);
        if (!m)
            return;
        float pos[3] = {0, 0, 0};
        if (p.at)
            memcpy(pos, p.at, sizeof pos);
        const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        glPushMatrix();
        glTranslatef(pos[0], pos[1], pos[2]);
        if (!reflect) {
            glBindTexture(GL_TEXTURE_2D, p.texture ? (GLuint)tex_load(p.texture) : (GLuint)plate);
            // Skinned models get the same rest points for both point arguments along with identity
            // rotations, so they appear in the rest pose.
            if (m->bone_count)
                model_draw_lod(m, NULL, pos, NULL, &rider_point_table[0][0], &rider_point_table[0][0], rest_rot, 9);
            else
                model_draw(m, NULL, pos, NULL);
        } else if (model_has_reflective(m) && env) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)env);
            const float eye[3] = {pos[0] + 20, pos[1] + 10, pos[2] - 10};
            model_draw_reflect(m, eye, pos, ident);
        }
        glPopMatrix();
    }

    // Draws the parts from a direction; the cell's pixels (RGB rows from the bottom).
    std::vector<uint8_t> view(const std::vector<Part> &parts, const float centre[3], const float dir[3], float half,
                              int size = CELL)
    {
        glViewport(0, 0, size, size);
        glClearColor(BACK[0], BACK[1], BACK[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // The reflective pass redraws surfaces at depths already stored by the first pass; GL_LESS
        // would reject them as no nearer.
        glDepthFunc(GL_LEQUAL);
        camera(centre, dir, half);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        const float white[4] = {1, 1, 1, 1};
        // The lit white material is multiplied by the texture under GL_MODULATE, so the skin keeps
        // its own colours, shaded by the light.
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (const Part &p : parts)
            draw_part(p, 0);
        // The second pass is unlit and adds its colour to what is there. It starts after every
        // part's base is drawn, so the depth buffer already hides chrome that lies behind another
        // part.
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        for (const Part &p : parts)
            draw_part(p, 1);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        return test_read_back(size, size);
    }
};

// Counts pixels whose summed channel difference from the background exceeds 24. The reference is
// (140, 178, 229), so a rounding step per channel stays below the limit, while (130, 170, 220)
// differs by 10 + 8 + 9 = 27 and counts.
int filled(const std::vector<uint8_t> &px)
{
    int n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
        int d = std::abs(px[i] - (int)(BACK[0] * 255)) + std::abs(px[i + 1] - (int)(BACK[1] * 255)) +
                std::abs(px[i + 2] - (int)(BACK[2] * 255));
        n += d > 24;
    }
    return n;
}

TEST_F(ArtGl, ContactSheetOfEveryModel)
{
    const BikeInfo &g = *bike_table[0];
    struct Item {
        std::string label;
        std::vector<Part> parts;
    };
    std::vector<std::string> names;  // keeps the strings the parts point into
    // The capacity must cover every kept name: growing the vector would move the strings and could
    // leave earlier c_str() pointers dangling. Each style keeps a texture name, one name per part
    // and two more for the plates' carriers; the alternative skins add six.
    names.reserve(200);
    auto keep = [&](const std::string &s) {
        names.push_back(s);
        return names.back().c_str();
    };
    std::vector<Item> items;
    for (int k = 0; k < db_bike_style_count; k++) {
        std::string p = std::string("@") + db_bike_styles[k].prefix;
        const char *tex = keep(p + ".png");
        Item bike = {p, {}};
        // Indexed by part number, so the order must follow the DB_PART_ values. The plates take
        // the positions of the frame and the upper fork that carry them.
        const float *at[DB_PART_COUNT] = {g.frame_pos, g.fork_top, g.fork_bottom, g.swingarm_pos, g.frame_pos, g.fork_top};
        for (int part = 0; part < DB_PART_COUNT; part++) {
            const char *model = keep(p + db_bike_part_tail(part));
            const char *t = part == DB_PART_SIDE_PLATES || part == DB_PART_FRONT_PLATE ? NULL : tex;
            // A plate is shown with its carrier. Both share one body frame, so both can stay at
            // the origin.
            if (part == DB_PART_SIDE_PLATES)
                items.push_back({model, {{keep(p + "_frame.km"), tex, NULL}, {model, t, NULL}}});
            else if (part == DB_PART_FRONT_PLATE)
                items.push_back({model, {{keep(p + "_fork_upper.km"), tex, NULL}, {model, t, NULL}}});
            else
                items.push_back({model, {{model, t, NULL}}});
            bike.parts.push_back({model, t, at[part]});
        }
        bike.parts.push_back({"@front_wheel.km", "@wheels.png", g.front_wheel.pos});
        bike.parts.push_back({"@rear_wheel.km", "@wheels.png", g.rear_wheel.pos});
        items.push_back(bike);
    }
    items.push_back({"@front_wheel.km", {{"@front_wheel.km", "@wheels.png", NULL}}});
    items.push_back({"@rear_wheel.km", {{"@rear_wheel.km", "@wheels.png", NULL}}});
    items.push_back({"@rider_head.km", {{"@rider_head.km", "@rider_head.png", NULL}}});
    items.push_back({"@rider_body.km", {{"@rider_body.km", "@rider_body.png", NULL}, {"@rider_plate.km", NULL, NULL}}});
    items.push_back({"@rider_body_fp.km", {{"@rider_body_fp.km", "@rider_body.png", NULL}}});
    for (const char *alt : {"-alt1", "-alt2", "-alt3"}) {
        items.push_back({std::string("@rider_body") + alt,
                         {{"@rider_body.km", keep(std::string("@rider_body") + alt + ".png"), NULL}}});
        items.push_back({std::string("@rider_head") + alt,
                         {{"@rider_head.km", keep(std::string("@rider_head") + alt + ".png"), NULL}}});
    }

    const float side[3] = {1, 0.15f, 0}, front[3] = {-0.55f, 0.45f, -0.7f};
    const int per_row = 5, cols = per_row * 2;
    // Rounds up, so a partly filled last row gets its space: 11 items give (11 + 4) / 5 = 3 rows.
    // Each item takes two neighbouring cells, one per view.
    int rows = ((int)items.size() + per_row - 1) / per_row;
    std::vector<uint8_t> sheet((size_t)cols * CELL * rows * CELL * 3, 40);
    for (size_t i = 0; i < items.size(); i++) {
        const Item &it = items[i];
        SCOPED_TRACE(it.label);
        // frame the item by the bounds of its models
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const Part &p : it.parts) {
            Mesh *m = model_load(p.model);
            ASSERT_NE(m, nullptr) << p.model;
            // Walks the meshes of the first detail level only, and adds the same offset draw_part
            // applies, so an assembled bike is framed as a whole.
            for (const Mesh *mm = m; mm; mm = mm->next)
                for (int v = 0; v < mm->vertex_count; v++)
                    for (int c = 0; c < 3; c++) {
                        float x = mm->positions[v][c] + (p.at ? p.at[c] : 0);
                        lo[c] = std::fmin(lo[c], x);
                        hi[c] = std::fmax(hi[c], x);
                    }
        }
        float centre[3], half = 0;
        for (int c = 0; c < 3; c++) {
            centre[c] = (lo[c] + hi[c]) / 2;
            half = std::fmax(half, (hi[c] - lo[c]) / 2);
        }
        // The largest half extent on any axis plus a 15 percent margin: extents from -1 to 3 give
        // centre 1, half 2 and a view half size of 2.3.
        half *= 1.15f;
        for (int v = 0; v < 2; v++) {
            float d[3];
            const float *dir = v ? front : side;
            float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            for (int c = 0; c < 3; c++)
                d[c] = dir[c] / l;
            std::vector<uint8_t> px = view(it.parts, centre, d, half);
            // The limit is 16384 / 50 = 327 pixels, about two percent of the cell.
            EXPECT_GT(filled(px), CELL * CELL / 50) << "view " << v << " is empty";
            int col = (int)(i % per_row) * 2 + v, row = (int)(i / per_row);
            for (int y = 0; y < CELL; y++)
                memcpy(&sheet[(((size_t)row * CELL + (CELL - 1 - y)) * cols * CELL + (size_t)col * CELL) * 3],
                       &px[(size_t)y * CELL * 3], (size_t)CELL * 3);
        }
    }
    std::string dir = test_build_dir() + "/test-output";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/art-contact-sheet.png";
    ImgPngWrite img = {sheet.data(), cols * CELL, rows * CELL, 3, 8, 0, NULL};
    ASSERT_EQ(img_write_png(path.c_str(), &img), 1);
    printf("contact sheet: %s\n", path.c_str());

    // Close-ups of two assembled bikes, a four-stroke and a two-stroke, from three sides.
    std::vector<uint8_t> big((size_t)3 * BIG * 2 * BIG * 3, 40);
    int row = 0;
    for (const Item &it : items) {
        // Only the assembled bikes are labelled with the bare prefix; single parts carry a longer
        // label.
        if (it.label != "@tx250" && it.label != "@vx125")
            continue;
        const float dirs[3][3] = {{1, 0.1f, 0}, {-0.6f, 0.4f, -0.7f}, {-0.5f, 0.5f, 0.7f}};
        // A fixed centre and half size, unlike the fitted framing above, show both bikes at the
        // same scale.
        const float centre[3] = {0, 1.8f, 3.7f};
        for (int v = 0; v < 3; v++) {
            float l = std::sqrt(dirs[v][0] * dirs[v][0] + dirs[v][1] * dirs[v][1] + dirs[v][2] * dirs[v][2]);
            const float d[3] = {dirs[v][0] / l, dirs[v][1] / l, dirs[v][2] / l};
            std::vector<uint8_t> px = view(it.parts, centre, d, 4.2f, BIG);
            EXPECT_GT(filled(px), BIG * BIG / 20);
            for (int y = 0; y < BIG; y++)
                memcpy(&big[(((size_t)row * BIG + (BIG - 1 - y)) * 3 * BIG + (size_t)v * BIG) * 3], &px[(size_t)y * BIG * 3],
                       (size_t)BIG * 3);
        }
        row++;
    }
    // The image has room for exactly two rows, and both labels must have been found to fill them.
    ASSERT_EQ(row, 2);
    path = dir + "/art-bike-closeups.png";
    ImgPngWrite closeups = {big.data(), 3 * BIG, 2 * BIG, 3, 8, 0, NULL};
    ASSERT_EQ(img_write_png(path.c_str(), &closeups), 1);
}

}  // namespace
