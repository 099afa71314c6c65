// The editor in the real game under the virtual X server: a copy of the oval
// opened with --editor, a Raise stroke dragged with the mouse, "s" saves, and
// the saved heights differ from the loaded ones only under the stroke. The test
// drives only its own game's window and ends the game however it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"
#include "tests/support/xwd.h"

namespace fs = std::filesystem;

namespace {

void window_size(const std::string &id, int *w, int *h)
{
    std::string g = xdo_out({"getwindowgeometry", id});
    size_t at = g.find("Geometry: ");
    *w = *h = 0;
    if (at != std::string::npos)
        std::sscanf(g.c_str() + at + 10, "%dx%d", w, h);
}

struct Heights {
    TerrainField t{};
    bool load(const std::string &folder, int depth, float spacing)
    {
        terrain_reset(&t);
        if (!terrain_create(&t, depth, spacing))
            return false;
        return terrain_load_heights(&t, folder.c_str()) == 1;
    }
    ~Heights() { terrain_free(&t); }
};

double segment_distance(double px, double pz, double ax, double az, double bx, double bz)
{
    double ex = bx - ax, ez = bz - az, len2 = ex * ex + ez * ez;
    double u = len2 > 0 ? ((px - ax) * ex + (pz - az) * ez) / len2 : 0;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    return std::hypot(px - (ax + u * ex), pz - (az + u * ez));
}

} // namespace

TEST(EditorGame, RaiseStrokeDraggedByTheMouseIsSavedUnderTheStrokeOnly)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("edgame");
    fs::copy(test_data_dir() + "/oval", g.data + "/edoval", fs::copy_options::recursive);
    RunningProcess p =
        start_process({test_build_dir() + "/quellix", "--nosound", "--editor", "--track", "edoval"}, g.env(), g.root);
    ASSERT_GT(p.pid, 0);
    ProcessEnder ender{&p};
    ASSERT_TRUE(wait_for_text(g.log, "Editor started on a field of 257 x 257", 90)) << test_read_file(g.log);
    std::string id = xdo_window_of(p.pid);
    ASSERT_FALSE(id.empty());
    int w = 0, h = 0;
    window_size(id, &w, &h);
    ASSERT_GT(h, 0);
    sleep(1);
    // The main menu is open at start: Esc closes it, Tab turns to the editor view.
    xdo_out({"key", "--window", id, "Escape"});
    usleep(300000);
    xdo_out({"key", "--window", id, "Tab"});
    usleep(500000);

    // A stroke right of the panel strip, from a to b, held a little at each end.
    int ax = w * 3 / 5, ay = h / 2, bx = ax + w / 10, by = ay + h / 20;
    xdo_out({"mousemove", "--window", id, std::to_string(ax), std::to_string(ay)});
    usleep(300000);
    xdo_out({"mousedown", "--window", id, "1"});
    usleep(400000);
    for (int k = 1; k <= 10; k++) {
        xdo_out({"mousemove", "--window", id, std::to_string(ax + (bx - ax) * k / 10), std::to_string(ay + (by - ay) * k / 10)});
        usleep(100000);
    }
    usleep(400000);
    xdo_out({"mouseup", "--window", id, "1"});
    usleep(500000);
    // A picture of the editor view with its panel, for a person to look at.
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/editor_view.png"));
    {
        std::string dump = xwd_capture();
        Rgb panel{}, view{};
        // The panel's half-black backdrop darkens the view under it, and its first row, the
        // current mode's button "Raise", is drawn highlighted over the backdrop.
        Rgb button{};
        ASSERT_TRUE(xwd_pixel(dump, 10 * h / 64, 55 * h / 64, &panel));
        ASSERT_TRUE(xwd_pixel(dump, w - 20, h - 20, &view));
        ASSERT_TRUE(xwd_pixel(dump, 5 * h / 64, h / 64, &button));
        int backdrop = panel.r + panel.g + panel.b, ground = view.r + view.g + view.b;
        EXPECT_NEAR(backdrop, ground / 2, 40);
        EXPECT_GT(button.r + button.g + button.b, backdrop + 150);
    }
    xdo_out({"mousemove", "--window", id, std::to_string(w - 5), std::to_string(5)});
    usleep(200000);
    xdo_out({"key", "--window", id, "s"});
    std::string saved = g.home + "/Quellix/edoval";
    for (int i = 0; i < 100 && !fs::exists(saved + "/edinfo"); i++)
        usleep(100000);
    ASSERT_TRUE(fs::exists(saved + "/edinfo")) << test_read_file(g.log);
    usleep(300000);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

    // Each field holds megabytes of scratch: on the heap.
    auto before_p = std::make_unique<Heights>(), after_p = std::make_unique<Heights>();
    Heights &before = *before_p, &after = *after_p;
    ASSERT_TRUE(before.load(g.data + "/edoval", 7, 2.0f));
    ASSERT_TRUE(after.load(saved, 7, 2.0f)) << test_read_file(g.log);
    // The view: the field's middle at the window's centre, Zoom 1 (the window height spans 256 ft).
    double extent = 512, v = extent / 2, feet_per_px = v / h;
    auto world_x = [&](int px) { return (px - w / 2) * feet_per_px + extent / 2; };
    auto world_z = [&](int py) { return (py - h / 2) * feet_per_px + extent / 2; };
    double r = 64 * feet_per_px;  // the brush radius of 64 pixels
    double quantum = (after.t.max_height - after.t.min_height) / 65535.0 + 1e-4;
    int changed = 0, outside = 0;
    for (int j = 0; j < 257; j++)
        for (int i = 0; i < 257; i++) {
            double d = after.t.heights[j * 257 + i] - before.t.heights[j * 257 + i];
            if (std::fabs(d) <= 2 * quantum)
                continue;
            changed++;
            double off = segment_distance(i * 2.0, j * 2.0, world_x(ax), world_z(ay), world_x(bx), world_z(by));
            if (off > r + 2.0)
                outside++;
            EXPECT_GT(d, 0.0) << i << "," << j;  // Raise only raises
        }
    EXPECT_GT(changed, 50) << test_read_file(g.log);
    EXPECT_EQ(outside, 0);
}
