// The POV-Ray export: the scene file's text for statues, billboards and the
// ground; names that cannot break its syntax; real renders with povray of an
// asymmetric field (the ground must not come out mirrored) and of the sample
// track with its statues; and the render a player makes: the export, its images
// written by pov_images and the scene file tools/pov/scene.pov.
#include "tests/editor/ed_fixture.h"

#include <filesystem>
#include <regex>
#include <set>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "terrain/object_grid.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"

namespace fs = std::filesystem;

namespace {

// A tiny model file: one triangle.
const char *km_triangle = "KM1\n32 1 0.5 0.5 0.5 3 1\n0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 1 0  0 0 1  0 1\n0 1 2\n";

struct PovExport : EditorFixture {
    void SetUp() override
    {
        EditorFixture::SetUp();
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        model_free_all();
        model_set_backend(nullptr);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        shape_free_all();
    }
    std::string pov() { return test_read_file(home_track_file("track.pov")); }
    // The built data's rabbithill in the editor, its objects loaded as a session loads them.
    void load_sample_track()
    {
        test_use_data_folders(test_data_dir() + "/", home_dir);
        fs_build_index();
        ed_free();
        terrain_free(terrain);
        track_objects_create();
        track_dir = "rabbithill";
        ASSERT_EQ(terrain_load(terrain, "@rabbithill", 1), 1);
        gates_load("@rabbithill/timing_gates");
        first_file_statue = statues.count;
        billboards_load("@rabbithill/billboards");
        statues_load("@rabbithill/statues");
        ASSERT_GT(statues.count, 0);
        ed_init(nullptr, terrain);
    }
};

// Renders scene text in dir with povray into out (PNG or PPM by its extension).
// The ray tracer writes only into its own folder: a picture for the build folder is copied there.
int render(const std::string &dir, const std::string &scene, const std::string &path, int size)
{
    test_write_file(dir + "/wrapper.pov", scene);
    std::string out = fs::path(path).filename().string();
    std::string type = out.size() > 4 && out.substr(out.size() - 4) == ".ppm" ? "+FP" : "+FN";
    std::string cmd = "cd '" + dir + "' && povray -D -V -A +W" + std::to_string(size) + " +H" + std::to_string(size) +
                      " " + type + " +Iwrapper.pov '+O" + out + "' 2>&1";
    ProcessResult r = run_process({"/bin/sh", "-c", cmd}, {"PATH=/usr/bin:/bin", "HOME=" + dir}, 120);
    if (r.status != 0)
        ADD_FAILURE() << r.out << r.err;
    else if (fs::path(path).parent_path() != fs::path(dir))
        fs::copy_file(dir + "/" + out, path, fs::copy_options::overwrite_existing);
    return r.status;
}

// A P6 file as RGB (comment lines allowed in the header).
bool read_ppm(const std::string &path, int *w, int *h, std::vector<uint8_t> *rgb)
{
    std::string s = test_read_file(path);
    size_t at = 0;
    int fields[3], got = 0;
    if (s.compare(0, 2, "P6") != 0)
        return false;
    at = 2;
    while (got < 3 && at < s.size()) {
        if (s[at] == '#') {
            while (at < s.size() && s[at] != '\n')
                at++;
        } else if (std::isdigit((unsigned char)s[at])) {
            fields[got++] = std::atoi(s.c_str() + at);
            while (at < s.size() && std::isdigit((unsigned char)s[at]))
                at++;
            continue;
        }
        at++;
    }
    at++;  // the one white space after the maximum
    if (got != 3 || fields[2] != 255)
        return false;
    *w = fields[0];
    *h = fields[1];
    size_t n = (size_t)*w * *h * 3;
    if (s.size() < at + n)
        return false;
    rgb->assign(s.begin() + (long)at, s.begin() + (long)(at + n));
    return true;
}

// Top-down orthographic view of the whole field, flat light; ground shaded by height.
std::string top_view(float extent, float lo, float hi, const std::string &objects)
{
    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "#version 3.7;\n#include \"track.pov\"\n"
                  "global_settings { assumed_gamma 1.0 ambient_light 1 }\n"
                  "camera { orthographic location <%f, %f, %f> look_at <%f, 0, %f> right <%f, 0, 0> up <0, 0, %f> sky <0, 0, 1> }\n"
                  "light_source { <0, 100000, 0> rgb 1 }\n",
                  extent / 2, hi + 1000, extent / 2, extent / 2, extent / 2, extent, extent);
    std::string s = buf;
    float range = hi > lo ? hi - lo : 1;
    std::snprintf(buf, sizeof buf,
                  "object { ground pigment { gradient y color_map { [0 rgb 0] [1 rgb 1] } scale <1, %f, 1> translate <0, %f, 0> }"
                  " finish { ambient 1 diffuse 0 } }\n",
                  range * 1.0001f, lo);
    return s + buf + objects;
}

TEST_F(PovExport, GroundOnlyTrackWritesEmptyBillboardsAndTheHeightField)
{
    set_height(3, 3, 5.0f);
    terrain->max_height = 5.0f;
    aim(128, 128);
    press('p');
    EXPECT_STREQ(ed.status, "Pov!");
    std::string text = pov();
    EXPECT_EQ(text.find("statues"), std::string::npos);
    EXPECT_EQ(text,
              "#declare billboards = union {\n}\n"
              "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
              "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <256.000000,5.000000,256.000000>\n"
              "\ttranslate <0,0.000000,0>\n}\n");
}

TEST_F(PovExport, StatuesShareMeshesAndNamesCannotBreakTheScene)
{
    test_write_file(data_dir + "props/9bale.km", km_triangle);
    test_write_file(data_dir + "other/9bale.km", km_triangle);
    test_write_file(data_dir + "box.km", km_triangle);
    test_write_file(data_dir + "7up.km", km_triangle);
    test_write_file(data_dir + "tex/bale.ppm", "P6\n1 1\n255\nabc");
    test_write_file(data_dir + "we\"ird.png", "x");
    statue_add(10, 0, 20, 0.5f, "@props/9bale.km", "@tex/bale.ppm", nullptr);
    statue_add(30, 0, 40, 4.0f, "@props/9bale.km", nullptr, nullptr);
    statue_add(50, 0, 60, 0.0f, "@other/9bale.km", "@tex/bale.ppm", nullptr);  // same identifier source
    statue_add(70, 0, 80, 0.0f, "@box.km", "@we\"ird.png", nullptr);          // a reserved word, a bad name
    statue_add(90, 0, 90, 0.0f, nullptr, "@tex/bale.ppm", nullptr);           // no model: left out
    billboard_add(5, 1, 5, 2, 1, "@tex/bale.ppm");
    ASSERT_EQ(pov_export(), 1);
    std::string text = pov();
    // One mesh per distinct model name, in the order of first use; distinct names never share one.
    std::regex decl("#declare ([A-Za-z0-9_]+) = mesh2");
    std::vector<std::string> idents;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), decl); it != std::sregex_iterator(); ++it)
        idents.push_back((*it)[1]);
    ASSERT_EQ(idents.size(), 3u);
    EXPECT_EQ(idents[0], "_9bale");  // from the last "/" on, which is written as "_"
    EXPECT_NE(idents[1], idents[0]);
    EXPECT_EQ(idents[1].rfind("_9bale", 0), 0u);
    EXPECT_EQ(idents[2], "_box");  // "box" is a word of the scene language
    statue_add(1, 0, 1, 0.0f, "@7up.km", nullptr, nullptr);
    ASSERT_EQ(pov_export(), 1);
    EXPECT_NE(pov().find("#declare _7up = mesh2"), std::string::npos);  // never a leading digit
    statues.count--;
    ASSERT_EQ(pov_export(), 1);
    text = pov();
    // Four objects, two of the first mesh; the texture line by type and without "@".
    size_t objects = 0;
    for (size_t at = 0; (at = text.find("\tobject {\n\t\t", at)) != std::string::npos; at++)
        objects++;
    EXPECT_EQ(objects, 4u);
    EXPECT_NE(text.find("texture { uv_mapping pigment { image_map { ppm \"tex/bale.ppm\"} } scale <1,-1,1> }"),
              std::string::npos);
    EXPECT_EQ(text.find("we\"ird"), std::string::npos);
    // The orientation's columns, and the position.
    const Statue &s0 = ((const Statue *)statues.items)[0];
    char line[256];
    const float *m = s0.orientation;
    std::snprintf(line, sizeof line, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n\t\ttranslate <%f,%f,%f>\n", m[0], m[3],
                  m[6], m[1], m[4], m[7], m[2], m[5], m[8], s0.x, s0.y, s0.z);
    EXPECT_NE(text.find(line), std::string::npos);
    // A billboard is a call of a macro named after its texture.
    EXPECT_NE(text.find("object {\n\t_bale()\n\ttranslate <5.000000,1.000000,5.000000>\n}\n"), std::string::npos);
}

TEST_F(PovExport, AnUnwritableFolderIsReportedNotCalledDone)
{
    // A folder in the way of the file: the rename into place fails.
    fs::create_directories(home_track_file("track.pov") + "/x");
    aim(128, 128);
    press('p');
    EXPECT_STRNE(ed.status, "Pov!");
    bool told = false;
    for (const std::string &msg : messages())
        told |= msg.find("track.pov") != std::string::npos;
    EXPECT_TRUE(told);
}

TEST_F(PovExport, RenderedGroundIsHighWhereTheFieldIsHighAndNotMirrored)
{
    // One bump well off every axis of symmetry: at x = 64, z = 192.
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++) {
            float d = std::hypot(i * 2.0f - 64.0f, j * 2.0f - 192.0f);
            set_height(i, j, d < 40 ? 20.0f * (1 - d / 40) : 0.0f);
        }
    terrain->max_height = 20.0f;
    ASSERT_EQ(ed_save(), 1);  // "terrain.png" beside the scene
    ASSERT_EQ(pov_export(), 1);
    std::string dir = home_dir + "/Quellix/edtrack";
    std::string png = test_build_dir() + "/pov_export_fixture.png";
    ASSERT_EQ(render(dir, top_view(256, 0, 20, ""), png, 64), 0);
    EXPECT_TRUE(fs::exists(png));
    ASSERT_EQ(render(dir, top_view(256, 0, 20, ""), dir + "/out.ppm", 64), 0);
    // A marker in world coordinates, rendered the same way, shows where (64, 192) lands in the image.
    ASSERT_EQ(render(dir,
                     top_view(256, 0, 20, "") +
                         "sphere { <64, 100, 192>, 8 pigment { rgb <1, 0, 0> } finish { ambient 1 diffuse 0 } }\n",
                     dir + "/marker.ppm", 64),
              0);
    int w, h;
    std::vector<uint8_t> ground, marker;
    ASSERT_TRUE(read_ppm(dir + "/out.ppm", &w, &h, &ground));
    ASSERT_TRUE(read_ppm(dir + "/marker.ppm", &w, &h, &marker));
    int bx = -1, by = -1, best = -1, mx = 0, my = 0, reds = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *g = &ground[(size_t)(y * w + x) * 3];
            if (g[0] > best) {
                best = g[0];
                bx = x;
                by = y;
            }
            const uint8_t *m = &marker[(size_t)(y * w + x) * 3];
            if (m[0] > 200 && m[1] < 60 && m[2] < 60) {
                mx += x;
                my += y;
                reds++;
            }
        }
    ASSERT_GT(reds, 0);
    EXPECT_GT(best, 200);  // the bump's top is bright
    EXPECT_NEAR(bx, mx / reds, 2);
    EXPECT_NEAR(by, my / reds, 2);
    // Flat ground far from the bump is dark.
    int fx = (int)(200.0 / 256 * w), fy = by < h / 2 ? h - 4 : 4;
    EXPECT_LT(ground[(size_t)(fy * w + fx) * 3], 30);
}

TEST_F(PovExport, SampleTrackWithItsStatuesRenders)
{
    // The built data: rabbithill's terrain, its start gates (with their statues) and any object files.
    ASSERT_NO_FATAL_FAILURE(load_sample_track());
    ASSERT_EQ(terrain_save(terrain), 1);
    ASSERT_EQ(pov_export(), 1);
    std::string dir = home_dir + "/Quellix/rabbithill";
    std::string text = test_read_file(dir + "/track.pov");
    ASSERT_NE(text.find("#declare statues = union {"), std::string::npos);
    // The wrapper: the textures the file names, copied out of the game data, and a macro per billboard kind.
    std::set<std::string> macros;
    std::regex call("object \\{\n\t([A-Za-z0-9_]+)\\(\\)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        macros.insert((*it)[1]);
    std::regex image("image_map \\{ [a-z]+ \"([^\"]+)\"\\}");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        std::string bytes;
        ASSERT_TRUE(test_read_data(("@" + name).c_str(), &bytes)) << name;
        test_write_file(dir + "/" + name, bytes);
    }
    std::string extra;
    for (const std::string &m : macros)
        extra += "#macro " + m + "() sphere { <0, 2, 0>, 2 pigment { rgb <0, 1, 0> } } #end\n";
    std::string scene = top_view(terrain->extent, terrain->min_height, terrain->max_height, "");
    scene.insert(scene.find("#include"), extra);
    scene += "object { statues }\nobject { billboards }\n";
    std::string png = test_build_dir() + "/pov_export_rabbithill.png";
    ASSERT_EQ(render(dir, scene, png, 128), 0);
    EXPECT_TRUE(fs::exists(png));
    ASSERT_EQ(render(dir, scene, dir + "/out.ppm", 64), 0);
    int w, h;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_ppm(dir + "/out.ppm", &w, &h, &rgb));
    // Not blank, and bright where the field is high: the image follows the heights.
    double sum_b = 0, sum_h = 0, sum_bh = 0, sum_bb = 0, sum_hh = 0;
    int n = 0, lo = 255, hi = 0;
    for (int y = 2; y < h - 2; y++)
        for (int x = 2; x < w - 2; x++) {
            double b = rgb[(size_t)(y * w + x) * 3 + 2];  // blue: the grey ground, not the green or red props
            // The camera looks down with +z up the image; in the ray tracer's left-handed axes +x
            // then runs to the image's left (the fixture test above checks this with a marker).
            double hx = (1 - (x + 0.5) / w) * terrain->extent, hz = (1 - (y + 0.5) / h) * terrain->extent;
            double ht = terrain_height_at(terrain, (float)hx, (float)hz);
            sum_b += b;
            sum_h += ht;
            sum_bh += b * ht;
            sum_bb += b * b;
            sum_hh += ht * ht;
            n++;
            lo = std::min(lo, (int)b);
            hi = std::max(hi, (int)b);
        }
    EXPECT_GT(hi - lo, 60);
    double cov = sum_bh / n - sum_b / n * sum_h / n;
    double corr = cov / std::sqrt((sum_bb / n - sum_b * sum_b / n / n) * (sum_hh / n - sum_h * sum_h / n / n));
    EXPECT_GT(corr, 0.8);
}

// What the README tells a player: "s" and "p" in the editor, pov_images for the
// images the export names, then povray with the repository's scene file from the
// track's folder. It renders, and the picture shows more than the sky.
TEST_F(PovExport, TheSceneFileRendersAnExportedSampleTrack)
{
    if (run_process({"/bin/sh", "-c", "command -v povray"}, {"PATH=/usr/bin:/bin"}, 10).status != 0)
        GTEST_SKIP() << "povray is not installed";
    ASSERT_NO_FATAL_FAILURE(load_sample_track());
    press('s');
    EXPECT_STREQ(ed.status, "Saved!");
    press('p');
    EXPECT_STREQ(ed.status, "Pov!");
    std::string dir = home_dir + "/Quellix/rabbithill";
    ASSERT_TRUE(fs::exists(dir + "/terrain.png"));

    ProcessResult r = run_process({QL_POV_IMAGES, dir + "/track.pov"},
                                  {"QL_HOME=" + test_data_dir(), "XDG_DATA_HOME=" + home_dir}, 60);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::regex image("image_map \\{ [a-z]+ \"([^\"]+)\"\\}");
    std::string text = test_read_file(dir + "/track.pov");
    int images = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(fs::exists(dir + "/" + (*it)[1].str())) << (*it)[1];
        images++;
    }
    EXPECT_GT(images, 0);

    std::string cmd = "cd '" + dir + "' && povray -D -V -A +W160 +H120 '+I" + test_source_dir() +
                      "/tools/pov/scene.pov' +Otrack.png 2>&1";
    r = run_process({"/bin/sh", "-c", cmd}, {"PATH=/usr/bin:/bin", "HOME=" + home_dir}, 120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string png = test_build_dir() + "/pov_scene_rabbithill.png";
    fs::copy_file(dir + "/track.png", png, fs::copy_options::overwrite_existing);
    int32_t w = 0, h = 0;
    uint8_t *rgba = nullptr;
    ASSERT_EQ(img_read_rgba(png.c_str(), &rgba, &w, &h), 1);
    std::vector<uint8_t> pixels(rgba, rgba + (size_t)w * h * 4);
    std::free(rgba);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 120);
    // The lower half looks down on the field: not the sky's colour, and not one flat colour.
    int ground = 0, lo = 255, hi = 0;
    for (int y = h / 2; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &pixels[(size_t)(y * w + x) * 4];
            ground += !(p[2] > p[0] + 40 && p[2] > 200);
            lo = std::min(lo, (int)p[1]);
            hi = std::max(hi, (int)p[1]);
        }
    EXPECT_GT(ground, w * (h / 2) * 9 / 10);
    EXPECT_GT(hi - lo, 40);
}

// pov_images takes the names of a scene file as outside data: a name that climbs out
// of the folder or is not in the game data is told and fails the run, the others are
// still written, and nothing lands outside the scene's folder.
TEST_F(PovExport, TheImageWriterKeepsToTheScenesFolder)
{
    test_write_file(data_dir + "tex/bale.ppm", "P6\n1 1\n255\nabc");
    std::string dir = root + "/scene";
    std::string scene = "texture { uv_mapping pigment { image_map { ppm \"tex/bale.ppm\"} } }\n"
                        "texture { uv_mapping pigment { image_map { png \"../outside.png\"} } }\n"
                        "texture { uv_mapping pigment { image_map { png \"absent.png\"} } }\n"
                        "texture { uv_mapping pigment { image_map { ppm \"tex/bale.ppm\"} } }\n";
    test_write_file(data_dir + "outside.png", "x");
    test_write_file(dir + "/track.pov", scene);
    test_write_file(dir + "/terrain.png", "x");
    std::vector<std::string> env = {"QL_HOME=" + data_dir, "XDG_DATA_HOME=" + home_dir};
    ProcessResult r = run_process({QL_POV_IMAGES, dir + "/track.pov"}, env, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"../outside.png\" is not a plain data name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"absent.png\" is not in the game data"), std::string::npos) << r.err;
    EXPECT_EQ(test_read_file(dir + "/tex/bale.ppm"), "P6\n1 1\n255\nabc");
    EXPECT_FALSE(fs::exists(root + "/outside.png"));

    // Without the height image beside it the scene cannot render: said, and a failure.
    fs::remove(dir + "/terrain.png");
    test_write_file(dir + "/track.pov", "image_map { ppm \"tex/bale.ppm\"}\n");
    r = run_process({QL_POV_IMAGES, dir + "/track.pov"}, env, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no terrain.png beside"), std::string::npos) << r.err;
}

} // namespace
