// Frame times of the race view: the sample track with 8 robot riders at 1024 x 768,
// seen from the chase camera as the viewed robot rides the lap (four race steps
// between frames, as at 32 frames a second). Beside it, in the same run, the bare
// OpenGL drawing of the same terrain mesh (vertex arrays, one texture, no sky,
// riders or objects). Prints the median and 95th percentile of both and the ratio.
// Run under a display, e.g.
//     xvfb-run -a -s "-screen 0 1280x1024x24" env LIBGL_ALWAYS_SOFTWARE=1
//         bench_render_frame_bench [data folder] [frames]
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/gl_ext.h"
#include "render/ground_gl_ops.h"
#include "render/render_settings.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "sim/bike.h"
#include "sim/rider_contacts.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/terrain_lod.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include "bench/bench_world.h"

namespace {

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void bare_terrain(const TerrainMesh &mesh, const float eye[3], const float rot[9], int texture)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float m[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0, rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.xyz.data());
    glTexCoordPointer(2, GL_FLOAT, 0, mesh.uv.data());
    for (const TerrainFan &f : mesh.fans)
        glDrawArrays(GL_TRIANGLE_FAN, f.first, f.count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : QL_DATA_DIR;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    char home[] = "/tmp/frame-bench-XXXXXX";
    if (bench_home(data, home) < 0)
        return 1;
    KoblWindow *window = kobl_open_gl_window("frame bench", 1024, 768, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    if (!window) {
        std::fprintf(stderr, "no window (run under a display)\n");
        return 1;
    }
    FrameInfo *fi = kobl_gl_begin_frame(window);
    gl_init_extensions();
    if (gl_apply_settings(1, 1))
        shader_init();
    render_install_ground_gl();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_CULL_FACE);
    render_window_width = fi ? fi->width : 1024;
    render_window_height = fi ? fi->height : 768;
    kobl_gl_end_frame(window);

    BenchWorld w = bench_world_open();
    track_render_method = 3;

    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    for (int i = 0; i < 8; i++)
        grid[i] = SESSION_KIND_ROBOT;
    session_start(grid.data(), 0, 0, 0, 3, 1);
    if (!track_dir || !rider_slots[viewed_slot]) {
        std::fprintf(stderr, "no sample track with riders under %s\n", data);
        return 1;
    }
    // Past the gate drop and off the line.
    while (race_tick < race_start_tick + 3 * 128)
        race_step();

    std::vector<double> game, bare;
    TerrainMesh mesh;
    for (int f = 0; f < frames; f++) {
        for (int s = 0; s < 4; s++)
            race_step();
        float eye[3], rot[9];
        Rider *viewed = rider_slots[viewed_slot];
        camera_chase(terrain, viewed, 0, eye, rot);

        double t0 = bench_now();
        if (!kobl_gl_begin_frame(window))
            continue;
        scene_render_world(eye, rot, -1);
        glFinish();
        kobl_gl_end_frame(window);
        double t1 = bench_now();
        terrain_refresh_step(terrain);

        // The same mesh drawn bare.
        terrain_emit_mesh(terrain, &mesh);
        kobl_gl_begin_frame(window);
        double t2 = bench_now();
        scene_set_projection((float)render_window_width, (float)render_window_height);
        bare_terrain(mesh, eye, rot, terrain->level6_textures ? terrain->level6_textures[0] : 0);
        glFinish();
        kobl_gl_end_frame(window);
        double t3 = bench_now();
        if (f >= 8) {  // past the first compositions of the ground windows
            game.push_back((t1 - t0) * 1e3);
            bare.push_back((t3 - t2) * 1e3);
        }
    }
    double gm = percentile(game, 0.5), g95 = percentile(game, 0.95);
    double bm = percentile(bare, 0.5), b95 = percentile(bare, 0.95);
    std::printf("%d frames at %dx%d, 8 riders, chase camera along the lap\n", (int)game.size(), render_window_width,
                render_window_height);
    std::printf("%-22s %10s %10s\n", "", "median ms", "95th ms");
    std::printf("%-22s %10.2f %10.2f\n", "scene", gm, g95);
    std::printf("%-22s %10.2f %10.2f\n", "bare terrain arrays", bm, b95);
    std::printf("ratio (scene / bare)   %10.2f %10.2f\n", bm > 0 ? gm / bm : 0.0, b95 > 0 ? g95 / b95 : 0.0);

    bench_world_close(w);
    kobl_close_gl_window(window);
    return 0;
}
