// "tileinfo": keyword lines describing each tile's texture, friction and rolling
// resistance by speed, and up to four dirt emitters.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "terrain/terrain.h"
#include "terrain/terrain_textures.h"
#include "terrain/tiles.h"

// Kind 0 is the starting state; a reader that uses the emitter must set the kind afterwards.
void roost_type_defaults(RoostType *r, int texture)
{
    r->kind = 0;
    r->texture = texture;
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = (float)(M_PI / 2);
    r->fast_angle = (float)(M_PI / 16);
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    r->fade_a = -2;
}

namespace {

// Lower bound for keys read from the file. It keeps a real point distinct from unused curve slots,
// whose key is 0.
const float MIN_KEY = 1.0f / 1048576.0f;  // 2^-20

// The tile being described. Keyword lines collect here until "addtile" copies it into the tables,
// so a half-described tile never reaches them. The counts tell how many rows of each array are
// valid.
struct Draft {
    int texture;
    uint8_t *pixels;
    int width, height;
    float friction[8][2];  // value, key
    int friction_n;
    float roll[8][3];      // a, b, key
    int roll_n;
    RoostType roost[4];
    int roost_n;
    std::string name;
};

// Resetting the counts is enough for the curve rows, since rows at or above the count are not
// read. The emitters are refilled because the four of them are copied whole.
void draft_reset(Draft *d)
{
    d->texture = 0;
    d->pixels = NULL;
    d->width = d->height = 0;
    d->friction_n = 0;
    d->roll_n = 0;
    d->roost_n = 0;
    d->name.clear();
    int roost_tex = terrain_texture_load("@roost.png");
    for (RoostType &r : d->roost)
        roost_type_defaults(&r, roost_tex);
}

// Stable insertion sort of the first n rows by their last column.
template <int W>
void sort_by_key(float (*rows)[W], int n)
{
    // The strict comparison leaves rows with equal keys in file order. With at most 8 rows,
    // swapping neighbours is cheap enough.
    for (int a = 1; a < n; a++)
        for (int b = a; b > 0 && rows[b][W - 1] < rows[b - 1][W - 1]; b--)
            for (int c = 0; c < W; c++) {
                float tmp = rows[b][c];
                rows[b][c] = rows[b - 1][c];
                rows[b - 1][c] = tmp;
            }
}

// Writes the slot at tile_count, so the caller must have checked that it is below
// TERRAIN_MAX_TILES; the loop condition in tileinfo_read does this.
void draft_store(Draft *d, TerrainField *t, std::vector<std::string> *names)
{
    int k = t->tile_count;
    t->tile_textures[k] = d->texture;
    t->tile_pixels[k] = d->pixels;
    t->tile_width[k] = d->width;
    t->tile_height[k] = d->height;
    // Points may come in any order in the file, so they are sorted before being copied to the
    // curves.
    sort_by_key<2>(d->friction, d->friction_n);
    sort_by_key<3>(d->roll, d->roll_n);
    TileCurves *cv = &t->curves;
    for (int e = 0; e < 8; e++) {
        cv->friction[k][e] = e < d->friction_n ? d->friction[e][0] : 1.0f;
        cv->friction_key[k][e] = e < d->friction_n ? d->friction[e][1] : 0.0f;
        cv->roll_resist[k][e][0] = e < d->roll_n ? d->roll[e][0] : 5.0f;
        cv->roll_resist[k][e][1] = e < d->roll_n ? d->roll[e][1] : 15.0f;
        cv->roll_resist_key[k][e] = e < d->roll_n ? d->roll[e][2] : 0.0f;
    }
    // With no points given, the first slot already holds the default value; a key of 1 makes it a
    // one-point curve instead of an unused slot.
    if (d->friction_n == 0)
        cv->friction_key[k][0] = 1.0f;
    if (d->roll_n == 0)
        cv->roll_resist_key[k][0] = 1.0f;
    for (int s = 0; s < 4; s++)
        t->roost[k][s] = d->roost[s];
    // Pushed together with the count, so names[k] belongs to tile k when the transitions are
    // worked out.
    names->push_back(d->name);
    t->tile_count = k + 1;
}

// strtod that refuses what is no finite number of float range.
int read_float(const char *text, double *out)
{
    char *end;
    double v = strtod(text, &end);
    // The range is checked here because callers cast to float. Text after the number is ignored:
    // "3abc" reads as 3.
    if (end == text || !std::isfinite(v) || v > FLT_MAX || v < -FLT_MAX)
        return 0;
    *out = v;
    return 1;
}

// Cuts the argument into items at blanks and control separators; a double-quoted
// stretch belongs to its item without the quotes.
std::vector<std::string> roost_items(const char *arg)
{
    std::vector<std::string> items;
    const char *p = arg;
    for (;;) {
        while (*p && strchr(" \f\n\r\t\b", *p))
            p++;
        if (!*p)
            break;
        std::string item;
        // Quotes may start in the middle of an item: texture="a b.png" size=2 gives two items, the
        // first being texture=a b.png. An unclosed quote runs to the end of the argument.
        while (*p && !strchr(" \f\n\r\t\b", *p)) {
            if (*p == '"') {
                p++;
                while (*p && *p != '"')
                    item += *p++;
                if (*p == '"')
                    p++;
            } else {
                item += *p++;
            }
        }
        items.push_back(item);
    }
    return items;
}

void warn(const char *what)
{
    char line[256];
    snprintf(line, sizeof line, "tileinfo warning: bad %s\n", what);
    msg_print(line);
}

// Applies one key=value item. The key groups are tried in turn and the first match returns, so the
// warning at the end is reached only by unknown keys.
void apply_roost_item(RoostType *r, const std::string &item)
{
    struct FloatKey {
        const char *key;
        float RoostType::*field;
    };
    static const FloatKey FLOATS[] = {
        {"count", &RoostType::count},         {"dig", &RoostType::dig},
        {"slip_threshold", &RoostType::slip_threshold},
        {"slow_angle", &RoostType::slow_angle}, {"fast_angle", &RoostType::fast_angle},
        {"slow_speed", &RoostType::slow_speed}, {"fast_speed", &RoostType::fast_speed},
        {"size", &RoostType::size},           {"grow", &RoostType::grow},
        {"drag", &RoostType::drag},           {"vscale", &RoostType::vscale},
        {"randomize", &RoostType::randomize},
    };
    struct ByteKey {
        const char *key;
        uint8_t RoostType::*field;
    };
    static const ByteKey BYTES[] = {
        {"r", &RoostType::r}, {"g", &RoostType::g}, {"b", &RoostType::b}, {"a", &RoostType::a}};
    struct FadeKey {
        const char *key;
        int8_t RoostType::*field;
    };
    static const FadeKey FADES[] = {{"fade_r", &RoostType::fade_r},
                                    {"fade_g", &RoostType::fade_g},
                                    {"fade_b", &RoostType::fade_b},
                                    {"fade_a", &RoostType::fade_a}};

    const char *s = item.c_str();
    auto value_of = [s](const char *key) -> const char * {
        size_t n = strlen(key);
        // The '=' must follow directly, so "r" does not match "randomize=15" and "fade_r" is not
        // taken for another key.
        return strncmp(s, key, n) == 0 && s[n] == '=' ? s + n + 1 : NULL;
    };
    const char *v;
    double num;
    if ((v = value_of("texture"))) {
        r->texture = terrain_texture_load(v);
        return;
    }
    if ((v = value_of("splash"))) {
        // Zero or an unreadable number leaves the kind as it was, without a warning.
        if (read_float(v, &num) && num != 0)
            r->kind = 2;
        return;
    }
    for (const FloatKey &k : FLOATS)
        if ((v = value_of(k.key))) {
            if (read_float(v, &num)) {
                r->*k.field = (float)num;
            } else {
                // A bad number sets 0 and does not bring back the default: "size=x" gives 0, not
                // 0.25.
                r->*k.field = 0;
                warn(k.key);
            }
            return;
        }
    for (const ByteKey &k : BYTES)
        if ((v = value_of(k.key))) {
            // Values outside the int range have no byte: refused like a bad number.
            if (read_float(v, &num) && num > -2147483648.0 && num < 2147483648.0) {
                // The fraction is cut and the rest wraps modulo 256: 300 becomes 44 and -1 becomes
                // 255. Going through int64_t keeps the cast from double defined.
                r->*k.field = (uint8_t)((int64_t)num & 0xff);
            } else {
                r->*k.field = 0;
                warn(k.key);
            }
            return;
        }
    for (const FadeKey &k : FADES)
        if ((v = value_of(k.key))) {
            double step = 0;
            int ok = read_float(v, &num);
            if (ok) {
                // The file counts in 1/128 of the stored step, cut toward zero: -256 becomes -2,
                // and 100 becomes 0.
                step = num * (1.0 / 128);
                ok = step > -2147483648.0 && step < 2147483648.0;
            }
            if (ok) {
                // Steps outside the signed byte wrap: a step of 200 is stored as -56.
                r->*k.field = (int8_t)(uint8_t)((int64_t)step & 0xff);
            } else {
                r->*k.field = 0;
                warn(k.key);
            }
            return;
        }
    char line[128];
    snprintf(line, sizeof line, "tileinfo warning: unknown roost parameter '%.40s'\n", s);
    msg_print(line);
}

}  // namespace

// Lines up to an "addtile" describe that tile, and each one starts the next from defaults. Lines
// after the last "addtile" add no tile.
int tileinfo_read(TileLineSource *src, TerrainField *t)
{
    std::vector<std::string> names;
    Draft d;
    t->tile_count = 0;
    draft_reset(&d);
    char line[1024];
    // The table limit is tested before reading, so a full table ends the loop without taking
    // another line from the source.
    while (t->tile_count < TERRAIN_MAX_TILES && src->gets(src->ctx, line, sizeof line)) {
        char *p = line;
        p += strspn(p, " \t\r\n");
        if (!*p)
            continue;
        size_t klen = strcspn(p, " \t\r\n");
        std::string key(p, klen);
        char *arg = p + klen;
        arg += strspn(arg, " \t");
        // Only the line end is cut. Trailing blanks stay in the argument and so become part of a
        // texture name.
        arg[strcspn(arg, "\r\n")] = 0;

        if (key == "texture") {
            // The name is kept even when loading fails, because the transition codes are derived
            // from names and not from images.
            d.name = arg;
            if (t->render_method == 1) {
                // A later "texture" line replaces the earlier one; if its image does not load, the
                // tile is left without pixels.
                d.pixels = NULL;
                d.width = d.height = 0;
                if (!terrain_image_load(arg, &d.pixels, &d.width, &d.height)) {
                    d.pixels = NULL;
                    d.width = d.height = 0;
                }
            } else {
                d.texture = terrain_texture_load(arg);
            }
        } else if (key == "friction") {
            float v, k;
            if (d.friction_n >= 8) {
                msg_print("tileinfo warning: too many friction points\n");
            } else if (sscanf(arg, "%f %f", &v, &k) < 2 || !std::isfinite(v) || !std::isfinite(k)) {
                msg_print("tileinfo warning: bad friction parameters\n");
            } else {
                // Negative friction becomes 0, and a key of 0 or less is raised to MIN_KEY.
                d.friction[d.friction_n][0] = v > 0 ? v : 0;
                d.friction[d.friction_n][1] = k > MIN_KEY ? k : MIN_KEY;
                d.friction_n++;
            }
        } else if (key == "roll_resist") {
            float a, b, k;
            if (d.roll_n >= 8) {
                msg_print("tileinfo warning: too many roll_resist points\n");
            } else if (sscanf(arg, "%f %f %f", &a, &b, &k) < 3 || !std::isfinite(a) ||
                       !std::isfinite(b) || !std::isfinite(k)) {
                msg_print("tileinfo warning: bad roll_resist parameters\n");
            } else {
                d.roll[d.roll_n][0] = a > 0 ? a : 0;
                d.roll[d.roll_n][1] = b > 0 ? b : 0;
                d.roll[d.roll_n][2] = k > MIN_KEY ? k : MIN_KEY;
                d.roll_n++;
            }
        } else if (key == "roost") {
            if (d.roost_n >= 4) {
                msg_print("tileinfo warning: too many roost types\n");
            } else {
                // The slot is taken before its items are read, so an emitter with bad items still
                // counts toward the four. Kind 1 comes first because a "splash" item may turn it
                // into 2.
                RoostType *r = &d.roost[d.roost_n++];
                r->kind = 1;
                for (const std::string &item : roost_items(arg))
                    apply_roost_item(r, item);
            }
        } else if (key == "addtile") {
            draft_store(&d, t, &names);
            draft_reset(&d);
        } else {
            char msg[1024];
            snprintf(msg, sizeof msg, "tileinfo warning: Unknown identifier '%.950s'\n", key.c_str());
            msg_print(msg);
        }
    }

    // The c_str pointers stay valid because names no longer changes.
    std::vector<const char *> list;
    for (const std::string &s : names)
        list.push_back(s.c_str());
    tile_set_transitions(t, list.data());
    return 1;
}
