// Split choice and fan emission on the default track's field, timed over camera
// positions along a loop around the field. Run from the build folder, or give the
// track folder: bench_terrain_lod_select_bench [data/rabbithill]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"

// Times the three stages of terrain level of detail on a loaded field. The full error pass runs
// once, then 2000 camera positions on a circle each get a split choice followed by a fan emission,
// in that order because the mesh is emitted from the chosen splits. The two stages are summed
// separately and printed as means per frame.
int main(int argc, char **argv)
{
    const char *folder = argc > 1 ? argv[1] : "data/rabbithill";
    std::unique_ptr<TerrainField> t(new TerrainField());
    if (!terrain_create(t.get(), 9, 1.0f) || !terrain_load_heights(t.get(), folder)) {
        fprintf(stderr, "no depth-9 field in %s\n", folder);
        return 1;
    }
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    terrain_compute_lod(t.get(), 0x7fffffff);
    double pass_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();

    TerrainMesh mesh;
    const int frames = 2000;
    long fans = 0, polygons = 0;
    double select_s = 0, emit_s = 0;
    for (int f = 0; f < frames; f++) {
        // One full turn over all frames. At f = 500 the angle is a quarter turn, so the camera
        // stands at 0.5, 0.85 of the extent and looks along (-1, -0.2, 0), the tangent of the
        // circle tipped slightly down.
        float a = 6.2831853f * (float)f / (float)frames;
        t->camera[0] = t->extent * (0.5f + 0.35f * std::cos(a));
        t->camera[1] = t->max_height + 6;
        t->camera[2] = t->extent * (0.5f + 0.35f * std::sin(a));
        t->view_dir[0] = -std::sin(a);
        t->view_dir[1] = -0.2f;
        t->view_dir[2] = std::cos(a);
        auto s0 = clock::now();
        terrain_choose_splits(t.get());
        auto s1 = clock::now();
        terrain_emit_mesh(t.get(), &mesh);
        auto s2 = clock::now();
        select_s += std::chrono::duration<double>(s1 - s0).count();
        emit_s += std::chrono::duration<double>(s2 - s1).count();
        // The counters are updated after the last clock reading, so their cost stays out of both
        // sums.
        fans += (long)mesh.fans.size();
        polygons += t->stat_polygons;
    }
    printf("full pass at load: %.2f ms\n", pass_ms);
    printf("split choice: %.1f us per frame\n", 1e6 * select_s / frames);
    printf("fan emission: %.1f us per frame (%ld fans, %ld perimeter vertices per frame)\n", 1e6 * emit_s / frames,
           fans / frames, polygons / frames);
    terrain_free(t.get());
    return 0;
}
