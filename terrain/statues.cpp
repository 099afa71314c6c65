// Statues: placed models with optional collision shapes, and the "statues" file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "platform/kobl_util.h"
#include "terrain/terrain.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

#include "assets/model.h"

namespace {

// name with everything from the last c replaced by tail; "" when name has no c.
std::string replace_from_last(const char *name, char c, const char *tail)
{
    const char *at = strrchr(name, c);
    if (!at)
        return std::string();
    // "rock.png" with '.' and "_norm.png" gives "rock_norm.png".
    return std::string(name, (size_t)(at - name)) + tail;
}

bool ends_with(const char *name, const char *tail)
{
    // The length test comes first, so the pointer never moves before the start of a shorter name.
    size_t n = strlen(name), t = strlen(tail);
    return n >= t && strcmp(name + n - t, tail) == 0;
}

// Normal ("_norm") or specular ("_spec") map beside a texture, else beside the model.
int find_map(const char *texture_name, const char *model_name, const char *kind)
{
    static const char *const kExt[3] = {".seq", ".png", ".ppm"};
    // A repeating texture keeps its suffix behind the map kind: "wall-repeat.png" with "_norm"
    // looks for "wall_norm-repeat.seq", then .png, then .ppm.
    bool repeat = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
                  ends_with(texture_name, "-repeat.seq");
    // A texture name without the separator ends the search here, before the model's name is tried.
    if (!strchr(texture_name, repeat ? '-' : '.'))
        return 0;
    for (int k = 0; k < 3; k++) {
        std::string tail = std::string(kind) + (repeat ? "-repeat" : "") + kExt[k];
        int tex = tex_load(replace_from_last(texture_name, repeat ? '-' : '.', tail.c_str()).c_str());
        if (tex)
            return tex;
    }
    // The fallback replaces the model's extension and never adds "-repeat".
    if (!model_name || !strchr(model_name, '.'))
        return 0;
    for (int k = 0; k < 3; k++) {
        std::string tail = std::string(kind) + kExt[k];
        int tex = tex_load(replace_from_last(model_name, '.', tail.c_str()).c_str());
        if (tex)
            return tex;
    }
    return 0;
}

// A zero or non-finite vector is left as it is, since dividing by its length would spread NaN or
// infinity.
void normalise(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0 && std::isfinite(len)) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// out must not be a or b, because the inputs are still read after out[0] is written.
void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Names from statues_load sit in buffers the next record overwrites, so the statue keeps interned
// ones.
const char *keep_name(const char *name)
{
    return name ? kobl_intern(name) : NULL;
}

// The cache's name of what loaded, else the name as read.
const char *saved_name(const char *kept, const char *cached)
{
    if (cached)
        return cached;
    // statues_load turns the word "null" back into no name, so an absent name survives saving and
    // loading.
    return kept ? kept : "null";
}

}  // namespace

int statue_load_texture_variant(const char *name, const char *tail, const char *new_tail)
{
    if (!name || !tail || !new_tail || !ends_with(name, tail))
        return 0;
    // Swaps the tail: "rock.png" with ".png" and "_b.png" loads "rock_b.png".
    std::string variant = std::string(name, strlen(name) - strlen(tail)) + new_tail;
    return tex_load(variant.c_str());
}

void statue_orientation(float out[9], float x, float z, float angle)
{
    // Angles from 3.25 up, just above pi, are no rotation but mark a camera-facing statue, which
    // gets no turn of its own.
    if (angle >= 3.25f) {
        static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(out, kIdentity, sizeof kIdentity);
        return;
    }
    float X[3] = {cosf(angle), 0, -sinf(angle)};
    float Y[3] = {0, 1, 0};
    float Z[3];
    // Only angles above -2 pi lean with the ground; at or below that the statue keeps a vertical Y
    // axis whatever the slope.
    if (angle > (float)(-2 * M_PI)) {
        float h0 = terrain_height_at(terrain, x, z);
        float hx = terrain_height_at(terrain, x + 1, z);
        float hz = terrain_height_at(terrain, x, z + 1);
        // The step is measured after rounding, since x + 1 may not be exactly 1 away from a large
        // x. With steps of 1 and ground rising 0.5 along x, Y becomes (-0.5, 1, 0).
        float dx = (x + 1) - x, dz = (z + 1) - z;
        Y[0] = -(hx - h0) * dz;
        Y[1] = dx * dz;
        Y[2] = -(hz - h0) * dx;
    }
    cross(X, Y, Z);
    normalise(Z);
    // Y is made unit before it builds X, so the three axes stay orthonormal on a slope.
    normalise(Y);
    // On a slope the first X need not be perpendicular to Y, so it is rebuilt from Y and Z.
    cross(Y, Z, X);
    // The axes are stored as columns; angle 0 on level ground gives the identity.
    out[0] = X[0], out[1] = Y[0], out[2] = Z[0];
    out[3] = X[1], out[4] = Y[1], out[5] = Z[1];
    out[6] = X[2], out[7] = Y[2], out[8] = Z[2];
}

// Works out again what depends on the ground, so it is needed after the statue moves or the
// terrain below it changes; y_offset and angle are the inputs that persist.
void statue_settle(Statue *s)
{
    s->y = terrain_height_at(terrain, s->x, s->z) + s->y_offset;
    statue_orientation(s->orientation, s->x, s->z, s->angle);
}

// Returns the new index, or -1 when the array cannot grow. A missing model or shape does not stop
// the statue from being added. The object grid is not updated here; objgrid_insert or
// objgrid_rebuild does that.
int statue_add(float x, float y_offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name)
{
    Statue s;
    memset(&s, 0, sizeof s);
    // Nonzero only for camera-facing statues, for example 16 for angle 4; objgrid_collide_rider
    // uses that to collide them unrotated.
    s.face_camera = angle >= 3.25f ? powf(2, angle) : 0;
    s.model_name = keep_name(model_name);
    s.texture_name = keep_name(texture_name);
    s.shape_name = keep_name(shape_name);
    if (model_name)
        s.model = model_load(model_name);
    if (s.model && texture_name) {
        s.texture = tex_load(texture_name);
        // With shaders on, a normal map needs two texture units and a specular map three; with
        // shaders off both are looked for regardless.
        if (!(use_shaders && texture_unit_count < 2))
            s.normal_map = find_map(texture_name, model_name, "_norm");
        if (!(use_shaders && texture_unit_count < 3))
            s.specular_map = find_map(texture_name, model_name, "_spec");
    }
    if (shape_name) {
        s.shape = shape_instance(shape_name);
        if (!s.shape) {
            char text[1000];
            snprintf(text, sizeof text, "Warning: missing shape file %.900s", shape_name);
            msg_print(text);
        }
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    s.y = terrain_height_at(terrain, x, z) + y_offset;
    statue_orientation(s.orientation, x, z, angle);
    s.last_contact_tick = 0;
    s.last_contact_parts = 0;
    // The shape instance belongs to this statue alone, so it is freed when the statue cannot be
    // stored.
    if (!kobl_array_append(&statues, &s)) {
        free(s.shape);
        return -1;
    }
    return statues.count - 1;
}

int statues_load(const char *path)
{
    Stream *st = fs_fopen(path, "rb");
    if (!st)
        return 0;
    float v[4];
    char model[1024], texture[1024], shape[1024];
    // Reading stops at the first record without all seven fields; statues added before it stay and
    // the result is still 1.
    while (fs_scanf(st, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model, texture, shape) ==
           7) {
        // A record with a number that is not finite is skipped and reading goes on with the next.
        if (!track_record_finite(v, 4, "statues"))
            continue;
        // The second number is the height above the ground, not a world height; statue_add adds
        // the terrain height.
        statue_add(v[0], v[1], v[2], v[3], strcmp(model, "null") ? model : NULL,
                   strcmp(texture, "null") ? texture : NULL, strcmp(shape, "null") ? shape : NULL);
    }
    fs_fclose(st);
    return 1;
}

int statues_save_to(const char *folder)
{
    std::string temp;
    Stream *st = track_save_open(folder, "statues", &temp);
    if (!st)
        return 0;
    int ok = 1;
    const Statue *s = (const Statue *)statues.items;
    // Statues before first_file_statue are left out of the file.
    for (int i = first_file_statue; ok && s && i < statues.count; i++) {
        const char *model = saved_name(s[i].model_name, s[i].model ? model_get_name(s[i].model) : NULL);
        const char *texture = saved_name(s[i].texture_name, s[i].texture ? tex_name_by_id(s[i].texture) : NULL);
        const char *shape = saved_name(s[i].shape_name, s[i].shape ? shape_get_name(s[i].shape) : NULL);
        // y_offset is written instead of y, so a reloaded statue follows the ground as it is then.
        ok = fs_printf(st, "[%f %f %f] %f %s %s %s\n", s[i].x, s[i].y_offset, s[i].z, s[i].angle, model, texture,
                       shape) > 0;
    }
    return track_save_commit(st, ok, temp, folder, "statues");
}

int statues_save(void)
{
    return statues_save_to(track_folder().c_str());
}
