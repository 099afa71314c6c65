// The overlay's render statistics after a real frame: a race on the sample track
// drawn from the chase camera, then the overlay reads the frame's counters. The
// frame with its statistics is kept as a PNG in the build folder.
#include "frontend/hud.h"

#include "assets/fs.h"
#include "assets/font.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "ui/gui_sink.h"
#include "frontend/menu_loop.h"
#include "ui/options.h"
#include "frontend/race_hooks.h"
#include "frontend/rider_sources.h"
#include "frontend/track_list.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window.h"
#include "render/camera.h"
#include "render/gl_ext.h"
#include "render/ground_gl_ops.h"
#include "render/render_settings.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "terrain/terrain.h"
#include "tests/support/gl_readback.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int W = 640, H = 480;

// The count and maximum of the overlay line "<name> - %d max=%d"; false when absent.
bool stat_line(const char *name, int *count, int *max)
{
    std::string prefix = std::string(name) + " - ";
    for (const GuiRecord &rec : gui_records)
        if (rec.kind == GuiRecord::TEXT && rec.text.compare(0, prefix.size(), prefix) == 0)
            return std::sscanf(rec.text.c_str() + prefix.size(), "%d max=%d", count, max) == 2;
    return false;
}

} // namespace

TEST(HudGl, RenderStatisticsCountWhatTheFrameDrew)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    SessionWorld sw;
    sw.open(test_data_dir(), test_temp_dir("hudgl"));
    tex_set_backend(nullptr);  // real uploads: the frame is drawn
    model_set_backend(nullptr);
    KoblWindow *window = kobl_open_gl_window("Quellix test", W, H, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    FrameInfo *frame = nullptr;
    for (int i = 0; i < 100 && !(frame = kobl_gl_begin_frame(window)); i++)
        kobl_sleep(0, 20000);
    ASSERT_NE(frame, nullptr);
    gl_init_extensions();
    render_install_ground_gl();
    if (gl_apply_settings(1, 1))
        shader_init();
    glEnable(GL_CULL_FACE);
    font_init();

    ASSERT_EQ(track_list_build(fs_list_names()), 2);
    race_hooks_install();
    main_sync_render_method();
    opt_track.index = track_list_index("rabbithill");
    int grid[RACE_SLOTS] = {1, 2, 2, 2};
    session_start(grid, 0, 0, 0, 3, 0);
    ASSERT_NE(track_dir, nullptr);
    ASSERT_NE(rider_slots[viewed_slot], nullptr);

    render_window_width = W;
    render_window_height = H;
    float eye[3], rot[9];
    camera_chase(terrain, rider_slots[viewed_slot], 1, eye, rot);
    scene_render_world(eye, rot, -1);
    menu_set_projection(W, H);
    draw_render_stats = 1;
    hud_reset_render_maxima();
    gui_record_begin();
    hud_draw_overlay(viewed_slot);
    gui_record_end();
    // The ground, the bikes and riders, the sprites, the composed ground textures, the
    // textures bound and the programs used (with shaders on): none of it is zero.
    for (const char *name : {"Ground polygons", "Model polygons", "Billboards", "Decals", "Texture Changes",
                             "Shader Changes"}) {
        int count = -1, max = -1;
        ASSERT_TRUE(stat_line(name, &count, &max)) << name;
        if (std::strcmp(name, "Shader Changes") != 0 || use_shaders) {
            EXPECT_GT(count, 0) << name;
        }
        EXPECT_EQ(max, count) << name;
    }

    hud_draw_overlay(viewed_slot);  // on the frame, for a person to look at
    std::vector<uint8_t> rgb = test_read_back(W, H);
    EXPECT_EQ(img_write_png_rgb((test_build_dir() + "/hud_render_stats.png").c_str(), rgb.data(), W, H), 1);
    kobl_gl_end_frame(window);

    draw_render_stats = 0;
    sw.close();
    track_list_free();
    kobl_close_gl_window(window);
}
