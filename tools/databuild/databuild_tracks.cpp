// The ground of the sample tracks: heights shaped from the racing line over gently
// rolling ground, dirt and grass tiles with transitions, shadows, shading computed
// by the game's own code, decals, tile textures, "tileinfo" and "desc"; written as
// loose track folders with the game's own terrain writer.
#include "tools/databuild/databuild_tracks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/mem.h"
#include "assets/stream.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_gates.h"
#include "tools/databuild/databuild_scenery.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

const double PI = 3.14159265358979323846;

// ---- deterministic noise -------------------------------------------------------

// Value noise with period p on both axes (so a tile texture repeats seamlessly).
double periodic_noise(double x, double y, int cell, int period, uint32_t seed)
{
    // period must be a whole multiple of cell, or the lattice will not close where the texture
    // repeats. The callers use 14, 4 and 8 into 56, and 4 into 64.
    int n = period / cell;
    double fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    double ux = fx - ix, uy = fy - iy;
    ux = ux * ux * (3 - 2 * ux);
    uy = uy * uy * (3 - 2 * uy);
    // The double modulo wraps negative lattice indices too: with n = 14, index -1 becomes 13. The
    // border texels left of and above the showing part rely on this, since their coordinates start
    // at -4.
    auto v = [&](int a, int b) {
        return db_noise_unit(db_hash3((uint32_t)(((a % n) + n) % n), (uint32_t)(((b % n) + n) % n), seed));
    };
    double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * ux;
    double bot = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * ux;
    return top + (bot - top) * uy;
}

// ---- the ground ----------------------------------------------------------------

double ground_at(const TrackDesign *d, double x, double z)
{
    double g = d->ground_height;
    // The three weights add up to 1, so the rolling stays within roll_amplitude above or below
    // ground_height.
    if (d->roll_amplitude != 0)
        g += d->roll_amplitude * (0.55 * std::sin(x / 97 + 1.3) * std::sin(z / 83 + 0.4) +
                                  0.3 * std::sin((x + 2 * z) / 211) + 0.15 * std::cos((x - z) / 57));
    if (d->hill_height != 0) {
        // With half of hill_radius as the falloff length, the hill has shrunk to exp(-4), about 2
        // percent of its height, at hill_radius from its centre. It fades out smoothly and has no
        // hard foot.
        double dx = x - d->hill_x, dz = z - d->hill_z, r = d->hill_radius * 0.5;
        g += d->hill_height * std::exp(-(dx * dx + dz * dz) / (r * r));
    }
    return g;
}

// Smooth step from 0 to 1, flat at both ends and clamped outside, so callers may pass distances
// before or beyond the blend. For example ease(0.25) is 0.0625 * 2.5 = 0.156, and ease(0.5) is
// 0.5.
double ease(double u)
{
    return u <= 0 ? 0 : (u >= 1 ? 1 : u * u * (3 - 2 * u));
}

// One point of a path's centre line, about a foot from the next. s counts along the sample's own
// path, so it means nothing without path; base is the smoothed ground height that the profile is
// added to.
struct LineSample {
    float s, x, z, heading, base, width;
    int path;
};

// Square buckets over the terrain, row by row in z, holding indices into Shaper::samples. The
// indices stay valid only while samples keeps its order.
struct LineGrid {
    float cell;
    int n;
    std::vector<std::vector<int>> cells;
};

// Result of a search for the line. When found is 0 the other fields are plain zeros and must not
// be used as a position on the track.
struct Nearest {
    int found;
    int path;
    double s, lateral, width, base;
};

// Turns a design into ground heights. Set d, call build once while samples is still empty, then
// ask height for any point; nearest depends on the grid and reach that build fills in last.
struct Shaper {
    const TrackDesign *d;
    std::vector<LineSample> samples;
    LineGrid grid;
    double reach;  // farthest lateral distance the track shapes the ground

    void build(float extent)
    {
        // The lap: a base that follows the ground, smoothed along the line (round the
        // lap) so jumps keep their shape.
        double lap = trackline_length(d);
        // Rounding up keeps the samples slightly under or exactly a foot apart. The lap's samples
        // go in first, so index k in samples is also lap sample k; the smoothing and the join
        // lookup below depend on that.
        int count = (int)std::ceil(lap);
        std::vector<double> g((size_t)count);
        for (int k = 0; k < count; k++) {
            double s = lap * k / count;
            TrackLinePoint p = trackline_at(d, s);
            samples.push_back({(float)s, p.x, p.z, p.heading, 0, trackline_width(d, s), TRACK_PATH_LAP});
            g[(size_t)k] = ground_at(d, p.x, p.z);
        }
        // The average covers 81 samples, about 40 ft to each side. The indices wrap, so the base
        // has no step where the lap closes.
        int half = 40;
        for (int k = 0; k < count; k++) {
            double sum = 0;
            for (int q = -half; q <= half; q++)
                sum += g[(size_t)(((k + q) % count + count) % count)];
            samples[(size_t)k].base = (float)(sum / (2 * half + 1));
        }
        // The start straight: smoothed along itself, eased into the lap's base at the join.
        double len = trackline_path_length(d, TRACK_PATH_START);
        int starts = (int)std::ceil(len);
        std::vector<double> gs((size_t)starts);
        for (int k = 0; k < starts; k++) {
            double s = len * k / starts;
            TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, s);
            gs[(size_t)k] = ground_at(d, p.x, p.z);
        }
        // Nearest lap sample to the join. The modulo matters when join_s lies within half a sample
        // of the lap's end: rounding then gives count, which has to become sample 0.
        int join = (int)std::lround(d->join_s * count / lap) % count;
        double join_base = samples[(size_t)join].base;
        for (int k = 0; k < starts; k++) {
            double s = len * k / starts, sum = 0;
            int used = 0;
            // This path is open, so the window is cut off at its ends instead of wrapping, and the
            // sum is divided by the samples really used: 41 at k = 0 on a path longer than that.
            for (int q = -half; q <= half; q++)
                if (k + q >= 0 && k + q < starts) {
                    sum += gs[(size_t)(k + q)];
                    used++;
                }
            // Over the last 120 ft the base moves from the path's own average to the lap's base at
            // the join. On a 300 ft path u is 0 up to s = 180, 0.5 at s = 240 and nearly 1 at the
            // last sample, so the two surfaces meet without a ledge.
            double u = ease((s - (len - 120)) / 120);
            double base = (sum / used) * (1 - u) + join_base * u;
            TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, s);
            samples.push_back({(float)s, p.x, p.z, p.heading, (float)base,
                               trackline_path_width(d, TRACK_PATH_START, s), TRACK_PATH_START});
        }
        grid.cell = 8;
        // The extra cell takes points lying exactly on the far edge: with an extent of 512 ft, x =
        // 512 falls in cell 64, which needs n = 65.
        grid.n = (int)std::ceil(extent / grid.cell) + 1;
        grid.cells.assign((size_t)grid.n * (size_t)grid.n, {});
        for (size_t k = 0; k < samples.size(); k++) {
            int cx = (int)(samples[k].x / grid.cell), cz = (int)(samples[k].z / grid.cell);
            if (cx >= 0 && cz >= 0 && cx < grid.n && cz < grid.n)
                grid.cells[(size_t)cz * (size_t)grid.n + (size_t)cx].push_back((int)k);
        }
        // A start_width of 64 ft gives a reach of 62 ft. Points farther than this from the samples
        // keep the plain ground height, so the shoulder has to fade out within it.
        reach = d->start_width / 2 + 30;
    }

    // The nearest line sample within reach, of one path (-1: of either).
    Nearest nearest(double x, double z, int only_path = -1) const
    {
        Nearest r = {0, 0, 0, 0, 0, 0};
        int cx = (int)std::floor(x / grid.cell), cz = (int)std::floor(z / grid.cell);
        // Enough cells on each side to cover the whole reach: 62 ft with 8 ft cells gives 8. The
        // grid only narrows the candidates; the squared distance below decides.
        int span = (int)std::ceil(reach / grid.cell);
        // Starting from the squared reach makes the limit part of the comparison: a sample at or
        // beyond reach is not taken, and best_k stays -1 when none is closer.
        double best = reach * reach;
        int best_k = -1;
        for (int b = cz - span; b <= cz + span; b++) {
            if (b < 0 || b >= grid.n)
                continue;
            for (int a = cx - span; a <= cx + span; a++) {
                if (a < 0 || a >= grid.n)
                    continue;
                for (int k : grid.cells[(size_t)b * (size_t)grid.n + (size_t)a]) {
                    if (only_path >= 0 && samples[(size_t)k].path != only_path)
                        continue;
                    double dx = x - samples[(size_t)k].x, dz = z - samples[(size_t)k].z;
                    double dd = dx * dx + dz * dz;
                    if (dd < best) {
                        best = dd;
                        best_k = k;
                    }
                }
            }
        }
        if (best_k < 0)
            return r;
        const LineSample &p = samples[(size_t)best_k];
        // The offset from the sample is split into a part along the heading, which refines s
        // between samples, and a part across it. With heading 0, a point 3 ft toward +x and 0.4 ft
        // toward +z gets s + 0.4 and lateral -3, to the rider's left.
        double fx = std::sin(p.heading), fz = std::cos(p.heading);
        double dx = x - p.x, dz = z - p.z;
        r.found = 1;
        r.path = p.path;
        r.s = p.s + (dx * fx + dz * fz);
        r.lateral = -dx * fz + dz * fx;  // toward the rider's right (-cos a, sin a)
        r.width = p.width;
        r.base = p.base;
        return r;
    }

    // Height of the ground at (x, z) and whether the point is on the dirt.
    double height(double x, double z, int *dirt) const
    {
        double g = ground_at(d, x, z);
        // The lap's surface wins where the start straight's turn overlaps it, so the
        // main straight stays one smooth surface.
        Nearest n = nearest(x, z, TRACK_PATH_LAP);
        // Off the lap's surface the search runs again over both paths. It may return the lap once
        // more, and the point then lies on the lap's shoulder.
        if (!n.found || std::fabs(n.lateral) > n.width / 2)
            n = nearest(x, z);
        *dirt = 0;
        if (!n.found)
            return g;
        double half = n.width / 2, off = std::fabs(n.lateral);
        // Beyond the edge the profile is taken at the edge itself, so the shoulder starts at
        // exactly the height where the surface ends. The dirt flag reaches 1 ft farther than the
        // surface, so vertices just past the edge still count as dirt.
        double lat = n.lateral < -half ? -half : (n.lateral > half ? half : n.lateral);
        double surface = n.base + trackline_path_profile(d, n.path, n.s, (float)lat);
        *dirt = off <= half + 1;
        if (off <= half)
            return surface;
        // The shoulder widens with the height difference, to keep tall jumps and berms from ending
        // in walls. A surface 4 ft above the ground gets 5 + 6 = 11 ft of slope and is down to 2
        // ft above it halfway, at 5.5 ft.
        double shoulder = 5 + 1.5 * std::fabs(surface - g);
        return surface + (g - surface) * ease((off - half) / shoulder);
    }
};

// ---- tile textures -------------------------------------------------------------

const int TILE_SIDE = 64, TILE_BORDER = 4, TILE_PERIOD = 56;

// Base colour, strength of the noise and its seed. A ground takes three noise layers from seed,
// seed + 1 and seed + 2, so the seeds of two palettes must differ by at least 3 to keep their
// patterns apart.
struct Palette {
    int r, g, b, spread;
    uint32_t seed;
};
const Palette DIRT = {132, 96, 62, 34, 11}, DIRT_ALT = {122, 90, 60, 40, 23};
const Palette GRASS = {72, 122, 46, 30, 37}, GRASS_ALT = {80, 128, 50, 36, 41};

// Colour of a ground at texel (x, y), periodic over the part of the tile that shows.
void ground_colour(const Palette &p, int x, int y, uint8_t out[3])
{
    double px = x - TILE_BORDER, py = y - TILE_BORDER;
    double n = 0.55 * periodic_noise(px, py, 14, TILE_PERIOD, p.seed) +
               0.3 * periodic_noise(px, py, 4, TILE_PERIOD, p.seed + 1) +
               0.15 * db_noise_unit(db_hash3((uint32_t)((x - TILE_BORDER + TILE_PERIOD) % TILE_PERIOD),
                                  (uint32_t)((y - TILE_BORDER + TILE_PERIOD) % TILE_PERIOD), p.seed + 2));
    double k = (n - 0.5) * 2 * p.spread;
    // One noise value shifts the three channels together, so the brightness varies more than the
    // hue. Green swings more than red on the palettes where it is the stronger channel, the
    // grasses, and less on the dirts.
    int c[3] = {(int)(p.r + k), (int)(p.g + k * (p.g > p.r ? 1.2 : 0.8)), (int)(p.b + k * 0.6)};
    for (int q = 0; q < 3; q++)
        out[q] = (uint8_t)(c[q] < 0 ? 0 : (c[q] > 255 ? 255 : c[q]));
}

// A transition tile: corner mask bit 8 (min x, min z), 4 (max x, min z), 2 (min x,
// max z), 1 (max x, max z); a set bit is grass. Rows run with z, columns with x.
std::vector<uint8_t> tile_pixels(int mask, const Palette &dirt, const Palette &grass)
{
    std::vector<uint8_t> px((size_t)TILE_SIDE * TILE_SIDE * 3);
    double c00 = (mask >> 3) & 1, c10 = (mask >> 2) & 1, c01 = (mask >> 1) & 1, c11 = mask & 1;
    for (int y = 0; y < TILE_SIDE; y++)
        for (int x = 0; x < TILE_SIDE; x++) {
            // Texel centres are mapped to 0..1 over the showing part and clamped, so the border
            // carries on the blend of the nearest edge. Along a side, v depends only on that
            // side's two corners, which the neighbouring tile shares.
            double u = (x - TILE_BORDER + 0.5) / TILE_PERIOD, w = (y - TILE_BORDER + 0.5) / TILE_PERIOD;
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            w = w < 0 ? 0 : (w > 1 ? 1 : w);
            double v = (c00 * (1 - u) + c10 * u) * (1 - w) + (c01 * (1 - u) + c11 * u) * w;
            // A ragged edge that matches along shared tile sides (the noise repeats).
            double edge = periodic_noise(x - TILE_BORDER, y - TILE_BORDER, 8, TILE_PERIOD, 99) - 0.5;
            int is_grass = mask == 15 || (mask != 0 && v + 0.35 * edge > 0.5);
            ground_colour(is_grass ? grass : dirt, x, y, &px[((size_t)y * TILE_SIDE + (size_t)x) * 3]);
        }
    return px;
}

int write_png(const std::string &path, const std::vector<uint8_t> &px, int w, int h, int channels)
{
    ImgPngWrite img = {px.data(), w, h, channels, 8, 0, NULL};
    if (!img_write_png(path.c_str(), &img)) {
        fprintf(stderr, "databuild: can't write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

// Also writes binary data, such as the shadow picture: the length comes from the string and not
// from a terminator, and the file is opened in binary mode so that no byte is translated.
int write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "databuild: can't write %s\n", path.c_str());
        return 0;
    }
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is checked as well, because buffered data may only reach the disk there, and a full
    // disk would otherwise go unnoticed.
    ok = (fclose(f) == 0) && ok;
    if (!ok)
        fprintf(stderr, "databuild: can't write %s\n", path.c_str());
    return ok;
}

// Writes the mask as four digits, highest bit first, into the caller's buffer and returns that
// buffer: mask 10 gives "1010".
const char *mask_name(int mask, char buf[8])
{
    for (int q = 0; q < 4; q++)
        buf[q] = (char)('0' + ((mask >> (3 - q)) & 1));
    buf[4] = 0;
    return buf;
}

// The tile list: dirt, grass, their alternative pictures, then every dirt-grass
// transition by its corner mask.
enum { TILE_DIRT = 0, TILE_GRASS = 1, TILE_DIRT_ALT = 2, TILE_GRASS_ALT = 3, TILE_FIRST_TRANSITION = 4 };

// Writes the 18 tile pictures and builds the text that lists them. The order of the pushes is the
// tile index stored in the tilemap, so it must agree with the enum above, with tile_picture and
// with the mask arithmetic in build_track. tileinfo is set only when the pictures were all
// written.
int write_tiles(const TrackDesign *d, const std::string &dir, std::string *tileinfo)
{
    struct Surface {
        const char *friction, *roll, *roost;
    };
    const Surface dirt = {"friction 1.05 10\nfriction 0.95 40\nfriction 0.85 120\n", "roll_resist 6 18 30\n",
                          "roost count=2 dig=1 size=0.3 r=118 g=86 b=58 fade_a=-192\n"
                          "roost splash=1 count=1 dig=0.5 size=0.25 slip_threshold=8 r=124 g=92 b=62\n"};
    const Surface grass = {"friction 0.85 10\nfriction 0.75 40\nfriction 0.65 120\n", "roll_resist 8 24 30\n",
                           "roost count=0.5 dig=0.2 size=0.2 r=84 g=112 b=52\n"};
    struct Tile {
        std::string file;
        std::vector<uint8_t> px;
        const Surface *surface;
    };
    std::vector<Tile> tiles;
    tiles.push_back({"dirt.png", tile_pixels(0, DIRT, GRASS), &dirt});
    tiles.push_back({"grass.png", tile_pixels(15, DIRT, GRASS), &grass});
    tiles.push_back({"dirt-alt1.png", tile_pixels(0, DIRT_ALT, GRASS), &dirt});
    tiles.push_back({"grass-alt1.png", tile_pixels(15, DIRT, GRASS_ALT), &grass});
    for (int mask = 1; mask < 15; mask++) {
        char buf[8];
        // A transition tile rides like the ground holding most of its corners; an even split of
        // two and two counts as dirt.
        int grass_corners = ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
        tiles.push_back({std::string("dirt-grass-") + mask_name(mask, buf) + ".png", tile_pixels(mask, DIRT, GRASS),
                         grass_corners > 2 ? &grass : &dirt});
    }
    std::string info;
    for (const Tile &t : tiles) {
        if (!write_png(dir + "/" + t.file, t.px, TILE_SIDE, TILE_SIDE, 3))
            return 0;
        info += "texture @" + std::string(d->folder) + "/" + t.file + "\n";
        info += t.surface->friction;
        info += t.surface->roll;
        info += t.surface->roost;
        info += "addtile\n";
    }
    *tileinfo = info;
    return 1;
}

// The picture of tile index k of the tile list below.
std::vector<uint8_t> tile_picture(int k)
{
    if (k == 0)
        return tile_pixels(0, DIRT, GRASS);
    if (k == 1)
        return tile_pixels(15, DIRT, GRASS);
    if (k == 2)
        return tile_pixels(0, DIRT_ALT, GRASS);
    if (k == 3)
        return tile_pixels(15, DIRT, GRASS_ALT);
    // Transitions start at index 4 with mask 1, so the mask is k - 3: tile 4 is mask 1 and tile 17
    // is mask 14.
    return tile_pixels(k - 3, DIRT, GRASS);
}

// "map.png": the ground seen from above, each pixel the tile picture under it lit by the
// terrain's own shading (rows run with z, as the HUD lays the map), the dirt opaque, the
// grass a little see-through, the finish line and the gate row marked.
int write_map(const TrackDesign *d, const TerrainField *t, const std::string &path)
{
    const int M = 256;
    std::vector<std::vector<uint8_t>> pics;
    for (int k = 0; k < 18; k++)
        pics.push_back(tile_picture(k));
    std::vector<uint8_t> px((size_t)M * M * 4);
    for (int j = 0; j < M; j++)
        for (int i = 0; i < M; i++) {
            float x = (i + 0.5f) / M * t->extent, z = (j + 0.5f) / M * t->extent;
            int tile = t->tilemap[terrain_tile_at(t, x, z)];
            const std::vector<uint8_t> &pic = pics[(size_t)(tile < 18 ? tile : 0)];
            // The position within the leaf picks a texel of the 56 that show, skipping the border:
            // halfway gives 4 + 28 = 32, and the far side ends at 59.
            double u = std::fmod(x / t->leaf_size, 1.0), w = std::fmod(z / t->leaf_size, 1.0);
            int tx = TILE_BORDER + (int)(u * TILE_PERIOD), ty = TILE_BORDER + (int)(w * TILE_PERIOD);
            const uint8_t *c = &pic[((size_t)ty * TILE_SIDE + (size_t)tx) * 3];
            int vi = (int)(x / t->spacing + 0.5f), vj = (int)(z / t->spacing + 0.5f);
            vi = vi < t->side - 1 ? vi : t->side - 1;
            vj = vj < t->side - 1 ? vj : t->side - 1;
            const uint8_t *sh = &t->shading[3 * ((size_t)vj * t->side + vi)];
            uint8_t *o = &px[((size_t)j * M + i) * 4];
            for (int q = 0; q < 3; q++) {
                // Shading is doubled, so a byte near 128 leaves the colour as it is and larger
                // ones brighten it: colour 100 stays 100 at 128 and becomes 200 at 255. Brighter
                // results are cut at 255.
                int v = c[q] * sh[q] * 2 / 255;
                o[q] = (uint8_t)(v > 255 ? 255 : v);
            }
            // Transition tiles get the grass's alpha over their whole area, even where their
            // picture shows dirt.
            o[3] = tile == TILE_DIRT || tile == TILE_DIRT_ALT ? 255 : 190;
        }
    // Paints an opaque disc of radius r pixels around a ground position. Pixels outside the map
    // are skipped, so marks near the edge are safe to ask for.
    auto mark = [&](float x, float z, int r, uint8_t cr, uint8_t cg, uint8_t cb) {
        int ci = (int)(x / t->extent * M), cj = (int)(z / t->extent * M);
        for (int b = -r; b <= r; b++)
            for (int a = -r; a <= r; a++)
                if (ci + a >= 0 && cj + b >= 0 && ci + a < M && cj + b < M && a * a + b * b <= r * r) {
                    uint8_t *o = &px[((size_t)(cj + b) * M + (ci + a)) * 4];
                    o[0] = cr, o[1] = cg, o[2] = cb, o[3] = 255;
                }
    };
    TrackLinePoint fin = trackline_at(d, d->finish_s);
    for (float l = -d->width / 2; l <= d->width / 2; l += 1)
        mark(fin.x - std::cos(fin.heading) * l, fin.z + std::sin(fin.heading) * l, 1, 255, 255, 255);
    TrackLinePoint gate = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
    mark(gate.x, gate.z, 2, 220, 30, 30);
    return write_png(path, px, M, M, 4);
}

int write_decal_textures(const std::string &dir)
{
    const int S = 64;
    std::vector<uint8_t> stripe((size_t)S * S * 4), rut((size_t)S * S * 4);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            uint8_t *p = &stripe[((size_t)y * S + (size_t)x) * 4];
            int edge = x == 0 || y == 0 || x == S - 1 || y == S - 1;
            double n = periodic_noise(x, y, 4, S, 5);
            p[0] = p[1] = p[2] = (uint8_t)(225 + 25 * n);
            p[3] = edge ? 0 : (uint8_t)(170 + 60 * n);
            uint8_t *q = &rut[((size_t)y * S + (size_t)x) * 4];
            double u = (x + 0.5) / S * 2 - 1, v = (y + 0.5) / S * 2 - 1;
            // The blob is darkest in the middle and fades faster across u than along v, which
            // makes the mark long. The cosine peaks at u = 0, 0.4 and 0.8 on both sides, giving
            // five parallel grooves; between them the alpha drops to half the blob's, not to zero.
            double blob = 1 - ease(std::sqrt(u * u * 0.8 + v * v * 0.2));
            double tracks = 0.5 + 0.5 * std::cos(u * PI * 5);
            q[0] = (uint8_t)(70 + 20 * n);
            q[1] = (uint8_t)(52 + 14 * n);
            q[2] = (uint8_t)(36 + 10 * n);
            q[3] = edge ? 0 : (uint8_t)(150 * blob * (0.5 + 0.5 * tracks));
        }
    return write_png(dir + "/startline.png", stripe, S, S, 4) && write_png(dir + "/rut.png", rut, S, S, 4);
}

// The decal keeps the name pointer itself, so the string must outlive the decals; build_track
// holds both names in locals until the array is freed. sin and cos are stored beside angle and
// must be changed with it.
void add_decal(TerrainField *t, float x, float z, float angle, float size, float aspect, const char *name)
{
    Decal dc;
    memset(&dc, 0, sizeof dc);
    dc.x = x;
    dc.z = z;
    dc.angle = angle;
    dc.size = size;
    dc.aspect = aspect;
    dc.sin = std::sin(angle);
    dc.cos = std::cos(angle);
    dc.name = name;
    kobl_array_append(&t->decals, &dc);
}

// Shadows of the ground itself: a vertex is in shadow when the ground toward the
// sun rises above the ray to it.
void cast_shadows(TerrainField *t, const float sun[3])
{
    double horiz = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    // With the sun straight overhead, or at or below the horizon, there is no usable ray
    // direction, and the shadows are left as they were.
    if (horiz < 1e-6 || sun[1] <= 0)
        return;
    double dx = sun[0] / horiz, dz = sun[2] / horiz, rise = sun[1] / horiz;
    for (int j = 0; j < t->side; j++)
        for (int i = 0; i < t->side; i++) {
            double x = i * t->spacing, z = j * t->spacing, h = t->heights[j * t->side + i];
            uint8_t shade = 0;
            // The ray climbs rise feet per foot walked and the walk ends once it is above the
            // highest ground, so max_height must be set before this runs. The 0.05 ft margin keeps
            // a slope from shadowing itself through rounding.
            for (double r = t->spacing; h + rise * r <= t->max_height; r += t->spacing) {
                if (terrain_height_at(t, (float)(x + dx * r), (float)(z + dz * r)) > h + rise * r + 0.05) {
                    shade = 190;
                    break;
                }
            }
            t->shadows[j * t->side + i] = shade;
        }
}

int write_shadows(const TerrainField *t, const std::string &path)
{
    std::string head = "P5\n" + std::to_string(t->side) + " " + std::to_string(t->side) + "\n255\n";
    std::string body(head);
    size_t verts = (size_t)t->side * (size_t)t->side;
    body.reserve(head.size() + verts);
    // A binary greymap stores light and not shadow, so the values are inverted: a vertex with
    // shadow 190 is written as 65, an open one as 255.
    for (size_t k = 0; k < verts; k++)
        body.push_back((char)(255 - t->shadows[k]));
    return write_text(path, body);
}

// Shapes the heights, picks tiles, places decals, shades and saves, then writes the pictures and
// texts. Once terrain_create has succeeded, each way out has to call terrain_free, since the
// unique_ptr releases only the struct.
int build_track(const TrackDesign *d, const std::string &data_dir)
{
    std::string dir = data_dir + "/" + d->folder;
    fs_make_folders((dir + "/").c_str());
    std::unique_ptr<TerrainField> field(new TerrainField());
    TerrainField *t = field.get();
    if (!terrain_create(t, d->depth, d->spacing)) {
        fprintf(stderr, "databuild: bad terrain size for %s\n", d->folder);
        return 0;
    }
    Shaper shaper;
    shaper.d = d;
    shaper.build(t->extent);

    int side = t->side;
    std::vector<uint8_t> dirt((size_t)side * (size_t)side);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            int on_dirt = 0;
            double h = shaper.height(i * (double)d->spacing, j * (double)d->spacing, &on_dirt);
            t->heights[j * side + i] = (float)h;
            dirt[(size_t)j * side + i] = (uint8_t)on_dirt;
        }
    float lo = t->heights[0], hi = t->heights[0];
    for (int k = 0; k < side * side; k++) {
        lo = t->heights[k] < lo ? t->heights[k] : lo;
        hi = t->heights[k] > hi ? t->heights[k] : hi;
    }
    t->min_height = lo;
    t->max_height = hi;

    // Tiles by the grounds at the leaf corners; plain leaves take an alternative
    // picture now and then.
    int leaves = 1 << d->depth;
    for (int z = 0; z < leaves; z++)
        for (int x = 0; x < leaves; x++) {
            auto grass = [&](int i, int j) { return dirt[(size_t)j * side + i] ? 0 : 1; };
            // A leaf spans two vertex steps, so its corners are vertices 2x and 2x + 2; the middle
            // ones do not affect the tile. Neighbouring leaves read the same corner vertices,
            // which is what makes their transition edges meet.
            int mask = grass(2 * x, 2 * z) << 3 | grass(2 * x + 2, 2 * z) << 2 | grass(2 * x, 2 * z + 2) << 1 |
                       grass(2 * x + 2, 2 * z + 2);
            int tile;
            // About one plain leaf in five. The choice is hashed from the leaf's position, so a
            // rebuild gives the same tilemap.
            int alt = db_hash3((uint32_t)x, (uint32_t)z, 77) % 5 == 0;
            if (mask == 0)
                tile = alt ? TILE_DIRT_ALT : TILE_DIRT;
            else if (mask == 15)
                tile = alt ? TILE_GRASS_ALT : TILE_GRASS;
            else
                tile = TILE_FIRST_TRANSITION + mask - 1;
            t->tilemap[z * leaves + x] = (uint8_t)tile;
        }

    // Decals: the start line across the track and dark ruts in every berm.
    t->decals.items = mem_alloc(16 * sizeof(Decal));
    t->decals.capacity = 16;
    t->decals.count = 0;
    t->decals.elem_size = (int)sizeof(Decal);
    std::string stripe = "@" + std::string(d->folder) + "/startline.png";
    std::string rut = "@" + std::string(d->folder) + "/rut.png";
    // The finish line across the lap; ruts along each bermed turn's arc, one on the
    // berm's face and one on the inside line, in short pieces that follow the curve.
    {
        TrackLinePoint p = trackline_at(d, d->finish_s);
        float w = trackline_width(d, d->finish_s);
        add_decal(t, p.x, p.z, p.heading, 1.5f, w / 1.5f, stripe.c_str());
    }
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->kind != TRACK_FEATURE_BERM)
            continue;
        // Leaves 8 ft free at both ends of the berm. A berm from 100 to 180 has 64 ft to fill: 8
        // pieces of 8 ft centred at 112, 120 and so on, each drawn 10.4 ft long so that they
        // overlap. A berm of 16 ft or less gets no pieces.
        double len = f->s1 - f->s0 - 16;
        int pieces = (int)std::ceil(len / 9);
        for (int q = 0; q < pieces; q++) {
            double s = f->s0 + 8 + (q + 0.5) * len / pieces;
            TrackLinePoint p = trackline_path_at(d, f->path, s);
            double out = p.curvature < 0 ? -1 : 1;  // the outside of the turn, toward the rider's right when +
            double w = trackline_path_width(d, f->path, s);
            for (double off : {out * w * 0.28, -out * w * 0.18}) {
                // Turns each rut by up to about 0.02 radians so the row looks less regular. The
                // sign of off goes into the hash so that the outer and inner ruts of a piece are
                // turned separately.
                float jitter = (float)((db_hash3((uint32_t)k, (uint32_t)q, (uint32_t)(off > 0)) % 100) / 100.0 - 0.5);
                add_decal(t, (float)(p.x - std::cos(p.heading) * off), (float)(p.z + std::sin(p.heading) * off),
                          p.heading + 0.04f * jitter, (float)(len / pieces * 1.3), 0.3f, rut.c_str());
            }
        }
    }

    // Shadows and shading with the track's light, by the game's own shading code, from
    // the heights the game will load: the 16-bit samples and the header's text round
    // them. Shade, write, read the heights back; again until they come back unchanged.
    size_t verts = (size_t)side * (size_t)side;
    std::vector<float> shaded;
    int ok = 0;
    for (int round = 0; round < 4 && !ok; round++) {
        cast_shadows(t, d->sun_vector);
        // The light is global state of the shading code: it is set to this track's values just
        // before the reshade and put back to the defaults right after it.
        for (int c = 0; c < 3; c++) {
            sun_vector[c] = d->sun_vector[c];
            sun_color[c] = d->sun_color[c];
            ambient[c] = d->ambient[c];
        }
        terrain_reshade_rect(t, 0, 0, side - 1, side - 1);
        light_reset_defaults();
        if (!terrain_save_to(t, dir.c_str()))
            break;
        // The load overwrites the heights in t, so the shaded ones are kept aside for an exact
        // byte comparison. If they differ, the next round shades the loaded heights; four rounds
        // without a match count as a failure.
        shaded.assign(t->heights, t->heights + verts);
        if (!terrain_load_heights(t, dir.c_str()))
            break;
        ok = memcmp(shaded.data(), t->heights, verts * sizeof(float)) == 0;
    }
    free(t->decals.items);
    t->decals.items = NULL;
    if (!ok) {
        fprintf(stderr, "databuild: can't write the terrain of %s\n", d->folder);
        terrain_free(t);
        return 0;
    }
    std::string tileinfo;
    // The order matters: write_tiles fills tileinfo before it is written, and write_map reads the
    // tilemap and shading, so it must run before terrain_free. The first failure skips the rest.
    ok = write_shadows(t, dir + "/shadows.pgm") && write_tiles(d, dir, &tileinfo) &&
         write_text(dir + "/tileinfo", tileinfo) && write_decal_textures(dir) && write_map(d, t, dir + "/map.png") &&
         write_text(dir + "/desc", std::string(d->display_name) + "\n" + d->description + "\n");
    terrain_free(t);
    return ok;
}

}  // namespace

// For each track the ground goes first, because the object and scenery steps are handed only the
// design and the folder it was saved in. It stops at the first failure, leaving what has been
// written so far in place.
int databuild_tracks(const char *data_dir)
{
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval}) {
        std::string dir = std::string(data_dir) + "/" + d->folder;
        if (!build_track(d, data_dir) || !databuild_track_objects(d, dir.c_str()) ||
            !db_scenery_write(d, dir.c_str()))
            return 0;
    }
    return 1;
}

int db_step_tracks(DbContext *ctx)
{
    // Drops one trailing slash, because the track paths are joined with their own. An out_dir of
    // "/" becomes empty and still gives paths from the root.
    std::string dir = ctx->out_dir;
    if (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return databuild_tracks(dir.c_str());
}
