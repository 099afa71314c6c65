// Bike, wheel, body and helmet skins.
#include "tools/databuild/databuild_skins.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_atlas.h"
#include "tools/databuild/databuild_bike.h"

namespace {

// Paints the textures by formula into float RGBA canvases and stores them as PNG in the global
// archive. The build step walks the name list, and db_paint_skin turns each name into a canvas
// size, a painter and a variant number. The painters fill atlas rectangles through paint, which
// calls a colour function for each pixel, with noise hashed from pixel position and a seed, so the
// same name gives the same picture on every run. The name list and the dispatcher must agree,
// since a name without a painter stops the step.
struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb rgb(const float c[3]) { return {c[0], c[1], c[2]}; }

const Rgb BLACK = {0.06f, 0.06f, 0.07f}, WHITE = {0.94f, 0.94f, 0.95f};

uint32_t hash2(uint32_t x, uint32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps, which the mixing relies on. The shifts bring high bits down,
    // because grain uses only the lowest ten.
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

// The ten bits, 0 to 1023, become -0.5 to 0.5, so a caller's factor is the full width of the
// noise: 0.04 shifts a colour by at most 0.02 either way.
float grain(int x, int y, uint32_t seed) { return (float)((hash2((uint32_t)x, (uint32_t)y, seed) & 1023) / 1023.0 - 0.5); }

// Pixel rectangle of a uv rectangle.
struct Px {
    int x0, y0, x1, y1;
};
Px px_of(const DbCanvas &c, DbUvRect r)
{
    // v runs up while rows run down, so v1 gives the top row: v 0.75 to 1 on a canvas 256 high is
    // rows 0 to 64. Each edge is rounded by itself, so rectangles sharing an edge meet without gap
    // or overlap.
    return {(int)std::lround(r.u0 * c.width), (int)std::lround((1 - r.v1) * c.height), (int)std::lround(r.u1 * c.width),
            (int)std::lround((1 - r.v0) * c.height)};
}

void set(DbCanvas *c, int x, int y, Rgb v)
{
    // Pixels off the canvas are dropped, so a rectangle may reach over its border.
    if (x < 0 || y < 0 || x >= c->width || y >= c->height)
        return;
    float *p = &c->px[((size_t)y * c->width + x) * 4];
    // Clamping here lets the painters add noise and gloss without checking the range themselves.
    p[0] = v.r < 0 ? 0 : v.r > 1 ? 1 : v.r;
    p[1] = v.g < 0 ? 0 : v.g > 1 ? 1 : v.g;
    p[2] = v.b < 0 ? 0 : v.b > 1 ? 1 : v.b;
    p[3] = 1;
}

// Fills a rectangle by a function of its local coordinates (0..1 across, 0..1 down).
template <class F> void paint(DbCanvas *c, DbUvRect r, F f)
{
    Px p = px_of(*c, r);
    // The ends x1 and y1 are excluded, and an empty rectangle never reaches the divisions.
    // Sampling is at pixel centres: four pixels across give 0.125, 0.375, 0.625 and 0.875. The
    // local v is 0 at the top, opposite to the v of the uv rectangle.
    for (int y = p.y0; y < p.y1; y++)
        for (int x = p.x0; x < p.x1; x++)
            set(c, x, y, f((x - p.x0 + 0.5f) / (p.x1 - p.x0), (y - p.y0 + 0.5f) / (p.y1 - p.y0), x, y));
}

void flat(DbCanvas *c, DbUvRect r, Rgb v, float noise, uint32_t seed)
{
    paint(c, r, [&](float, float, int x, int y) {
        // One value for all three channels changes the brightness and leaves the hue nearly alone.
        float n = grain(x, y, seed) * noise;
        return Rgb{v.r + n, v.g + n, v.b + n};
    });
}

void text(DbCanvas *c, DbUvRect r, const char *label, Rgb colour, float size)
{
    Px p = px_of(*c, r);
    // Without the font the label is left out and the skin is still made.
    DbFont *font = db_font_open("DejaVuSans-Bold.ttf", (int32_t)size, 1.0f);
    if (!font)
        return;
    float rgba[4] = {colour.r, colour.g, colour.b, 1};
    int w = db_text_advance(font, label);
    // Half the ascender below the middle centres capitals roughly, and 2 lifts them slightly: rows
    // 0 to 64 with an ascender of 34 put the baseline at 32 + 17 - 2 = 47.
    int base = (p.y0 + p.y1) / 2 + db_font_ascender(font) / 2 - 2;
    db_font_draw(font, c, (p.x0 + p.x1) / 2 - w / 2, base, label, rgba);
    db_font_close(font);
}

// ---- bikes -----------------------------------------------------------------------

struct BikeScheme {
    // bike_scheme fills these by position, so a change of order must be made in its initialisers
    // too.
    Rgb plastic, graphic, frame, seat, accent, fender;
};

BikeScheme bike_scheme(const DbBikeStyle *st, int variant, int special)
{
    Rgb main = rgb(st->colour), second = rgb(st->second), frame = rgb(st->frame);
    // The later tests overwrite the earlier ones: variant 1 or 2 replaces the special colours,
    // which therefore show only with variant 0.
    BikeScheme s = {main, second, frame, BLACK, second, main};
    if (special)  // the special edition: black plastics, the maker's colour as graphics
        s = {{0.1f, 0.1f, 0.11f}, main, {0.15f, 0.15f, 0.16f}, {0.1f, 0.35f, 0.12f}, {0.85f, 0.7f, 0.2f}, BLACK};
    if (variant == 1)  // white plastics, the maker's colour as graphics
        s = {WHITE, main, frame, main, second, WHITE};
    if (variant == 2)  // dark plastics with a bright accent
        s = {{0.12f, 0.12f, 0.14f}, {0.95f, 0.1f, 0.55f}, {0.2f, 0.2f, 0.22f}, {0.95f, 0.1f, 0.55f}, main, main};
    return s;
}

void paint_bike(DbCanvas *c, const DbBikeStyle *st, int variant, int special)
{
    BikeScheme s = bike_scheme(st, variant, special);
    // Each pair of variant and special has its own base, such as 11 for variant 1 of the special
    // edition, and the parts add small offsets to it.
    uint32_t seed = (uint32_t)(variant * 7 + special * 3 + 1);
    paint(c, ATLAS_PLASTIC, [&](float u, float v, int x, int y) {
        // Two slanted bands: at the top the wide one covers u 0.11 to 0.29, at the bottom 0.71 to
        // 0.89, because its centre moves by 0.6 over the height. The narrow one runs parallel to
        // it.
        float stripe = std::fabs(u - v * 0.6f - 0.2f) < 0.09f || std::fabs(u - v * 0.6f - 0.45f) < 0.04f;
        Rgb b = stripe ? s.graphic : s.plastic;
        float gloss = 0.08f * (1 - v) + grain(x, y, seed) * 0.02f;
        return Rgb{b.r + gloss, b.g + gloss, b.b + gloss};
    });
    flat(c, ATLAS_FRAME, s.frame, 0.04f, seed + 1);
    paint(c, ATLAS_ENGINE, [&](float, float v, int x, int y) {
        // Twelve dark grooves, each taking the first 30 percent of its twelfth of the height.
        float fin = std::fmod(v * 12, 1.0f) < 0.3f ? -0.08f : 0.0f;
        float g = 0.32f + fin + grain(x, y, seed + 2) * 0.05f;
        return Rgb{g, g, g * 1.04f};
    });
    paint(c, ATLAS_SEAT, [&](float u, float v, int x, int y) {
        float band = std::fabs(u - 0.5f) < 0.12f ? 1.0f : 0.0f;
        Rgb b = mix(BLACK, s.seat, band * 0.8f);
        // Integer division makes a checker of 3 by 3 pixel blocks, so its size is fixed in pixels
        // and doesn't follow the rectangle.
        float n = ((x / 3 + y / 3) % 2 ? 0.02f : -0.02f) + grain(x, y, seed + 3) * 0.02f;
        (void)v;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    paint(c, ATLAS_ALLOY, [&](float, float, int x, int y) {
        // Dividing y by 8 repeats the same noise over eight rows, which gives short vertical
        // streaks like brushed metal.
        float g = 0.68f + grain(x, y / 8, seed + 4) * 0.08f;
        return Rgb{g, g, g * 1.02f};
    });
    paint(c, ATLAS_DARK, [&](float, float v, int x, int y) {
        float g = 0.09f + (std::fmod(v * 16, 1.0f) < 0.5f ? 0.03f : 0.0f) + grain(x, y, seed + 5) * 0.02f;
        return Rgb{g, g, g};
    });
    flat(c, ATLAS_CHROME, {0.3f, 0.3f, 0.32f}, 0.02f, seed + 6);
    flat(c, ATLAS_BACKING, mix(s.plastic, BLACK, 0.75f), 0.02f, seed + 7);  // the white digits show on it
    flat(c, ATLAS_BAR, {0.55f, 0.55f, 0.57f}, 0.04f, seed + 8);
    paint(c, ATLAS_SHROUD, [&](float u, float v, int, int) {
        // The graphic colour fills everything below a line falling from v 0.7 at the left edge to
        // 0.4 at the right, counted from the top.
        float swoosh = v > 0.7f - 0.3f * u ? 1.0f : 0.0f;
        return swoosh ? s.graphic : s.plastic;
    });
    // The label must come after the shroud's paint, which would cover it. A light accent on
    // near-white plastic would be hard to read, so it becomes black: an accent of 0.9, 0.9, 0.2
    // sums to 2.0, above the 1.5 limit.
    text(c, ATLAS_SHROUD, st->label, s.accent.r + s.accent.g + s.accent.b > 1.5f && s.plastic.r > 0.8f &&
                                             s.plastic.g > 0.8f ? BLACK : s.accent, 36);
    paint(c, ATLAS_FENDER, [&](float u, float v, int x, int y) {
        Rgb b = std::fabs(v - 0.5f) < 0.08f ? s.graphic : s.fender;
        float n = grain(x, y, seed + 9) * 0.02f + 0.05f * u;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
}

// ---- wheels ----------------------------------------------------------------------

// The tread's knobs: 1 on a knob, 0 between; u across the tyre (0 and 1 the rim edges),
// v round it. Soft edges, so the normal map has slopes to show.
float tyre_knob(float u, float v)
{
    float across = std::fabs(u - 0.5f) * 2;
    // Knobs stand only on the middle of the tyre, u 0.225 to 0.775; the rest stays at height 0.
    if (across >= 0.55f)
        return 0;
    int row = (int)(v * 64);
    float off = row % 2 ? 0.18f : 0.0f;
    float cell = std::fmod((u + off) * 6, 1.0f), along = std::fmod(v * 64, 1.0f);
    // Ramps from 0 to 1 over the first 0.08 of a knob and back to 0 at its width w: t = 0.04 gives
    // 0.5. Values outside 0 to w clamp to 0, which also covers the slightly negative v that the
    // normal map samples above the first row.
    auto edge = [](float t, float w) {
        float a = t / 0.08f, b = (w - t) / 0.08f;
        a = a < 0 ? 0 : a > 1 ? 1 : a;
        b = b < 0 ? 0 : b > 1 ? 1 : b;
        return a < b ? a : b;
    };
    return cell < 0.55f && along < 0.6f ? edge(cell, 0.55f) * edge(along, 0.6f) : 0;
}

// "@wheels_norm.png": the knobs as a tangent-space normal map (x along u, y along v, z out),
// flat everywhere else; every wheel skin finds it through the default texture's name.
void paint_wheels_normals(DbCanvas *c)
{
    const float flat[4] = {0.5f, 0.5f, 1.0f, 1};
    // The size and the tyre rectangle must match the colour skins from paint_wheels, or the bumps
    // would not lie on the painted knobs.
    c->init(256, 256, flat);
    Px p = px_of(*c, WHEEL_TYRE);
    // One pixel's step in local u and v, so that slopes come from the direct neighbours.
    float du = 1.0f / (p.x1 - p.x0), dv = 1.0f / (p.y1 - p.y0);
    paint(c, WHEEL_TYRE, [&](float u, float v, int, int) {
        // Differences across two pixels, halved to a slope per pixel. A rise from 0 to 1 gives hx
        // = 0.5 and nx = -1.5, leaning away from the knob.
        float hx = (tyre_knob(u + du, v) - tyre_knob(u - du, v)) / 2, hy = (tyre_knob(u, v + dv) - tyre_knob(u, v - dv)) / 2;
        // v runs down the image while the file's v runs up: the y slope changes sign
        float nx = -hx * 3, ny = hy * 3, nz = 1;
        // Scaled to unit length, then moved from -1..1 to 0..1. Level ground gives 0.5, 0.5, 1,
        // the same as the canvas fill, so no edge shows round the tyre.
        float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        return Rgb{0.5f + 0.5f * nx / l, 0.5f + 0.5f * ny / l, 0.5f + 0.5f * nz / l};
    });
}

void paint_wheels(DbCanvas *c, int variant)
{
    // Three entries for rims and hubs: the variant must be 0 to 2, which db_paint_skin checks
    // before calling.
    const Rgb rims[3] = {{0.12f, 0.12f, 0.13f}, {0.85f, 0.65f, 0.2f}, {0.2f, 0.35f, 0.85f}};
    const Rgb hubs[3] = {{0.7f, 0.7f, 0.72f}, {0.15f, 0.15f, 0.16f}, {0.75f, 0.75f, 0.78f}};
    paint(c, WHEEL_TYRE, [&](float u, float v, int x, int y) {
        float across = std::fabs(u - 0.5f) * 2;
        float knob = tyre_knob(u, v);
        // Knobs double the base grey from 0.07 to 0.14, and the outer 15 percent towards each rim
        // is a little lighter.
        float g = 0.07f + 0.07f * knob + grain(x, y, 21) * 0.02f + (across > 0.85f ? 0.03f : 0.0f);
        return Rgb{g, g, g};
    });
    paint(c, WHEEL_RIM, [&](float, float v, int x, int y) {
        Rgb b = rims[variant];
        float n = grain(x, y, 22) * 0.03f + 0.06f * std::sin(v * 40);
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    flat(c, WHEEL_HUB, hubs[variant], 0.05f, 23);
    flat(c, WHEEL_SPOKE, {0.72f, 0.72f, 0.74f}, 0.04f, 24);
    paint(c, WHEEL_DISC, [&](float u, float v, int x, int y) {
        // Twenty-four holes along v, kept to a strip of u from 0.5 to 0.7.
        float hole = std::fmod(v * 24, 1.0f) < 0.3f && std::fabs(u - 0.6f) < 0.1f ? 1.0f : 0.0f;
        float g = 0.58f - 0.4f * hole + grain(x, y, 25) * 0.06f;
        return Rgb{g, g, g};
    });
}

// ---- rider -----------------------------------------------------------------------

struct Gear {
    Rgb main, second, pants, boots;
};

const Gear GEAR[4] = {
    {{0.8f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.12f}, {0.12f, 0.12f, 0.14f}, {0.9f, 0.9f, 0.9f}},  // red and black
    {{0.15f, 0.3f, 0.85f}, {0.95f, 0.95f, 0.95f}, {0.9f, 0.9f, 0.92f}, {0.1f, 0.1f, 0.12f}},  // blue and white
    {{0.98f, 0.8f, 0.1f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, {0.98f, 0.8f, 0.1f}},  // yellow and black
    {{0.2f, 0.7f, 0.3f}, {0.5f, 0.15f, 0.6f}, {0.25f, 0.25f, 0.28f}, {0.5f, 0.15f, 0.6f}},  // green and purple
};

void paint_body(DbCanvas *c, int variant)
{
    // The variant indexes GEAR directly and must be 0 to 3. paint_head uses the same table, so a
    // body and a head of equal number match.
    const Gear &g = GEAR[variant];
    paint(c, BODY_JERSEY, [&](float u, float v, int x, int y) {
        // u round from the middle of the back, v from the hips (bottom) up
        float up = 1 - v;
        Rgb b = g.main;
        if (std::fabs(u - 0.5f) < 0.2f && up > 0.45f && up < 0.8f)
            b = g.second;  // chest panel
        if (up > 0.9f || up < 0.08f)
            b = g.second;  // collar and waist bands
        // The seam of u runs down the middle of the back, so the panel is made of both ends of the
        // range.
        if ((u < 0.13f || u > 0.87f) && up > 0.45f && up < 0.82f)
            b = mix(g.second, BLACK, 0.6f);  // the number's background on the back
        float n = grain(x, y, 31) * 0.03f;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    paint(c, BODY_SLEEVE, [&](float u, float v, int x, int y) {
        Rgb b = std::fabs(u - 0.25f) < 0.08f ? g.second : g.main;  // a stripe down the outside
        // The local v grows downwards, so this is the bottom 12 percent of the rectangle.
        if (v > 0.88f)
            b = g.second;  // cuff
        float n = grain(x, y, 32) * 0.03f;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    paint(c, BODY_PANTS, [&](float u, float, int x, int y) {
        Rgb b = std::fabs(u - 0.25f) < 0.07f || std::fabs(u - 0.75f) < 0.07f ? g.main : g.pants;
        float n = grain(x, y, 33) * 0.03f;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    paint(c, BODY_BOOT, [&](float, float v, int x, int y) {
        Rgb b = std::fmod(v * 5, 1.0f) < 0.12f ? BLACK : g.boots;  // straps
        float n = grain(x, y, 34) * 0.03f;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    flat(c, BODY_GLOVE, mix(g.second, g.main, 0.3f), 0.03f, 35);
    flat(c, BODY_NECK, g.second, 0.03f, 36);
}

void paint_head(DbCanvas *c, int variant)
{
    const Gear &g = GEAR[variant];
    paint(c, HEAD_SHELL, [&](float u, float v, int x, int y) {
        // u round from the back (0.5 = the face), v bottom up
        float up = 1 - v;
        Rgb b = g.main;
        if (std::fabs(u - 0.5f) > 0.38f && up > 0.35f)
            b = g.second;  // back stripe
        // The nested fabs mirrors one stripe to both sides, centred on u 0.28 and 0.72.
        if (std::fabs(std::fabs(u - 0.5f) - 0.22f) < 0.04f && up > 0.5f)
            b = WHITE;  // side pin stripes
        if (std::fabs(u - 0.5f) < 0.1f && up > 0.3f && up < 0.55f)
            b = BLACK;  // the face opening
        float n = grain(x, y, 41) * 0.02f + 0.08f * up;
        return Rgb{b.r + n, b.g + n, b.b + n};
    });
    paint(c, HEAD_GOGGLE, [&](float u, float v, int, int) {
        float lens = std::fabs(u - 0.5f) < 0.42f && std::fabs(v - 0.5f) < 0.35f;
        // The lens goes from orange at variant 0 to blue at 3 in thirds; the cast keeps the
        // division from being done in integers.
        return lens ? mix(Rgb{0.9f, 0.45f, 0.1f}, Rgb{0.2f, 0.4f, 0.9f}, (float)variant / 3) : g.second;
    });
    flat(c, HEAD_CHIN, mix(g.main, g.second, 0.4f), 0.02f, 42);
}

int variant_of(const std::string &name, const std::string &base)
{
    // Whole names are compared, so the base "bz250f" doesn't match "bz250f_se.png". Alternatives
    // up to 3 are accepted here, and callers whose painters have only three variants test for v <=
    // 2 themselves.
    if (name == base + ".png")
        return 0;
    for (int k = 1; k <= 3; k++)
        if (name == base + "-alt" + std::to_string(k) + ".png")
            return k;
    return -1;
}

}  // namespace

std::vector<std::string> db_skin_names(void)
{
    std::vector<std::string> names;
    for (int k = 0; k < db_bike_style_count; k++) {
        std::string p = db_bike_styles[k].prefix;
        names.push_back(p + ".png");
        names.push_back(p + "-alt1.png");
        names.push_back(p + "-alt2.png");
    }
    for (const char *n : {"bz250f_se.png", "bz250f_se-alt1.png", "bz250f_se-alt2.png", "wheels.png", "wheels-alt1.png",
                          "wheels-alt2.png", "wheels_norm.png"})
        names.push_back(n);
    // Riders have four variants, one for each GEAR entry, and k = 0 is the plain name without a
    // suffix.
    for (const char *base : {"rider_body", "rider_head"})
        for (int k = 0; k <= 3; k++)
            names.push_back(std::string(base) + (k ? "-alt" + std::to_string(k) : std::string()) + ".png");
    return names;
}

int db_paint_skin(const std::string &name, DbCanvas *canvas)
{
    // Opaque grey for the parts of the canvas that no rectangle covers.
    const float clear[4] = {0.5f, 0.5f, 0.5f, 1};
    int v;
    if (name == "wheels_norm.png") {
        paint_wheels_normals(canvas);
        return 1;
    }
    if ((v = variant_of(name, "wheels")) >= 0 && v <= 2) {
        canvas->init(256, 256, clear);
        paint_wheels(canvas, v);
        return 1;
    }
    if ((v = variant_of(name, "rider_body")) >= 0) {
        canvas->init(256, 256, clear);
        paint_body(canvas, v);
        return 1;
    }
    if ((v = variant_of(name, "rider_head")) >= 0) {
        canvas->init(128, 128, clear);
        paint_head(canvas, v);
        return 1;
    }
    // The special edition borrows the style of "bz250f", and the last argument selects its own
    // colours.
    if ((v = variant_of(name, "bz250f_se")) >= 0 && v <= 2) {
        canvas->init(256, 256, clear);
        paint_bike(canvas, db_bike_style("bz250f"), v, 1);
        return 1;
    }
    for (int k = 0; k < db_bike_style_count; k++)
        if ((v = variant_of(name, db_bike_styles[k].prefix)) >= 0 && v <= 2) {
            canvas->init(256, 256, clear);
            paint_bike(canvas, &db_bike_styles[k], v, 0);
            return 1;
        }
    // An unknown name, or a variant beyond the painter's range, ends here with the canvas
    // untouched.
    return 0;
}

int db_step_skins(DbContext *ctx)
{
    for (const std::string &name : db_skin_names()) {
        DbCanvas c;
        std::vector<uint8_t> rgb, png;
        if (!db_paint_skin(name, &c)) {
            fprintf(stderr, "databuild: no painter for %s\n", name.c_str());
            return 0;
        }
        c.to_rgb(&rgb);
        // The image points into rgb, so the conversion has to come first and rgb must live until
        // the PNG is encoded.
        ImgPngWrite image = {rgb.data(), c.width, c.height, 3, 8, 0, NULL};
        // The first failure ends the step, and skins added before it are not taken out again here.
        if (!db_png_bytes(&image, &png) || !db_archive_add(&ctx->global, name, png.data(), png.size()))
            return 0;
    }
    return 1;
}
