// HUD and title textures: the tachometer dial, the 3 x 3 gear sheet, the pit board and the
// title picture with the game's name.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_images.h"

// Draws four pictures from DbCanvas shapes and FreeType text and stores them in the context's
// global archive. Three start from a transparent 256-pixel canvas and go through add_png, while
// the title is an opaque 512-pixel picture kept as a gzipped PPM. The order of the drawing calls
// is the layering, because later shapes are composited over earlier ones. The routines share
// nothing but the archive and return 1 or 0, so the last function can chain them.
static const float CLEAR[4] = {0, 0, 0, 0};
static const float WHITE[4] = {1, 1, 1, 1};
static const float BLACK[4] = {0, 0, 0, 1};

// The archive is left alone when the PNG encoding fails.
static int add_png(DbContext *ctx, const char *member, const DbCanvas &canvas)
{
    std::vector<uint8_t> rgba, png;
    canvas.to_rgba(&rgba);
    // The struct only points at the pixels, so rgba must stay alive and unresized until
    // db_png_bytes returns.
    ImgPngWrite image = {rgba.data(), canvas.width, canvas.height, 4, 8, 0, NULL};
    return db_png_bytes(&image, &png) && db_archive_add(&ctx->global, member, png.data(), png.size());
}

// Text centred on (cx, baseline y).
static void centred(DbFont *font, DbCanvas *c, float cx, int32_t y, const char *text, const float rgba[4])
{
    // Half the advance goes to the left of cx, rounded to a whole pixel: text 31 pixels wide at cx
    // 128 would start at 112.5 and starts at 113.
    db_font_draw(font, c, (int32_t)std::lround(cx - db_text_advance(font, text) / 2.0f), y, text, rgba);
}

// The dial's angle for an rpm, clockwise from straight up, as the HUD turns its needle.
static double dial_angle(double rpm) { return (rpm * 4.6875e-05 - 0.375) * 2.0 * M_PI; }

// dial_angle puts 0 rpm at -135 degrees, 8000 straight up and 16000 at 135. Red zone, ticks and
// labels all go through it, so they stay in step with each other when the scale changes. Drawing
// goes on without the text of a font that does not open.
static int tach(DbContext *ctx)
{
    const int S = 256;
    const float cx = S / 2.0f, cy = S / 2.0f, R = S / 2.0f - 2.0f;
    DbCanvas c;
    c.init(S, S, CLEAR);
    const float face[4] = {0.08f, 0.08f, 0.1f, 0.85f}, rim[4] = {0.85f, 0.85f, 0.88f, 1};
    const float red[4] = {0.9f, 0.1f, 0.05f, 1};
    c.circle(cx, cy, R, face);
    c.ring(cx, cy, R - 5, R, rim);
    // Red zone from 12000 rpm.
    c.fill(red,
           [&](float x, float y) {
               float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
               // atan2 gives -180 to 180 degrees and the band covers 67.5 to 135, so the
               // comparison stays clear of the jump at straight down.
               double a = std::atan2(dx, -dy); // clockwise from up
               return d > R - 18 && d < R - 7 && a >= dial_angle(12000) && a <= dial_angle(16000);
           },
           0, 0, S - 1, S - 1);
    DbFont *font = db_font_open("DejaVuSans-Bold.ttf", 17, 1.0f);
    // The 33 ticks are 500 rpm apart. Even k are the long ones at whole thousands, labelled k / 2,
    // which gives 0 to 16.
    for (int k = 0; k <= 32; k++) {
        double rpm = k * 500.0, a = dial_angle(rpm);
        float sx = (float)std::sin(a), sy = (float)-std::cos(a);
        bool major = k % 2 == 0;
        float r0 = major ? R - 24 : R - 16, r1 = R - 7;
        c.line(cx + sx * r0, cy + sy * r0, cx + sx * r1, cy + sy * r1, major ? 2.0f : 1.2f, WHITE);
        if (major && font) {
            char label[8];
            snprintf(label, sizeof label, "%d", k / 2);
            float rl = R - 40;
            // The baseline lies 6 pixels below the label's centre point, since digits stand above
            // their baseline.
            centred(font, &c, cx + sx * rl, (int32_t)(cy + sy * rl + 6), label, WHITE);
        }
    }
    DbFont *small = db_font_open("DejaVuSans.ttf", 12, 1.0f);
    if (small)
        centred(small, &c, cx, (int32_t)(cy + R * 0.62f), "x1000 rpm", WHITE);
    db_font_close(font);
    db_font_close(small);
    return add_png(ctx, "tach.png", c);
}

// Gear g (0 = first) in the cell at column g mod 3, row g div 3; the last three stay empty.
static int shifter(DbContext *ctx)
{
    const int S = 256;
    DbCanvas c;
    c.init(S, S, CLEAR);
    DbFont *font = db_font_open("DejaVuSans-Bold.ttf", 56, 1.0f);
    // Without digits the gears could not be told apart, so a missing font fails the step here.
    if (!font)
        return 0;
    const float disc[4] = {0, 0, 0, 0.75f}, edge[4] = {1, 0.75f, 0.1f, 1};
    for (int g = 0; g < 6; g++) {
        // g / 3 is an integer division, so the half is added to a whole row number: g = 4 gives
        // column 1, row 1 and the centre (128, 128).
        float cx = (g % 3 + 0.5f) * S / 3.0f, cy = (g / 3 + 0.5f) * S / 3.0f;
        c.circle(cx, cy, S / 6.0f - 4, disc);
        c.ring(cx, cy, S / 6.0f - 7, S / 6.0f - 4, edge);
        char label[4];
        snprintf(label, sizeof label, "%d", g + 1);
        centred(font, &c, cx, (int32_t)(cy + 20), label, WHITE);
    }
    db_font_close(font);
    return add_png(ctx, "shifter.png", c);
}

// The board fills rows 0.1875 .. 0.875 of the texture; the HUD writes its lines from
// x = 0.37 (and 0.23 for the lap times) in black.
static int pitboard(DbContext *ctx)
{
    const int S = 256;
    DbCanvas c;
    c.init(S, S, CLEAR);
    const float pole[4] = {0.45f, 0.45f, 0.47f, 1}, board[4] = {0.97f, 0.95f, 0.86f, 1};
    // The pole is painted first and reaches 4 pixels under the board, whose edge is at x = 52, so
    // no gap shows between them.
    c.rect(0, 128, 56, 142, pole);
    // A rounded rectangle: all points within 6 pixels of the inner rectangle 58..250 by 54..218,
    // which makes 52..256 by 48..224. Near a corner (55, 51) gives 9 + 9 = 18 and is inside, (53,
    // 49) gives 25 + 25 = 50 and is outside.
    c.fill(BLACK,
           [&](float x, float y) {
               float dx = std::fmax(std::fmax(58 - x, x - 250), 0.0f), dy = std::fmax(std::fmax(54 - y, y - 218), 0.0f);
               return dx * dx + dy * dy <= 36.0f;
           },
           40, 40, 255, 230);
    // The same test with radius 4 ends at 57..251 by 53..219, leaving a black frame 5 pixels wide.
    c.fill(board,
           [&](float x, float y) {
               float dx = std::fmax(std::fmax(61 - x, x - 247), 0.0f), dy = std::fmax(std::fmax(57 - y, y - 215), 0.0f);
               return dx * dx + dy * dy <= 16.0f;
           },
           40, 40, 255, 230);
    return add_png(ctx, "pitboard.png", c);
}

// The title picture: sky, a dirt hill, and the game's name across the middle.
static int title(DbContext *ctx)
{
    const int S = 512;
    DbCanvas c;
    const float sky_top[4] = {0.12f, 0.28f, 0.62f, 1};
    c.init(S, S, sky_top);
    for (int y = 0; y < S; y++) {
        float t = (float)y / S;
        const float sky[4] = {0.12f + 0.5f * t, 0.28f + 0.45f * t, 0.62f + 0.3f * t, 1};
        c.rect(0, (float)y, S, (float)y + 1, sky);
    }
    const float grass[4] = {0.22f, 0.45f, 0.16f, 1}, dirt[4] = {0.55f, 0.36f, 0.2f, 1};
    // The crest waves between y = 350 and 410, so starting at row 300 cuts nothing off and skips
    // sampling the sky.
    c.fill(grass, [&](float x, float y) { return y > 380 + 30 * std::sin(x / 70.0f); }, 0, 300, S - 1, S - 1);
    c.fill(dirt,
           [&](float x, float y) {
               float top = 420 + 22 * std::sin(x / 55.0f + 1.0f);
               return y > top && y < top + 28;
           },
           0, 360, S - 1, S - 1);
    DbFont *big = db_font_open("DejaVuSans-Bold.ttf", 96, 1.0f);
    DbFont *sub = db_font_open("DejaVuSans.ttf", 30, 1.0f);
    // Both fonts are needed; one may have opened when the other did not, so both handles are given
    // back.
    if (!big || !sub) {
        db_font_close(big);
        db_font_close(sub);
        return 0;
    }
    const float shadow[4] = {0.05f, 0.05f, 0.1f, 0.9f}, name[4] = {1.0f, 0.92f, 0.25f, 1};
    // Twenty-five copies shifted by up to 4 pixels each way merge into a dark outline. The bright
    // name has to follow, or they would cover it.
    for (int dy = -4; dy <= 4; dy += 2)
        for (int dx = -4; dx <= 4; dx += 2)
            centred(big, &c, S / 2.0f + dx, 250 + dy, "Quellix", shadow);
    centred(big, &c, S / 2.0f, 250, "Quellix", name);
    centred(sub, &c, S / 2.0f + 2, 302, "motocross", shadow);
    centred(sub, &c, S / 2.0f, 300, "motocross", WHITE);
    db_font_close(big);
    db_font_close(sub);
    std::vector<uint8_t> rgb, ppm;
    // Dropping alpha loses nothing, as the opaque sky lies under every pixel.
    c.to_rgb(&rgb);
    db_ppm_bytes(rgb.data(), S, S, &ppm);
    return db_archive_add_gzip(&ctx->global, "title.ppm", ppm.data(), ppm.size());
}

// Stops at the first failure; pictures stored before it remain in ctx->global.
int db_step_hud_images(DbContext *ctx) { return tach(ctx) && shifter(ctx) && pitboard(ctx) && title(ctx); }
