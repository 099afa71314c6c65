// The sky of the game data: the faces line up with the scene's sky box and with each
// other, the sun shows where the lighting puts it (near white, as the lens flare looks
// for), the environment map agrees with the faces, and the flare and clod images load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/stream.h"
#include "terrain/lighting.h"
#include "tests/support/paths.h"
#include "tools/databuild/databuild_sky.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

struct Sky : ::testing::Test {
    static void SetUpTestSuite()
    {
        setenv("XDG_DATA_HOME", test_temp_dir("sky-home").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
    }
};

struct Image {
    int32_t w = 0, h = 0, channels = 4;
    uint8_t *px = nullptr;
    ~Image() { free(px); }
    const uint8_t *at(int i, int j) const { return &px[((size_t)j * w + i) * channels]; }
};

// PNG as RGBA, PPM as RGB, through the game's readers.
void load(const char *name, Image *img)
{
    std::string n = name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".ppm") {
        Stream *s = fs_fopen(name, "rb");
        ASSERT_NE(s, nullptr) << name;
        char token[16];
        ASSERT_EQ(fs_scanf(s, "%15s", token), 1);
        img->channels = 3;
        int ok = img_read_ppm(token, s, &img->px, &img->w, &img->h);
        fs_fclose(s);
        ASSERT_EQ(ok, 1) << name;
        return;
    }
    ASSERT_EQ(img_read_rgba(name, &img->px, &img->w, &img->h), 1) << name;
}

void unit(float d[3])
{
    float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; c++)
        d[c] /= l;
}

// The texels at the corners of each face look along the corners the scene draws them at:
// (eps, eps) is the first corner, (eps, 1 - eps) the second, then the third and fourth.
TEST(SkyFaces, CornersAreTheSkyBoxCorners)
{
    const float corners[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},     {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}};
    const int W = 256;
    const int texel[4][2] = {{0, 0}, {0, W - 1}, {W - 1, W - 1}, {W - 1, 0}};  // (s, t) order of the corners
    for (int f = 0; f < 5; f++)
        for (int k = 0; k < 4; k++) {
            float d[3], want[3] = {corners[f][k][0], corners[f][k][1], corners[f][k][2]};
            db_sky_face_direction(f, texel[k][0], texel[k][1], W, W, d);
            unit(d);
            unit(want);
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(d[c], want[c], 0.01f) << "face " << f << " corner " << k;
        }
}

TEST_F(Sky, FacesMeetAtTheirSeams)
{
    const char *names[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
    Image f[5];
    for (int k = 0; k < 5; k++) {
        load(names[k], &f[k]);
        ASSERT_EQ(f[k].w, 256);
        ASSERT_EQ(f[k].h, 256);
    }
    int W = 256, worst = 0;
    auto diff = [&](const uint8_t *a, const uint8_t *b) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d = std::max(d, std::abs(a[c] - b[c]));
        worst = std::max(worst, d);
    };
    for (int j = 0; j < W; j++) {
        for (int s = 0; s < 4; s++)  // each side face's right column against the next one's left
            diff(f[s].at(W - 1, j), f[(s + 1) % 4].at(0, j));
        diff(f[4].at(j, W - 1), f[0].at(j, 0));          // up's north edge
        diff(f[4].at(j, 0), f[2].at(W - 1 - j, 0));      // up's south edge
        diff(f[4].at(0, j), f[3].at(j, 0));              // up's west edge
        diff(f[4].at(W - 1, j), f[1].at(W - 1 - j, 0));  // up's east edge
    }
    // seam texels are one texel apart: only the clouds' soft edges change that fast
    EXPECT_LT(worst, 28);

    // For a person to look at: the faces unfolded round the up face (north above it, as
    // seen from below), the environment map at the right.
    const int SW = 4 * W + W, SH = 3 * W;
    std::vector<uint8_t> sheet((size_t)SW * SH * 3, 30);
    auto put = [&](const Image &img, int ox, int oy, int turn) {
        for (int j = 0; j < W; j++)
            for (int i = 0; i < W; i++) {
                int si = i, sj = j;  // turn the up face so its edges meet the side faces
                if (turn == 1)
                    si = W - 1 - i, sj = W - 1 - j;
                const uint8_t *p = img.at(si, sj);
                uint8_t *q = &sheet[((size_t)(oy + j) * SW + ox + i) * 3];
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
            }
    };
    put(f[4], W, 0, 1);
    for (int k = 0; k < 4; k++)
        put(f[(k + 2) % 4], k * W, W, 0);
    Image env;
    load("@sky-env.ppm", &env);
    put(env, 4 * W, W, 0);
    std::string out = test_build_dir() + "/test-output";
    std::filesystem::create_directories(out);
    ImgPngWrite png = {sheet.data(), SW, SH, 3, 8, 0, NULL};
    EXPECT_EQ(img_write_png((out + "/sky-faces.png").c_str(), &png), 1);
}

// The sun of the lighting is a near-white disc in the faces and in the environment map.
TEST_F(Sky, TheSunIsWhereTheLightingPutsIt)
{
    float sun[3];
    db_sky_sun(sun);
    float want[3] = {track_design_rabbithill.sun_vector[0], track_design_rabbithill.sun_vector[1],
                     track_design_rabbithill.sun_vector[2]};
    unit(want);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(sun[c], want[c], 1e-6f);
    // y is the largest part, so the sun is on the up face: (a, 1, b) with a = -1 + 2u, b = 1 - 2v
    Image up;
    load("@sky-u.ppm", &up);
    double a = sun[0] / sun[1], b = sun[2] / sun[1];
    int i = (int)((a + 1) / 2 * 256), j = (int)((1 - b) / 2 * 256);
    for (int c = 0; c < 3; c++)
        EXPECT_GT(up.at(i, j)[c], 223) << c;
    // away from the sun the sky is blue
    const uint8_t *far = up.at(255 - i, 255 - j);
    EXPECT_GT(far[2], far[0]);
    EXPECT_LT(far[0], 223);
    // the environment map: (s, t) = 0.5 + theta / 2 pi * (x, z) / |(x, z)|
    Image env;
    load("@sky-env.ppm", &env);
    double theta = std::acos(sun[1]), hz = std::hypot(sun[0], sun[2]);
    int ei = (int)((0.5 + theta / (2 * M_PI) * sun[0] / hz) * env.w), ej = (int)((0.5 + theta / (2 * M_PI) * sun[2] / hz) * env.h);
    for (int c = 0; c < 3; c++)
        EXPECT_GT(env.at(ei, ej)[c], 223) << c;
    // The map and the faces agree in every direction: the zenith, the four horizons, the sun's
    // side and below the horizon.
    const char *names[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
    Image faces[5];
    for (int k = 0; k < 5; k++)
        load(names[k], &faces[k]);
    const float dirs[][3] = {{0.02f, 1, 0.03f}, {0, 0.15f, -1}, {1, 0.15f, 0}, {0, 0.15f, 1}, {-1, 0.15f, 0},
                             {0.6f, 0.5f, 0.45f}, {0.3f, -0.2f, -1}, {-1, -0.3f, 0.4f}};
    for (const float *dir : dirs) {
        float d[3] = {dir[0], dir[1], dir[2]};
        unit(d);
        // the face the direction meets and its texel
        int face;
        double a2, b2, m;
        if (std::fabs(d[1]) >= std::fabs(d[0]) && std::fabs(d[1]) >= std::fabs(d[2]) && d[1] > 0) {
            face = 4, m = d[1], a2 = d[0] / m, b2 = d[2] / m;
        } else if (std::fabs(d[2]) >= std::fabs(d[0])) {
            m = std::fabs(d[2]);
            face = d[2] < 0 ? 0 : 2;
            a2 = d[2] < 0 ? d[0] / m : -d[0] / m;
            b2 = d[1] / m;
        } else {
            m = std::fabs(d[0]);
            face = d[0] > 0 ? 1 : 3;
            a2 = d[0] > 0 ? d[2] / m : -d[2] / m;
            b2 = d[1] / m;
        }
        int fi = std::min(255, (int)((a2 + 1) / 2 * 256)), fj = std::min(255, (int)((1 - b2) / 2 * 256));
        double th = std::acos(d[1]), h = std::hypot(d[0], d[2]);
        int ei2 = (int)((0.5 + th / (2 * M_PI) * d[0] / h) * env.w), ej2 = (int)((0.5 + th / (2 * M_PI) * d[2] / h) * env.h);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(env.at(ei2, ej2)[c], faces[face].at(fi, fj)[c], 28) << dir[0] << " " << dir[1] << " " << dir[2];
    }
}

TEST_F(Sky, FlaresAndTheClodSpriteLoad)
{
    light_load("@rabbithill/lighting");
    ASSERT_EQ(flares.count, 1);
    const Flare *f = (const Flare *)flares.items;
    EXPECT_EQ(f->kind, 1);
    EXPECT_GE(f->element_count, 5);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(f->pos[c], sun_vector[c], 1e-5f);
    for (int k = 0; k < f->element_count; k++) {
        Image e;
        load(f->element_name[k], &e);
        EXPECT_EQ(e.w & (e.w - 1), 0);
        EXPECT_EQ(e.at(0, 0)[3], 0) << f->element_name[k];          // clean edges
        EXPECT_GT(e.at(e.w / 2, e.h / 2)[3] + e.at(e.w / 2, e.h / 10)[3], 40) << f->element_name[k];
    }
    light_free();
    light_reset_defaults();
    Image clod;
    load("@roost.png", &clod);
    EXPECT_EQ(clod.at(0, 0)[3], 0);
    EXPECT_GT(clod.at(clod.w / 2, clod.h / 2)[3], 200);
}

}  // namespace
