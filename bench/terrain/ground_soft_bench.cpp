// Software ground composition of 256-texel textures over a synthetic depth-8 field
// with 64 x 64 tiles and 400 decals, with the plain and the fast span routines.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "assets/img.h"
#include "terrain/decal_index.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"

// Measures how long groundtex_compose_soft takes per ground texture on made-up data. A field with
// random shading, four noise tiles and scattered decals is set up first, outside the timed part,
// and the fixed seed keeps the data the same from run to run. Four areas are then composed 50
// times each, first with cpu_has_mmx at 0 and then at 1, and the mean time of each is printed.
int main()
{
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    if (!terrain_create(t.get(), 8, 1.0f) || !decal_index_create(t.get()))
        return 1;
    t->ground_tex_size = 256;
    std::mt19937 rng(5);
    for (size_t k = 0; k < (size_t)t->side * t->side * 3; k++)
        t->shading[k] = (uint8_t)(96 + rng() % 64);
    for (int tile = 0; tile < 4; tile++) {
        // The block has room for the whole mip chain, but the loop below fills just the 64 x 64
        // base level.
        uint8_t *p = (uint8_t *)malloc(img_mip_chain_size(64, 64, 4));
        for (int k = 0; k < 64 * 64 * 4; k++)
            p[k] = (uint8_t)rng();
        img_build_mips_rgba(p, 64, 64);
        t->tile_pixels[tile] = p;
        t->tile_width[tile] = t->tile_height[tile] = 64;
    }
    for (int k = 0; k < 256 * 256; k++)
        t->tilemap[k] = (uint8_t)(rng() % 4);
    uint8_t *mark = (uint8_t *)malloc(img_mip_chain_size(32, 32, 4));
    for (int k = 0; k < 32 * 32 * 4; k++)
        mark[k] = (uint8_t)rng();
    img_build_mips_rgba(mark, 32, 32);
    std::uniform_real_distribution<float> pos(0, t->extent), ang(-3.14f, 3.14f), size(1, 30);
    for (int n = 0; n < 400; n++) {
        Decal d{};
        d.x = pos(rng);
        d.z = pos(rng);
        d.angle = ang(rng);
        d.sin = std::sin(d.angle);
        d.cos = std::cos(d.angle);
        d.size = size(rng);
        // size runs from 1 to 30, so the aspect lies between about 0.53 and 1.5.
        d.aspect = 0.5f + size(rng) / 30;
        d.pixels = mark;
        d.width = d.height = 32;
        // The index entry names the decal by its array position n, so the decal is appended first.
        kobl_array_append(&t->decals, &d);
        decal_index_add(t.get(), n);
    }
    const int areas[][3] = {{0, 0, 64}, {64, 128, 64}, {100, 100, 4}, {200, 30, 8}};
    for (int fast = 0; fast < 2; fast++) {
        cpu_has_mmx = fast;
        for (auto &a : areas) {
            const int reps = 50;
            auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < reps; r++)
                groundtex_compose_soft(t.get(), a[0], a[1], a[2]);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            printf("%s  leaves %2d at (%3d, %3d): %.3f ms per texture\n", fast ? "fast " : "plain", a[2], a[0], a[1],
                   ms / reps);
        }
    }
    for (int tile = 0; tile < 4; tile++)
        free(t->tile_pixels[tile]);
    // The 400 decals share this one block, so it is freed once.
    free(mark);
    terrain_free(t.get());
    return 0;
}
