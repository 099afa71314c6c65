// A sample track loaded with the object grid's and the clod pool's hooks installed:
// the grid holds the start gates and statues, the pool owns the first sprites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"

namespace {

TEST(TrackGrid, SampleTrackFillsTheGridAndThePool)
{
    std::string data = test_data_dir();
    if (!std::filesystem::exists(data + "/rabbithill/terrain.hf") &&
        !std::filesystem::exists(data + "/rabbithill/terrain.hf.gz"))
        GTEST_SKIP() << "no sample tracks in " << data;
    setenv("QL_HOME", data.c_str(), 1);
    std::string home = test_temp_dir("track-grid");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    // The hooks are global and must be in place before track_load, which fills the grid and
    // attaches the clods through them. The saved ones return after track_free, whose grid hook
    // empties the cells.
    TrackHooks saved = track_hooks;
    objgrid_install_track_hooks();
    roost_install_track_hooks();

    track_dir = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    int shaped = 0;
    for (int i = 0; i < statues.count; i++) {
        const Statue *s = (const Statue *)statues.items + i;
        if (!s->shape)
            continue;
        shaped++;
        float r = shape_get_radius(s->shape);
        for (int z = 0; z < OBJGRID_SIDE; z++)
            for (int x = 0; x < OBJGRID_SIDE; x++) {
                const GrowArray &cell = objgrid_cells[z][x];
                const int32_t *p = (const int32_t *)cell.items;
                std::set<int> in(p, p + cell.count);
                // A statue must be listed in the whole square of cells that its radius reaches
                // along x and z, corners included, and in no other cell. With columns 3 to 4 and
                // row 2 in reach, those are cells [2][3] and [2][4].
                bool reach = x >= objgrid_cell(s->x - r) && x <= objgrid_cell(s->x + r) &&
                             z >= objgrid_cell(s->z - r) && z <= objgrid_cell(s->z + r);
                EXPECT_EQ(in.count(i) == 1, reach) << "statue " << i << " cell " << z << "," << x;
            }
    }
    // Without this, a track whose statues have no shape would pass with nothing checked.
    EXPECT_GT(shaped, 0);
    // The clods own the first sprites, so a clod's pool index equals its billboard index. Before
    // the first spawn the whole pool is on the free list.
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        ASSERT_EQ(clod_pool[i].billboard, i);
    int free_clods = 0;
    for (RoostClod *c = clod_free; c; c = c->next)
        free_clods++;
    EXPECT_EQ(free_clods, ROOST_POOL_SIZE);
    EXPECT_EQ(clod_active, nullptr);

    float pos[3] = {300, terrain_height_at(terrain, 300, 300) + 5, 300}, vel[3] = {0, -50, 0};
    ASSERT_EQ(roost_spawn(pos, vel, 0.1f, &terrain->roost[0][0]), 1);
    // The clod just spawned heads the active list, and its sprite has taken the texture of the
    // roost type.
    EXPECT_EQ(((Billboard *)billboards.items)[clod_active->billboard].texture, terrain->roost[0][0].texture);

    track_free();
    for (int z = 0; z < OBJGRID_SIDE; z++)
        for (int x = 0; x < OBJGRID_SIDE; x++)
            EXPECT_EQ(objgrid_cells[z][x].items, nullptr);
    // Clods left flying over a freed track touch nothing.
    roost_update();
    roost_update();
    roost_reset();

    track_dir = NULL;
    track_hooks = saved;
    // Models and textures are freed while the recording backends are still installed; the backends
    // are cleared after that.
    model_free_all();
    model_set_backend(NULL);
    tex_free_all();
    tex_record_reset();
    tex_set_backend(NULL);
    shape_free_all();
}

}  // namespace
