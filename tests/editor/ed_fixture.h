// A small in-memory track for the editor's tests: a field of depth 6 (129 x 129
// vertices, 2 ft apart, 256 ft across) in a 256 x 256 window at Zoom 1, so one
// pixel is exactly half a foot and the window's centre is the field's middle.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/img.h"
#include "assets/msg.h"
#include "editor/editor.h"
#include "ui/gui.h"
#include "ui/ui_window.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

enum {
    TK_MOUSE_LEFT = 0x2000,
    TK_MOUSE_RIGHT = 0x2001,
    TK_LEFT = 0x114B,
    TK_RIGHT = 0x114D,
    TK_UP = 0x1148,
    TK_DOWN = 0x1150,
    TK_ENTER = 0x101C,
};

// Tiles dirt (0), grass (1), sand (2), the dirt-grass transitions of every mask and two
// alternative dirt pictures, given to the terrain; returns the names in table order.
inline std::vector<std::string> test_dirt_grass_tiles(TerrainField *t)
{
    std::vector<std::string> names = {"dirt.png", "grass.png", "sand.png"};
    for (int m = 1; m < 15; m++) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "dirt-grass-%d%d%d%d.png", (m >> 3) & 1, (m >> 2) & 1, (m >> 1) & 1, m & 1);
        names.push_back(buf);
    }
    names.push_back("dirt-alt1.png");
    names.push_back("dirt-alt2.png");
    std::vector<const char *> ptrs;
    for (const std::string &n : names)
        ptrs.push_back(n.c_str());
    t->tile_count = (int)names.size();
    tile_set_transitions(t, ptrs.data());
    return names;
}

// Height fields side by side as a 16-bit grey PNG in the build folder, lowest black,
// highest white, for a person to look at.
inline void write_heights_png(const std::string &name, const std::vector<std::vector<float>> &fields, int side)
{
    float lo = 1e30f, hi = -1e30f;
    for (const std::vector<float> &f : fields)
        for (float h : f) {
            lo = std::fmin(lo, h);
            hi = std::fmax(hi, h);
        }
    int w = side * (int)fields.size();
    std::vector<uint16_t> grey((size_t)w * side);
    for (size_t k = 0; k < fields.size(); k++)
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                float t = hi > lo ? (fields[k][(size_t)j * side + i] - lo) / (hi - lo) : 0.0f;
                grey[(size_t)j * w + k * side + i] = (uint16_t)std::lround(t * 65535.0f);
            }
    EXPECT_EQ(img_write_png_gray16((test_build_dir() + "/" + name).c_str(), grey.data(), w, side), 1) << name;
}

struct EditorFixture : ::testing::Test {
    std::string root, data_dir, home_dir;

    void SetUp() override
    {
        root = test_temp_dir("editor");
        data_dir = root + "/data/";
        home_dir = root + "/home";
        test_use_data_folders(data_dir, home_dir);
        key_mouse_left = TK_MOUSE_LEFT;
        key_mouse_right = TK_MOUSE_RIGHT;
        key_left = TK_LEFT;
        key_right = TK_RIGHT;
        key_up = TK_UP;
        key_down = TK_DOWN;
        key_enter = TK_ENTER;
        key_keypad_enter = 0x111C;
        window_width = 256;
        window_height = 256;
        mouse_x = mouse_y = 128;
        msg_reset();
        ed_panel_defaults();
        terrain_reset(terrain);
        ASSERT_EQ(terrain_create(terrain, 6, 2.0f), 1);
        std::memset(terrain->tilemap, 0, 64 * 64);
        track_objects_create();
        track_dir = "edtrack";
        ed_init(nullptr, terrain);
    }
    void TearDown() override
    {
        ed_free();
        gates_free();
        track_objects_free();
        terrain_free(terrain);
        track_dir = nullptr;
    }

    // Pixel of a world point (exact for multiples of half a foot at Zoom 1).
    static void aim(float x, float z)
    {
        float v = ed_visible_height();
        mouse_x = (int)std::lround((x - ed.view_x) / v * window_height + window_width / 2);
        mouse_y = (int)std::lround((z - ed.view_z) / v * window_height + window_height / 2);
    }
    static void press(int code) { ed_handle_input(code, 1); }
    static void release(int code) { ed_handle_input(code, 0); }
    static void steps(int n)
    {
        for (int i = 0; i < n; i++)
            ed_update();
    }
    // A stroke held still at one point for the given steps.
    static void stroke_at(float x, float z, int hold)
    {
        aim(x, z);
        press(TK_MOUSE_LEFT);
        steps(hold);
        release(TK_MOUSE_LEFT);
    }
    static float height(int i, int j) { return terrain->heights[(size_t)j * terrain->side + i]; }
    static void set_height(int i, int j, float h) { terrain->heights[(size_t)j * terrain->side + i] = h; }
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (int i = 0; i < MESSAGE_LINES; i++)
            if (message_ring[i][0])
                out.push_back(message_ring[i]);
        return out;
    }
    std::string home_track_file(const char *name) { return home_dir + "/Quellix/edtrack/" + name; }
};
