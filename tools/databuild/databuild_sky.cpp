// Sky faces, the environment map, flare images and the clod sprite.
#include "tools/databuild/databuild_sky.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "terrain/lighting.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_images.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

// Every image is computed from formulas, with no input pictures. db_step_sky turns each texel into
// a direction, db_sky_colour turns that into a colour of 0..1, byte() rounds it and add_ppm stores
// the finished picture. The box faces and the environment map share that colour function and one
// sun vector, so they agree with each other. The flare shapes and the clod carry alpha, so they go
// through add_png instead. The sun vector has to be fetched before the first texel is coloured.
const double PI = 3.14159265358979323846;
const int FACE = 256, ENV = 256;

// The casts to unsigned let negative cell coordinates wrap in a defined way. The shifts fold high
// bits down, which matters because lattice() keeps only the low 16.
uint32_t hash2(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

double lattice(int32_t x, int32_t y, uint32_t seed) { return (hash2(x, y, seed) & 0xffff) / 65535.0; }

// floor, not a plain cast, picks the cell, so negative input works too: x = -0.3 lies in cell -1
// at fraction 0.7. The cubic easing has zero slope at the lattice points, which hides the cell
// borders.
double value_noise(double x, double y, uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    int32_t ix = (int32_t)fx, iy = (int32_t)fy;
    double ux = x - fx, uy = y - fy;
    ux = ux * ux * (3 - 2 * ux);
    uy = uy * uy * (3 - 2 * uy);
    double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * ux) * (1 - uy) + (c + (d - c) * ux) * uy;
}

// Four octaves weigh 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375, and dividing by that brings the sum
// back to 0..1. The factor 2.03 keeps the octaves' lattices from lining up as an exact 2 would.
double clouds(double x, double y)
{
    double n = 0, amp = 0.5, f = 1;
    for (int o = 0; o < 4; o++) {
        n += amp * value_noise(x * f, y * f, 17 + (uint32_t)o);
        amp *= 0.5;
        f *= 2.03;
    }
    return n / 0.9375;
}

// The limits may come in falling order, which turns the ramp round: smooth(0.7, 0.58, 0.64) has t
// = 0.5, with 1 below 0.58 and 0 above 0.7. Equal limits would divide by zero.
double smooth(double a, double b, double x)
{
    double t = (x - a) / (b - a);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

uint8_t byte(double v)
{
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return (uint8_t)std::lround(v * 255);
}

int add_ppm(DbContext *ctx, const char *name, const std::vector<uint8_t> &rgb, int w, int h)
{
    std::vector<uint8_t> ppm;
    db_ppm_bytes(rgb.data(), w, h, &ppm);
    return db_archive_add_gzip(&ctx->global, name, ppm.data(), ppm.size());
}

// A failed encoding ends the && early, so nothing is added to the archive and the caller gets 0.
int add_png(DbContext *ctx, const char *name, const std::vector<uint8_t> &rgba, int w, int h)
{
    std::vector<uint8_t> png;
    ImgPngWrite image = {rgba.data(), w, h, 4, 8, 0, NULL};
    return db_png_bytes(&image, &png) && db_archive_add(&ctx->global, name, png.data(), png.size());
}

// A flare element: radial profile f(r) 0..1 of the alpha over a white image, r = 0 at the
// centre and 1 at the edge of the inscribed circle.
template <class F> std::vector<uint8_t> radial(int side, F f)
{
    std::vector<uint8_t> px((size_t)side * side * 4);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // Sampling at texel centres keeps r off exact zero for even sides: with 64 texels the
            // nearest centres are at -1/64 and 1/64.
            double dx = (x + 0.5) / side * 2 - 1, dy = (y + 0.5) / side * 2 - 1;
            double a = f(std::sqrt(dx * dx + dy * dy), std::atan2(dy, dx));
            a = x == 0 || y == 0 || x == side - 1 || y == side - 1 ? 0 : a;  // clean edges under clamping
            uint8_t *p = &px[((size_t)y * side + x) * 4];
            // The colour stays white even where alpha is 0, so filtering between texels brings in
            // no dark fringe.
            p[0] = p[1] = p[2] = 255;
            p[3] = byte(a);
        }
    return px;
}

}  // namespace

void db_sky_sun(float out[3])
{
    const float *s = track_design_rabbithill.sun_vector;
    double l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int c = 0; c < 3; c++)
        out[c] = (float)(s[c] / l);
}

// Only dir is normalised here, so sun must already have unit length, and dir must not be zero. The
// layers go on in order: gradient, clouds, glow, then the disc, which replaces what is under it.
void db_sky_colour(const float dir[3], const float sun[3], float out[3])
{
    double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    double d[3] = {dir[0] / l, dir[1] / l, dir[2] / l};
    const double zenith[3] = {0.22, 0.42, 0.82}, horizon[3] = {0.74, 0.83, 0.94}, haze[3] = {0.58, 0.63, 0.6};
    double c[3];
    double e = d[1];
    for (int k = 0; k < 3; k++) {
        // The power makes the blue come in fast above the horizon: e = 0.1 already gives t of
        // about 0.28. Below it the haze is complete at e = -0.2.
        if (e >= 0) {
            double t = std::pow(e, 0.55);
            c[k] = horizon[k] + (zenith[k] - horizon[k]) * t;
        } else {
            double t = -e * 5 > 1 ? 1 : -e * 5;
            c[k] = horizon[k] + (haze[k] - horizon[k]) * t;
        }
    }
    double cosang = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    // clouds on a plane above, fading toward the horizon, thinning round the sun
    if (e > 0.03) {
        // Dividing by the height projects the direction onto a flat layer, so clouds shrink toward
        // the horizon. The test on e keeps the divisor away from zero.
        double u = d[0] / e * 1.7, v = d[2] / e * 1.7;
        double n = clouds(u + 11.3, v + 5.7);
        // The height fade starts at the same 0.03 as the test above, so clouds begin at zero cover
        // and leave no visible line.
        double cover = smooth(0.52, 0.72, n) * smooth(0.03, 0.25, e) * (1 - smooth(0.985, 0.998, cosang));
        double shade = 0.93 - 0.18 * smooth(0.6, 0.9, n);
        for (int k = 0; k < 3; k++)
            c[k] += (shade - c[k]) * cover;
    }
    // Negative cosines are cut to 0 first, since an even power would otherwise light a second glow
    // opposite the sun.
    double glow = std::pow(cosang > 0 ? cosang : 0, 300) * 0.7 + std::pow(cosang > 0 ? cosang : 0, 12) * 0.18;
    const double tint[3] = {1.0, 0.92, 0.75};
    for (int k = 0; k < 3; k++)
        c[k] += tint[k] * glow;
    if (cosang > std::cos(2.2 * PI / 180))  // the sun's disc: near white, as the lens flare looks for
        for (int k = 0; k < 3; k++)
            c[k] = k == 2 ? 0.96 : 1.0;
    // Glow is added on top of sky and cloud and can pass 1, hence the clamp.
    for (int k = 0; k < 3; k++)
        out[k] = (float)(c[k] < 0 ? 0 : c[k] > 1 ? 1 : c[k]);
}

void db_sky_face_direction(int face, int i, int j, int w, int h, float out[3])
{
    double u = (i + 0.5) / w, v = (j + 0.5) / h;
    double a = -1 + 2 * u, b = 1 - 2 * v;
    double d[3];
    // Each side's right edge is the next one's left edge, in the order north, east, south, west:
    // north at a = 1 and east at a = -1 both give (1, b, -1). Changing one sign opens a seam. The
    // results are not unit length.
    switch (face) {
    case 0: d[0] = a, d[1] = b, d[2] = -1; break;     // north
    case 1: d[0] = 1, d[1] = b, d[2] = a; break;      // east
    case 2: d[0] = -a, d[1] = b, d[2] = 1; break;     // south
    case 3: d[0] = -1, d[1] = b, d[2] = -a; break;    // west
    default: d[0] = a, d[1] = 1, d[2] = b; break;     // up
    }
    for (int k = 0; k < 3; k++)
        out[k] = (float)d[k];
}

int db_sky_env_direction(int i, int j, int w, int h, float out[3])
{
    // the map's (s, t) = 0.5 + theta / (2 pi) (x, z) / |(x, z)|, theta from straight up
    double dx = (i + 0.5) / w - 0.5, dz = (j + 0.5) / h - 0.5;
    double rho = std::sqrt(dx * dx + dz * dz);
    int inside = rho <= 0.5;
    // The radius is linear in the angle: rho 0.25 is the horizon and 0.5 is straight down. Texels
    // outside the circle are held at 0.5, so they still get a usable direction.
    double theta = (rho > 0.5 ? 0.5 : rho) * 2 * PI;
    double s = std::sin(theta);
    // At the exact centre, which odd sizes hit, dx / rho would be 0 / 0; the guard gives straight
    // up.
    out[0] = (float)(rho > 0 ? s * dx / rho : 0);
    out[1] = (float)std::cos(theta);
    out[2] = (float)(rho > 0 ? s * dz / rho : 0);
    return inside;
}

Flare db_sun_flare(const float dir[3])
{
    Flare f;
    memset(&f, 0, sizeof f);
    struct Element {
        float a, b, r, g, bl, size;
        const char *image;
    };
    // These names carry the "@" that db_step_sky leaves off when it stores the images, so a rename
    // has to be made in both places.
    static const Element elements[] = {
        {0, 1.0f, 1.0f, 0.95f, 0.82f, 0.32f, "@flare-sun.png"}, {0, 0.62f, 0.45f, 0.6f, 0.9f, 0.06f, "@flare-ring.png"},
        {0, 0.3f, 0.7f, 0.45f, 0.25f, 0.035f, "@flare-disc.png"}, {0, -0.2f, 0.3f, 0.65f, 0.35f, 0.07f, "@flare-hex.png"},
        {0, -0.5f, 0.25f, 0.3f, 0.7f, 0.11f, "@flare-disc.png"}, {0, -0.85f, 0.55f, 0.35f, 0.65f, 0.17f, "@flare-ring.png"},
        {0, -1.25f, 0.6f, 0.55f, 0.3f, 0.08f, "@flare-hex.png"},
    };
    for (const Element &e : elements) {
        // The count doubles as the next free index, which relies on the memset above having zeroed
        // it.
        int k = f.element_count++;
        f.element_place[k][0] = e.a;
        f.element_place[k][1] = e.b;
        f.element_color[k][0] = e.r;
        f.element_color[k][1] = e.g;
        f.element_color[k][2] = e.bl;
        f.element_size[k] = e.size;
        f.element_name[k] = e.image;
    }
    memcpy(f.pos, dir, sizeof f.pos);
    f.kind = 1;
    return f;
}

int db_step_sky(DbContext *ctx)
{
    float sun[3];
    db_sky_sun(sun);
    // The order must match the face numbers of db_sky_face_direction, as the index serves both.
    static const char *faces[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    std::vector<uint8_t> rgb((size_t)FACE * FACE * 3);
    for (int f = 0; f < 5; f++) {
        for (int j = 0; j < FACE; j++)
            for (int i = 0; i < FACE; i++) {
                float d[3], c[3];
                db_sky_face_direction(f, i, j, FACE, FACE, d);
                db_sky_colour(d, sun, c);
                for (int k = 0; k < 3; k++)
                    rgb[((size_t)j * FACE + i) * 3 + k] = byte(c[k]);
            }
        if (!add_ppm(ctx, faces[f], rgb, FACE, FACE))
            return 0;
    }
    rgb.assign((size_t)ENV * ENV * 3, 0);
    for (int j = 0; j < ENV; j++)
        for (int i = 0; i < ENV; i++) {
            float d[3], c[3];
            // The inside flag is ignored on purpose of coverage: corner texels are painted too,
            // with the colour of straight down.
            db_sky_env_direction(i, j, ENV, ENV, d);
            db_sky_colour(d, sun, c);
            for (int k = 0; k < 3; k++)
                rgb[((size_t)j * ENV + i) * 3 + k] = byte(c[k]);
        }
    if (!add_ppm(ctx, "sky-env.ppm", rgb, ENV, ENV))
        return 0;

    // flare elements: white images whose alpha is the shape
    auto glow = [](double r, double a) {
        // A whole number of rays, 12, makes the pattern meet itself where atan2 jumps from pi to
        // -pi.
        double rays = 0.5 + 0.5 * std::cos(a * 12);
        return std::exp(-r * r * 9) + 0.25 * std::exp(-r * 3) * rays * (r < 1 ? 1 - r : 0);
    };
    // Peaks at 0.9 on r = 0.8 and falls to about 0.33 at r = 0.72 and 0.88.
    auto ring = [](double r, double) { return std::exp(-std::pow((r - 0.8) / 0.08, 2)) * 0.9; };
    auto disc = [](double r, double) { return r < 0.85 ? 0.55 + 0.3 * r : (r < 1 ? 0.85 * (1 - r) / 0.15 : 0); };
    auto hex = [](double r, double a) {
        // Adding 2 pi keeps fmod's argument positive, then the angle folds into one 60 degree
        // sector. k is 1 at a corner and about 0.87 in the middle of a side.
        double k = std::cos(PI / 6) / std::cos(std::fmod(a + 2 * PI, PI / 3) - PI / 6);  // edge of a hexagon
        return r < 0.85 * k ? 0.45 : (r < k ? 0.45 * (k - r) / (0.15 * k) : 0);
    };
    if (!add_png(ctx, "flare-sun.png", radial(128, glow), 128, 128) ||
        !add_png(ctx, "flare-ring.png", radial(64, ring), 64, 64) ||
        !add_png(ctx, "flare-disc.png", radial(64, disc), 64, 64) || !add_png(ctx, "flare-hex.png", radial(64, hex), 64, 64))
        return 0;

    // the clod sprite: a lumpy clump of earth, light so the tiles' tints colour it
    const int S = 64;
    std::vector<uint8_t> clod((size_t)S * S * 4);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            double dx = (x + 0.5) / S * 2 - 1, dy = (y + 0.5) / S * 2 - 1;
            double a = std::atan2(dy, dx), r = std::sqrt(dx * dx + dy * dy);
            // The outline wavers between 0.5 and 0.9 at most, so the clump stays within the image;
            // whole multiples of the angle close it without a step.
            double edge = 0.7 + 0.12 * std::sin(a * 5 + 1) + 0.08 * std::sin(a * 9 + 2);
            double n = value_noise(x / 6.0, y / 6.0, 91);
            // The limits are given in falling order, so alpha is 1 inside the outline and 0 beyond
            // it. The last factor clears the border texels.
            double alpha = smooth(edge, edge - 0.12, r) * (x && y && x < S - 1 && y < S - 1);
            // Shading darkens toward the lower right and grows with r, leaving the middle to the
            // noise alone.
            double light = 0.72 + 0.2 * n - 0.25 * smooth(0, 1, (dx + dy + 1) / 2) * r;
            uint8_t *p = &clod[((size_t)y * S + x) * 4];
            p[0] = byte(light * 1.0);
            p[1] = byte(light * 0.9);
            p[2] = byte(light * 0.78);
            p[3] = byte(alpha);
        }
    return add_png(ctx, "roost.png", clod, S, S);
}
