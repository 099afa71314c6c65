// Statues, billboards and flaggers of the sample tracks and their pictures.
#include "tools/databuild/databuild_scenery.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/mem.h"
#include "assets/shape.h"
#include "platform/kobl_util.h"
#include "terrain/track_objects.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_gates.h"
#include "tools/databuild/databuild_images.h"
#include "tools/databuild/databuild_meshkit.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

const double PI = 3.14159265358979323846;

// Brings an angle into -PI up to but not including PI by taking off whole turns: 3 PI / 2 gives
// floor(1.25) = 1 turn and so -PI / 2, and PI itself becomes -PI.
double wrap_angle(double a) { return a - 2 * PI * std::floor((a + PI) / (2 * PI)); }

// ---- models ----------------------------------------------------------------------

DbModel single(DbMesh m)
{
    // Snapping comes last, once the mesh has all its parts, and works on this function's own copy.
    db_mesh_snap(&m);
    DbModel model;
    model.meshes.push_back(m);
    return model;
}

DbMesh matte()
{
    DbMesh m;
    m.shininess = 8.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.1f;
    return m;
}

DbModel haybale_model()
{
    DbMesh m = matte();
    // The bale stands on y = 0 with its 3.8 length along z, so a statue angle equal to the track's
    // heading lays it along the track. The texture rectangle stays 0.02, a little over one of the
    // 64 texels, inside the image's edges.
    db_mesh_box_uv(&m, {-0.75, 0, -1.9}, {0.75, 1.4, 1.9}, {0.02f, 0.02f, 0.98f, 0.98f});
    return single(m);
}

DbModel tuffblock_model()
{
    DbMesh m = matte();
    m.shininess = 30.0f;
    db_mesh_box_uv(&m, {-1.25, 0, -2.5}, {1.25, 2.0, 2.5}, {0.02f, 0.02f, 0.98f, 0.98f});
    // The cap sits on the block at y = 2.0. The picture's stripes run from top to bottom, so the
    // low strip of it used here still shows full stripes.
    db_mesh_box_uv(&m, {-1.0, 2.0, -2.2}, {1.0, 2.3, 2.2}, {0.02f, 0.02f, 0.98f, 0.3f});
    return single(m);
}

DbModel banner_model()
{
    DbMesh m = matte();
    // The poles take v 0.02 to 0.2, inside the grey strip that banner_picture paints in rows 48 to
    // 63 of 64, which is v 0 to 0.25. The cloth below uses v from 0.25 up, so strip and uvs must
    // change together.
    for (double x : {-5.0, 5.0})
        db_mesh_tube(&m, {x, 0, 0}, {x, 4.5, 0}, 0.08, 0.07, 6, {0.02f, 0.02f, 0.2f, 0.2f});
    // Each side has a quad of its own, starting at the lower left corner as its viewer sees it, so
    // the lettering reads the right way round from both sides.
    db_mesh_quad(&m, {-5, 1.6, 0}, {5, 1.6, 0}, {5, 4.3, 0}, {-5, 4.3, 0}, {0.0f, 0.25f, 1.0f, 1.0f}, 0);
    db_mesh_quad(&m, {5, 1.6, 0}, {-5, 1.6, 0}, {-5, 4.3, 0}, {5, 4.3, 0}, {0.0f, 0.25f, 1.0f, 1.0f}, 0);
    return single(m);
}

DbModel tree_model()
{
    DbMesh m = matte();
    // The trunk starts half a unit below the ground, so uneven dirt leaves no gap, and ends inside
    // the lowest crown, which spans y 4.3 to 10.7. Its v range stays in the bark, the picture's
    // bottom quarter; the leaves start above it at 0.27.
    db_mesh_tube(&m, {0, -0.5, 0}, {0, 6.5, 0}, 0.55, 0.35, 8, {0.02f, 0.02f, 0.98f, 0.23f});
    const DbUvRect leaves = {0.02f, 0.27f, 0.98f, 0.98f};
    db_mesh_ellipsoid(&m, {0, 7.5, 0}, {4.6, 3.2, 4.6}, 5, 10, leaves);
    db_mesh_ellipsoid(&m, {0.4, 10.2, -0.3}, {3.5, 2.8, 3.5}, 5, 9, leaves);
    db_mesh_ellipsoid(&m, {-0.2, 12.6, 0.2}, {2.2, 2.2, 2.2}, 4, 8, leaves);
    return single(m);
}

// A board of the start chute: a timber wall DB_CHUTE_BOARD_LENGTH long along z, standing
// on the ground, its two broad faces painted with the planks and the top band.
DbModel chuteboard_model()
{
    DbMesh m = matte();
    const double h = DB_CHUTE_BOARD_HEIGHT, half = DB_CHUTE_BOARD_THICK / 2, len = DB_CHUTE_BOARD_LENGTH / 2;
    // The box gives the board its ends and top edge. Its v range of 0.92 to 0.97 is rows 2 to 5 of
    // the picture, well inside the blue band of rows 0 to 7.
    db_mesh_box_uv(&m, {-half, -0.2, -len}, {half, h, len}, {0.1f, 0.92f, 0.2f, 0.97f});  // the band's blue
    const DbUvRect planks = {0.0f, 0.0f, 1.0f, 1.0f};
    // The painted faces stand 0.01 in front of the box's own sides, so the two surfaces don't
    // flicker through each other. That is about 41 steps of the snapping grid, so rounding can't
    // close the gap.
    const double out = half + 0.01;
    db_mesh_quad(&m, {out, -0.2, len}, {out, -0.2, -len}, {out, h, -len}, {out, h, len}, planks, 0);
    db_mesh_quad(&m, {-out, -0.2, -len}, {-out, -0.2, len}, {-out, h, len}, {-out, h, -len}, planks, 0);
    return single(m);
}

struct Kind {
    // The name ties the parts of a kind together: shape_of and the choice of picture compare it,
    // the archive files are called after it, and db_scenery_place puts the same word into its
    // statues. A name not known there gets no spheres and the tree's picture.
    const char *name;
    DbModel (*model)();
    float radius;  // bounding radius of the shape
};

// The spheres are in the model's own pose, with y = 0 at the ground. db_scenery_radius measures
// them too, so changing a sphere also moves the limits that decide where statues may stand.
std::vector<ShapeSphere> shape_of(const char *kind)
{
    std::vector<ShapeSphere> s;
    auto add = [&](float x, float y, float z, float r, float mu, float k, float c) { s.push_back({x, y, z, r, mu, k, c}); };
    if (!strcmp(kind, "haybale")) {
        // Loose straw gives little grip: a bike pushed against a bale, or hauled over it
        // by the robots' stuck aid, slides along it and off it rather than catching and
        // toppling.
        for (float z : {-1.15f, 0.0f, 1.15f})
            add(0, 0.7f, z, 0.75f, 0.2f, 4000, 400);
    } else if (!strcmp(kind, "tuffblock")) {
        // The spheres reach from y = -0.15 to 2.25, just under the cap's top at 2.3, and to 2.6
        // along z, slightly past the block's ends at 2.5.
        for (float z : {-1.4f, 0.0f, 1.4f})
            add(0, 1.05f, z, 1.2f, 0.4f, 8000, 600);
    } else if (!strcmp(kind, "banner")) {
        // Only the poles are solid, up to y = 2.3; the cloth between them has no spheres.
        for (float x : {-5.0f, 5.0f})
            for (float y : {0.5f, 2.0f})
                add(x, y, 0, 0.3f, 0.5f, 10000, 1000);
    } else if (!strcmp(kind, "chuteboard")) {
        // Rows of touching spheres filling the board, their outer faces on its broad faces,
        // the end spheres meeting the next board's: no wheel finds a gap.
        const float r = (float)DB_CHUTE_BOARD_THICK / 2;
        // Thickness is the sphere's diameter, so this counts how many fit side by side. Rounding
        // matters because r is a float: a quotient just below a whole number would lose a sphere
        // if it were cut off, leaving a gap at the board's end.
        const int along = (int)std::lround(DB_CHUTE_BOARD_LENGTH / (2 * r));
        const int up = (int)std::lround(DB_CHUTE_BOARD_HEIGHT / (2 * r));
        for (int j = 0; j < up; j++)
            for (int i = 0; i < along; i++)
                add(0, r + 2 * r * (float)j, -(float)DB_CHUTE_BOARD_LENGTH / 2 + r + 2 * r * (float)i, r, 0.3f, 20000,
                    2000);
    } else if (!strcmp(kind, "tree")) {
        // Two overlapping spheres cover the trunk from y = 0.1 to 3.3, and the crown has none. The
        // tree's radius is therefore 3.3 although its leaves reach 4.6 sideways, which the wide
        // margin used in placing trees makes up for.
        for (float y : {0.8f, 2.6f})
            add(0, y, 0, 0.7f, 0.5f, 30000, 3000);
    }
    return s;
}

// ---- pictures --------------------------------------------------------------------

int add_png(DbContext *ctx, const char *name, const DbCanvas &c, int alpha)
{
    std::vector<uint8_t> px, png;
    if (alpha)
        c.to_rgba(&px);
    else
        c.to_rgb(&px);
    // The channel count given here has to match the layout just written to px: four bytes a pixel
    // with alpha, three without.
    ImgPngWrite image = {px.data(), c.width, c.height, alpha ? 4 : 3, 8, 0, NULL};
    return db_png_bytes(&image, &png) && db_archive_add(&ctx->global, name, png.data(), png.size());
}

// Calls f with each pixel's column, row and its four floats, which f changes in place. Row 0 is
// the top of the image, the opposite of the v direction in the models' uvs.
template <class F> void per_pixel(DbCanvas *c, F f)
{
    for (int y = 0; y < c->height; y++)
        for (int x = 0; x < c->width; x++) {
            float *p = &c->px[((size_t)y * c->width + x) * 4];
            f(x, y, p);
        }
}

DbCanvas haybale_picture()
{
    DbCanvas c;
    const float straw[4] = {0.85f, 0.74f, 0.42f, 1};
    c.init(64, 64, straw);
    per_pixel(&c, [](int x, int y, float *p) {
        // Halving x gives pairs of columns the same noise. The noise is a hash of the pixel's
        // position, so it doesn't depend on the order in which pixels are visited.
        double n = db_noise_unit(db_hash3((uint32_t)x / 2, (uint32_t)y, 5)) * 0.18 - 0.09;
        // Darkens columns 13, 14, 45 and 46: two strings round the bale.
        double band = (x % 32 > 12 && x % 32 < 15) ? -0.25 : 0;
        for (int k = 0; k < 3; k++)
            p[k] = (float)(p[k] + n + band);
    });
    return c;
}

// White planks with dark joints, a blue band along the top (v up: the image's top rows).
DbCanvas chuteboard_picture()
{
    DbCanvas c;
    const float white[4] = {0.93f, 0.93f, 0.9f, 1}, joint[4] = {0.35f, 0.33f, 0.3f, 1}, blue[4] = {0.12f, 0.25f, 0.7f, 1};
    c.init(64, 64, white);
    per_pixel(&c, [](int x, int y, float *p) {
        // Eight neighbouring columns share a value while every row has its own, which draws short
        // streaks along the planks.
        double n = db_noise_unit(db_hash3((uint32_t)x / 8, (uint32_t)y, 9)) * 0.06 - 0.03;
        for (int k = 0; k < 3; k++)
            p[k] = (float)(p[k] + n);
    });
    // Joints at rows 16, 32 and 48 divide the image into four planks; the blue band then covers
    // the upper half of the top one.
    for (int k = 1; k < 4; k++)
        c.rect(0, k * 16.0f - 0.5f, 63.99f, k * 16.0f + 0.5f, joint);
    c.rect(0, 0, 63.99f, 7.99f, blue);
    return c;
}

DbCanvas tuffblock_picture()
{
    DbCanvas c;
    const float red[4] = {0.85f, 0.12f, 0.1f, 1}, white[4] = {0.95f, 0.95f, 0.95f, 1};
    c.init(64, 64, red);
    for (int k = 0; k < 4; k++)
        c.rect(k * 16.0f, 0, k * 16.0f + 7.99f, 63.99f, white);
    return c;
}

DbCanvas banner_picture(DbFont *font, const char *text)
{
    DbCanvas c;
    const float blue[4] = {0.1f, 0.2f, 0.55f, 1}, yellow[4] = {1.0f, 0.85f, 0.15f, 1}, grey[4] = {0.6f, 0.6f, 0.62f, 1};
    c.init(256, 64, blue);
    c.rect(0, 48, 255.99f, 63.99f, grey);  // the poles' strip
    c.rect(0, 0, 255.99f, 3, yellow);
    c.rect(0, 44, 255.99f, 47.99f, yellow);
    // The font can be null: db_step_scenery still draws the pictures after a font failed to open,
    // and only skips adding them to the archive.
    if (font)
        db_font_draw(font, &c, 128 - db_text_advance(font, text) / 2, 36, text, yellow);
    return c;
}

DbCanvas tree_picture()
{
    DbCanvas c;
    const float leaf[4] = {0.2f, 0.42f, 0.16f, 1};
    c.init(64, 64, leaf);
    per_pixel(&c, [](int x, int y, float *p) {
        // Dividing both coordinates by 3 makes clumps of 3 x 3 pixels. Above row 48 the noise
        // shifts the leaf colour, green the most; from row 48 down the bark replaces that colour
        // altogether.
        double n = db_noise_unit(db_hash3((uint32_t)x / 3, (uint32_t)y / 3, 9)) * 0.2 - 0.1;
        if (y >= 48) {  // bark
            double g = 0.32 + n * 0.5 + ((x % 8) < 2 ? -0.08 : 0);
            p[0] = (float)(g * 1.1), p[1] = (float)(g * 0.85), p[2] = (float)(g * 0.6);
        } else {
            for (int k = 0; k < 3; k++)
                p[k] = (float)(p[k] + n * (k == 1 ? 1.2 : 0.8));
        }
    });
    return c;
}

// Billboard sprites: a round bush and a tall pine, alpha outside.
DbCanvas bush_picture()
{
    DbCanvas c;
    // The transparent pixels are green rather than black, so blending across the outline when the
    // texture is filtered brings in no dark fringe.
    const float clear[4] = {0.25f, 0.45f, 0.18f, 0};
    c.init(64, 64, clear);
    const float dark[4] = {0.18f, 0.36f, 0.13f, 1}, light[4] = {0.3f, 0.52f, 0.2f, 1};
    for (int k = 0; k < 9; k++) {
        // Steps of 2.4 radians, close to the golden angle, keep the nine circles from lining up,
        // while the radius cycles through 9, 12 and 15.
        float a = (float)(k * 2.4), r = 9 + (float)(k % 3) * 3;
        c.circle(32 + std::cos(a) * 14, 40 - std::fabs(std::sin(a)) * 12, r, k % 2 ? dark : light);
    }
    return c;
}

DbCanvas pine_picture()
{
    DbCanvas c;
    const float clear[4] = {0.12f, 0.3f, 0.14f, 0};
    c.init(64, 128, clear);
    const float trunk[4] = {0.35f, 0.25f, 0.15f, 1}, green[4] = {0.12f, 0.3f, 0.14f, 1}, lit[4] = {0.18f, 0.4f, 0.2f, 1};
    c.rect(29, 108, 35, 127.99f, trunk);
    for (int k = 0; k < 5; k++) {
        // Each tier is 30 rows high but starts only 20 below the last, so it paints over the foot
        // of the one above. The lowest runs from row 84 to 114 and covers the top of the trunk,
        // which starts at 108.
        float top = 4 + k * 20.0f, half = 10 + k * 5.0f;
        c.fill(k % 2 ? lit : green,
               [&](float x, float y) {
                   // t grows from 0 at the tier's tip to 1 at its foot, so the allowed half width
                   // grows with it and the tier becomes a triangle. The four numbers after the
                   // test bound the area to fill.
                   float t = (y - top) / 30;
                   return t >= 0 && t <= 1 && std::fabs(x - 32) <= half * t;
               },
               32 - half, top, 32 + half, top + 30);
    }
    return c;
}

// A person 64 x 128: what they hold decides the picture.
enum Holds { HOLD_BOARD_UP, HOLD_BOARD_SIDE, HOLD_BOARD_DOWN, HOLD_WALK, HOLD_STAND, HOLD_FLAG, HOLD_WAVE };

// The flag colour and pattern matter only for the two flag poses, and the text only for the raised
// board; the other poses ignore them.
DbCanvas person(int holds, const float shirt[4], const float flag[4], int pattern, DbFont *font, const char *text)
{
    DbCanvas c;
    const float clear[4] = {0.5f, 0.5f, 0.5f, 0};
    c.init(64, 128, clear);
    const float skin[4] = {0.85f, 0.68f, 0.55f, 1}, pants[4] = {0.15f, 0.15f, 0.2f, 1}, black[4] = {0.05f, 0.05f, 0.05f, 1};
    const float white[4] = {0.97f, 0.97f, 0.97f, 1}, pole[4] = {0.4f, 0.3f, 0.2f, 1};
    float step = holds == HOLD_WALK ? 6.0f : 2.0f;
    c.line(30, 78, 30 - step, 124, 4, pants);
    c.line(34, 78, 34 + step, 124, 4, pants);
    c.rect(23, 40, 41, 80, shirt);
    c.circle(32, 30, 8, skin);
    c.line(24, 44, 18, 72, 3, shirt);
    if (holds == HOLD_BOARD_UP || holds == HOLD_FLAG || holds == HOLD_WAVE) {
        c.line(40, 44, 50, holds == HOLD_WAVE ? 14 : 26, 3, shirt);
    } else {
        c.line(40, 44, 46, 72, 3, shirt);
    }
    // This relies on the three board poses coming first in Holds; a new pose placed before
    // HOLD_BOARD_DOWN would be given a board as well.
    if (holds <= HOLD_BOARD_DOWN) {
        float y0 = holds == HOLD_BOARD_UP ? 0 : holds == HOLD_BOARD_SIDE ? 20 : 60;
        // A width of 5 instead of 22 shows the board edge on. At full width it spans x 33 to 55,
        // so its middle is the 44 the text is centred on.
        float w = holds == HOLD_BOARD_SIDE ? 5 : 22;
        c.rect(50 - w / 2 - 6, y0, 50 + w / 2 - 6, y0 + 22, white);
        if (font && holds == HOLD_BOARD_UP && text)
            db_font_draw(font, &c, 44 - db_text_advance(font, text) / 2, (int32_t)y0 + 18, text, black);
    }
    if (holds == HOLD_FLAG || holds == HOLD_WAVE) {
        float top = holds == HOLD_WAVE ? 2 : 14;
        c.line(50, top + 30, 52, top, 1.2f, pole);
        float fx0 = 52, fx1 = holds == HOLD_WAVE ? 63.9f : 62;
        for (int r = 0; r < 4; r++)
            for (int q = 0; q < 4; q++) {
                // Cells whose row and column add up to an odd number turn black in the chequered
                // pattern; otherwise all sixteen have the flag's colour and form a plain flag.
                int dark = pattern == 1 ? (r + q) % 2 : 0;  // chequered
                const float *col = dark ? black : flag;
                c.rect(fx0 + (fx1 - fx0) * q / 4, top + 16.0f * r / 4, fx0 + (fx1 - fx0) * (q + 1) / 4 - 0.01f,
                       top + 16.0f * (r + 1) / 4 - 0.01f, col);
            }
    }
    return c;
}

// ---- placement -------------------------------------------------------------------

struct Clearance {
    // Set d, then call build() once, before asking anything. With no samples off_track gives 1e9
    // and every spot looks clear.
    const TrackDesign *d;
    std::vector<float> pts;  // x, z, clearance of both paths' centre lines
    std::vector<float> chords;  // the normal lap's checkpoint polyline: x0 z0 x1 z1
    void build()
    {
        // Each sample stands for a disc as wide as the track. At 3 units apart the discs overlap
        // closely: with a half width of 10 the edge midway between two samples dips by only about
        // 0.11.
        for (int path : {TRACK_PATH_LAP, TRACK_PATH_START})
            for (double s = 0; s < trackline_path_length(d, path); s += 3) {
                TrackLinePoint p = trackline_path_at(d, path, s);
                pts.push_back(p.x);
                pts.push_back(p.z);
                pts.push_back(trackline_path_width(d, path, s) / 2);
            }
        std::vector<DbCheckpoint> cps;
        std::vector<int> first, normal;
        databuild_checkpoints(d, &cps, &first, &normal);
        // normal holds indices into cps, and the modulo joins the last checkpoint back to the
        // first. These straight lines cut across bends, so they can cross ground that off_track
        // calls clear.
        for (size_t k = 0; k < normal.size(); k++) {
            const DbCheckpoint &a = cps[(size_t)normal[k]], &b = cps[(size_t)normal[(k + 1) % normal.size()]];
            TrackLinePoint pa = trackline_path_at(d, a.path, a.s), pb = trackline_path_at(d, b.path, b.s);
            chords.insert(chords.end(), {pa.x, pa.z, pb.x, pb.z});
        }
    }
    // How far (x, z) is outside the dirt (negative: on it).
    double off_track(double x, double z) const
    {
        double best = 1e9;
        for (size_t k = 0; k < pts.size(); k += 3) {
            double dd = std::hypot(x - pts[k], z - pts[k + 1]) - pts[k + 2];
            best = dd < best ? dd : best;
        }
        return best;
    }
    double from_chords(double x, double z) const
    {
        double best = 1e9;
        for (size_t k = 0; k < chords.size(); k += 4) {
            double ax = chords[k], az = chords[k + 1], bx = chords[k + 2], bz = chords[k + 3];
            double dx = bx - ax, dz = bz - az, l2 = dx * dx + dz * dz;
            // u is the nearest point's place along the chord, held between its ends. From (0, 0)
            // to (10, 0) the point (13, 4) gives 1.3, held to 1, and a distance of 5. A chord of
            // no length counts as its start point instead of dividing by zero.
            double u = l2 > 0 ? ((x - ax) * dx + (z - az) * dz) / l2 : 0;
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            double dd = std::hypot(x - ax - dx * u, z - az - dz * u);
            best = dd < best ? dd : best;
        }
        return best;
    }
    bool free(double x, double z, double radius, double margin) const
    {
        // The field is spacing times 2 to the power depth + 1: a spacing of 1 and a depth of 8
        // give 512. Nothing passes within 20 of its border, and the distance to the chords has a
        // fixed margin of 3 whatever the caller's margin is.
        double extent = d->spacing * (double)(2 << d->depth);
        if (x < 20 || z < 20 || x > extent - 20 || z > extent - 20)
            return false;
        return off_track(x, z) > radius + margin && from_chords(x, z) > radius + 3;
    }
};

}  // namespace

float db_scenery_radius(const char *kind)
{
    float r = 0;
    // Takes the farthest reach from the model's origin, height included. For a hay bale that is
    // the end spheres: sqrt(0.7 * 0.7 + 1.15 * 1.15) + 0.75, about 2.1. A kind without spheres
    // gives 0.
    for (const ShapeSphere &s : shape_of(kind))
        r = std::fmax(r, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius);
    return r;
}

void db_scenery_place(const TrackDesign *d, std::vector<DbStatue> *statues, std::vector<DbBillboard> *billboards)
{
    statues->clear();
    billboards->clear();
    Clearance cl;
    cl.d = d;
    cl.build();
    // Adds the statue only if it keeps half of both radii from those already placed and lies clear
    // of the track; otherwise the list stays as it was. Earlier calls therefore win, and the order
    // of the sections below decides who gets a contested spot. Most callers ignore a refusal and
    // simply leave that statue out.
    auto try_statue = [&](double x, double z, double angle, const char *kind, double margin) {
        for (const DbStatue &o : *statues)
            if (std::hypot(o.x - x, o.z - z) < db_scenery_radius(o.kind) * 0.5 + db_scenery_radius(kind) * 0.5)
                return false;
        if (!cl.free(x, z, db_scenery_radius(kind) * 0.6, margin))
            return false;
        statues->push_back({(float)x, (float)z, (float)angle, kind});
        return true;
    };
    // the start chute's boards, on the start straight's dirt: first, so nothing else stands
    // in their way
    std::vector<DbChuteBoard> boards;
    databuild_chute_boards(d, &boards);
    // The boards bypass try_statue, whose clearance test would refuse them for standing on the
    // dirt.
    for (const DbChuteBoard &b : boards)
        statues->push_back({b.x, b.z, b.angle, "chuteboard"});
    // hay bales along the outside of every berm, end to end with small gaps
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->kind != TRACK_FEATURE_BERM)
            continue;
        // A berm from 100 to 120 gets bales at 106, 110.6 and 115.2. The step of 4.6 leaves 0.8
        // between bales 3.8 long, measured along the centre line; on the outside of the bend the
        // gaps open up further.
        for (double s = f->s0 + 6; s < f->s1 - 4; s += 4.6) {
            TrackLinePoint p = trackline_path_at(d, f->path, s);
            double out = p.curvature < 0 ? -1 : 1;  // rider's right is +
            double lat = out * (trackline_path_width(d, f->path, s) / 2 + 3.2);
            // A positive lat goes to the rider's right, which at heading 0 is towards -x. The same
            // pair of formulas turns a sideways distance into a position throughout this code.
            double x = p.x - std::cos(p.heading) * lat, z = p.z + std::sin(p.heading) * lat;
            try_statue(x, z, wrap_angle(p.heading), "haybale", 0.5);
        }
    }
    // tuff blocks on the inside of the tightest turn, beside its apex
    const TrackFeature *tight = nullptr;
    float tight_r = 1e9f;
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->kind != TRACK_FEATURE_BERM)
            continue;
        TrackLinePoint p = trackline_path_at(d, f->path, (f->s0 + f->s1) / 2);
        // A berm that is straight at its middle counts as radius 1e9, which the strict comparison
        // never picks. With no curved berm tight stays null and no blocks are placed; of equal
        // radii the first wins.
        float r = p.curvature != 0 ? 1 / std::fabs(p.curvature) : 1e9f;
        if (r < tight_r)
            tight_r = r, tight = f;
    }
    if (tight)
        for (double u : {0.25, 0.5, 0.75}) {
            double s = tight->s0 + (tight->s1 - tight->s0) * u;
            TrackLinePoint p = trackline_path_at(d, tight->path, s);
            double in = p.curvature < 0 ? 1 : -1;
            double lat = in * (trackline_path_width(d, tight->path, s) / 2 + 2.6);
            try_statue(p.x - std::cos(p.heading) * lat, p.z + std::sin(p.heading) * lat, wrap_angle(p.heading), "tuffblock",
                       0.3);
        }
    // banners along the start straight behind the gate's sides and both sides of the finish
    double gate = trackline_gate_s(d);
    for (double ds : {30.0, 70.0, 110.0})
        for (double side : {-1.0, 1.0}) {
            double s = gate + ds;
            TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, s);
            double lat = side * (trackline_path_width(d, TRACK_PATH_START, s) / 2 + 5);
            // The banner's cloth spans the model's x axis, so the quarter turn lays it along the
            // track, facing the riders from the side.
            try_statue(p.x - std::cos(p.heading) * lat, p.z + std::sin(p.heading) * lat, wrap_angle(p.heading - PI / 2),
                       "banner", 1.0);
        }
    for (double ds : {-40.0, -15.0})
        for (double side : {-1.0, 1.0}) {
            TrackLinePoint p = trackline_at(d, d->finish_s + ds);
            double lat = side * (d->width / 2 + 6);
            try_statue(p.x - std::cos(p.heading) * lat, p.z + std::sin(p.heading) * lat, wrap_angle(p.heading - PI / 2),
                       "banner", 1.0);
        }
    // trees scattered off the track, upright with a heading of their own
    double extent = d->spacing * (double)(2 << d->depth);
    // One tree for every 20000 square units: a field 1000 wide wants 50. The loop gives up after
    // 40 tries for each tree wanted, so a crowded field ends with fewer trees instead of looping
    // on.
    int trees = 0, want = (int)(extent * extent / 20000);
    for (uint32_t n = 0; trees < want && n < (uint32_t)want * 40; n++) {
        double x = 30 + db_noise_unit(db_hash3(n, 1, 303)) * (extent - 60),
               z = 30 + db_noise_unit(db_hash3(n, 2, 303)) * (extent - 60);
        // The angle lies below -2 PI, a range wrap_angle never gives, which sets trees apart from
        // the statues whose angle follows the track. Wrapping it would lose that.
        if (try_statue(x, z, -2 * PI - 0.01 - db_noise_unit(db_hash3(n, 3, 303)) * 6, "tree", 14))
            trees++;
    }
    // billboards: bushes near the track's edges, pines along the field's border
    for (uint32_t n = 0, placed = 0; placed < (uint32_t)(want * 2) && n < (uint32_t)want * 60; n++) {
        double x = 25 + db_noise_unit(db_hash3(n, 4, 404)) * (extent - 50),
               z = 25 + db_noise_unit(db_hash3(n, 5, 404)) * (extent - 50);
        double off = cl.off_track(x, z);
        // Bushes keep to a belt 10 to 60 outside the dirt. They are not checked against statues,
        // so one may grow at the foot of a tree.
        if (off < 10 || off > 60 || cl.from_chords(x, z) < 8)
            continue;
        float size = (float)(2 + db_noise_unit(db_hash3(n, 6, 404)) * 1.5);
        billboards->push_back({(float)x, (float)z, size, 1.3f, "@bush.png"});
        placed++;
    }
    for (int k = 0; k < 48; k++) {
        // Spreads 48 pines round the border, 12 to a side, each shifted a little within its own
        // slot. The whole part of t is the side and the rest the place along it: k = 30 shifted by
        // 0.3 gives 2.525, just past the middle of side 2.
        double t = (k + db_noise_unit(db_hash3((uint32_t)k, 7, 505)) * 0.6) / 48 * 4, x, z;
        double inset = 8 + db_noise_unit(db_hash3((uint32_t)k, 8, 505)) * 6;
        int side = (int)t;
        double u = t - side;
        if (side == 0)
            x = u * extent, z = inset;
        else if (side == 1)
            x = extent - inset, z = u * extent;
        else if (side == 2)
            x = (1 - u) * extent, z = extent - inset;
        else
            x = inset, z = (1 - u) * extent;
        if (cl.off_track(x, z) < 20)
            continue;
        float size = (float)(24 + db_noise_unit(db_hash3((uint32_t)k, 9, 505)) * 14);
        // The ratio of 0.5 is that of the 64 x 128 picture.
        billboards->push_back({(float)x, (float)z, size, 0.5f, "@pine.png"});
    }
}

int db_scenery_write(const TrackDesign *d, const char *folder)
{
    std::vector<DbStatue> st;
    std::vector<DbBillboard> bb;
    db_scenery_place(d, &st, &bb);
    // statues and billboards are the game's global lists here, while st and bb hold the placed
    // scenery. The lists are created, filled, saved and freed in this order; st is still needed
    // afterwards to find room for the flaggers.
    track_objects_create();
    first_file_statue = 0;
    first_file_billboard = 0;
    for (const DbStatue &s : st) {
        Statue rec;
        memset(&rec, 0, sizeof rec);
        rec.x = s.x, rec.z = s.z, rec.angle = s.angle;
        std::string base = std::string("@") + s.kind;
        // The joined string dies at the end of the statement, so the record keeps the interned
        // name. The leading @ refers to the global archive, where db_step_scenery stores the file
        // without it.
        rec.model_name = kobl_intern((base + ".km").c_str());
        rec.texture_name = kobl_intern((base + ".png").c_str());
        rec.shape_name = kobl_intern((base + ".shp").c_str());
        kobl_array_append(&statues, &rec);
    }
    for (const DbBillboard &b : bb) {
        Billboard rec;
        memset(&rec, 0, sizeof rec);
        rec.x = b.x, rec.z = b.z, rec.size1 = b.height, rec.size2 = b.ratio;
        rec.r = rec.g = rec.b = rec.a = 255;
        rec.name = kobl_intern(b.texture);
        kobl_array_append(&billboards, &rec);
    }
    int ok = statues_save_to(folder) && billboards_save_to(folder);
    track_objects_free();

    // flaggers: the start official walking off the start straight, the lap board beside the
    // finish, and a flagger outside each turn of the lap watching the checkpoints round it
    std::vector<DbCheckpoint> cps;
    std::vector<int> first, normal;
    databuild_checkpoints(d, &cps, &first, &normal);
    std::string text;
    char line[512];
    double gate = trackline_gate_s(d);
    TrackLinePoint g = trackline_path_at(d, TRACK_PATH_START, gate + 14);
    double off = trackline_path_width(d, TRACK_PATH_START, gate + 14) / 2 + 8;
    snprintf(line, sizeof line, "[%f 0 %f] [%f 0 %f] 6 0.5 4\n@starter0.png @starter1.png @starter2.png @starter3.png @starter4.png\n",
             g.x, g.z, g.x - std::cos(g.heading) * off, g.z + std::sin(g.heading) * off);
    text += line;
    // a free spot beside the lap near s: off both paths and clear of the statues
    Clearance cl;
    cl.d = d;
    cl.build();
    // Tries eight places along the lap, nearest first, on the right and then the left. If all are
    // blocked it settles for the right side at s and returns false, so x and z are set either way
    // and callers needn't check.
    auto spot = [&](double s, double lateral, double *x, double *z) {
        for (double ds : {0.0, 12.0, -12.0, 25.0, -25.0, 40.0, -40.0, 60.0})
            for (double side : {1.0, -1.0}) {
                TrackLinePoint p = trackline_at(d, s + ds);
                double l = side * lateral;
                double px = p.x - std::cos(p.heading) * l, pz = p.z + std::sin(p.heading) * l;
                bool clear = cl.off_track(px, pz) > 4;
                for (const DbStatue &o : st)
                    clear = clear && std::hypot(o.x - px, o.z - pz) > db_scenery_radius(o.kind) + 2;
                if (clear) {
                    *x = px, *z = pz;
                    return true;
                }
            }
        TrackLinePoint p = trackline_at(d, s);
        *x = p.x - std::cos(p.heading) * lateral, *z = p.z + std::sin(p.heading) * lateral;
        return false;
    };
    double bx, bz;
    spot(d->finish_s + 8, d->width / 2 + 6, &bx, &bz);
    snprintf(line, sizeof line, "[%f 0 %f] 7 0.5\n@lapboard0.png @lapboard1.png @lapboard2.png @lapboard3.png\n", bx, bz);
    text += line;
    double lap = trackline_length(d);
    double arc_start = 0;
    for (int k = 0; k < d->lap.segment_count; k++) {
        const TrackSegment &g = d->lap.segments[k];
        // turn is in degrees and its sign only gives the direction: a radius of 40 turning -90 is
        // about 62.8 long. Straights must be added to arc_start as well, before the skip below, or
        // the later turns would be placed too early.
        double len = g.kind == TRACK_STRAIGHT ? g.length : g.radius * std::fabs(g.turn) * PI / 180;
        double s = arc_start + len / 2;
        arc_start += len;
        if (g.kind != TRACK_ARC)
            continue;
        double fx, fz;
        TrackLinePoint p = trackline_at(d, s);
        double out = p.curvature < 0 ? -1 : 1;
        double l = out * (d->width / 2 + 9);
        {
            // outside the turn, past the bales
            double px = p.x - std::cos(p.heading) * l, pz = p.z + std::sin(p.heading) * l;
            bool clear = cl.off_track(px, pz) > 4;
            for (const DbStatue &o : st)
                clear = clear && std::hypot(o.x - px, o.z - pz) > db_scenery_radius(o.kind) + 1;
            if (clear)
                fx = px, fz = pz;
            else
                spot(s, d->width / 2 + 9, &fx, &fz);
        }
        // the next two lap checkpoints from here
        int watch[2] = {-1, -1};
        // pick by distance along the lap
        double best[2] = {1e9, 1e9};
        for (int q : normal) {
            // Measures forward from 60 before the turn's middle, so a checkpoint slightly behind
            // it still counts. Adding lap keeps the remainder positive across the finish: with a
            // lap of 1000 and s = 40, a checkpoint at 990 comes out 10 ahead.
            double ahead = std::fmod(cps[(size_t)q].s - (s - 60) + lap, lap);
            if (ahead < best[0]) {
                // The old nearest moves to second place before it is replaced. The numbers kept
                // are indices into cps, the full list, and a place stays -1 when the lap has too
                // few checkpoints.
                best[1] = best[0], watch[1] = watch[0];
                best[0] = ahead, watch[0] = q;
            } else if (ahead < best[1]) {
                best[1] = ahead, watch[1] = q;
            }
        }
        snprintf(line, sizeof line, "[%f 0 %f] 6 0.5 %d %d -1 -1\n@flagger.png @flagger_wave.png\n", fx, fz,
                 watch[0], watch[1]);
        text += line;
    }
    std::string path = std::string(folder) + "/flaggers";
    FILE *fp = fopen(path.c_str(), "wb");
    ok = ok && fp && fwrite(text.data(), 1, text.size(), fp) == text.size();
    // fclose is called first so the file is closed even after a failed write, and its result
    // counts because buffered text may only reach the disk then.
    if (fp)
        ok = (fclose(fp) == 0) && ok;
    if (!ok)
        fprintf(stderr, "databuild: can't write the scenery of %s\n", d->folder);
    return ok;
}

int db_step_scenery(DbContext *ctx)
{
    const Kind kinds[] = {{"haybale", haybale_model, 0}, {"tuffblock", tuffblock_model, 0},
                          {"banner", banner_model, 0}, {"tree", tree_model, 0},
                          {"chuteboard", chuteboard_model, 0}};
    DbFont *font = db_font_open("DejaVuSans-Bold.ttf", 30, 1.0f);
    DbFont *small = db_font_open("DejaVuSans-Bold.ttf", 14, 1.0f);
    // Work goes on after a missing font, but with ok at 0 the chains below stop before adding
    // anything to the archive, and whichever font did open is still closed at the end.
    int ok = font && small;
    for (const Kind &k : kinds) {
        std::string km;
        std::vector<ShapeSphere> s = shape_of(k.name);
        std::string shp = db_shape_text(s.data(), (int32_t)s.size());
        DbCanvas pic = !strcmp(k.name, "haybale") ? haybale_picture()
                       : !strcmp(k.name, "tuffblock") ? tuffblock_picture()
                       : !strcmp(k.name, "chuteboard") ? chuteboard_picture()
                       : !strcmp(k.name, "banner") ? banner_picture(font, "QUELLIX MX")
                                                   : tree_picture();
        ok = ok && db_km_text(k.model(), &km) &&
             db_archive_add_gzip(&ctx->global, std::string(k.name) + ".km", km.data(), km.size()) &&
             db_archive_add(&ctx->global, std::string(k.name) + ".shp", shp.data(), shp.size()) &&
             add_png(ctx, (std::string(k.name) + ".png").c_str(), pic, 0);
    }
    ok = ok && add_png(ctx, "bush.png", bush_picture(), 1) && add_png(ctx, "pine.png", pine_picture(), 1);
    const float orange[4] = {0.95f, 0.5f, 0.1f, 1}, yellow[4] = {1.0f, 0.85f, 0.1f, 1}, white[4] = {0.97f, 0.97f, 0.97f, 1};
    const float green[4] = {0.1f, 0.6f, 0.2f, 1}, blue[4] = {0.2f, 0.3f, 0.8f, 1};
    // the start official: "30" up, the board turned, down, walking off, standing aside
    const int starter[5] = {HOLD_BOARD_UP, HOLD_BOARD_SIDE, HOLD_BOARD_DOWN, HOLD_WALK, HOLD_STAND};
    // The position in starter becomes the number in the file name, and db_scenery_write lists
    // starter0 to starter4 in that order, so reordering the poses changes the official's sequence.
    for (int k = 0; k < 5; k++) {
        char name[32];
        snprintf(name, sizeof name, "starter%d.png", k);
        ok = ok && add_png(ctx, name, person(starter[k], orange, white, 0, small, "30"), 1);
    }
    // the lap board: racing (green), half way (crossed: blue), last lap (white), finished (chequered)
    ok = ok && add_png(ctx, "lapboard0.png", person(HOLD_FLAG, blue, green, 0, small, NULL), 1) &&
         add_png(ctx, "lapboard1.png", person(HOLD_FLAG, blue, blue, 0, small, NULL), 1) &&
         add_png(ctx, "lapboard2.png", person(HOLD_WAVE, blue, white, 0, small, NULL), 1) &&
         add_png(ctx, "lapboard3.png", person(HOLD_WAVE, blue, white, 1, small, NULL), 1) &&
         add_png(ctx, "flagger.png", person(HOLD_STAND, orange, yellow, 0, small, NULL), 1) &&
         add_png(ctx, "flagger_wave.png", person(HOLD_WAVE, orange, yellow, 0, small, NULL), 1);
    if (font)
        db_font_close(font);
    if (small)
        db_font_close(small);
    return ok;
}
