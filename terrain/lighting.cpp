// The "lighting" file: sun, ambient light, sky, lens flares and fog.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "terrain/lighting.h"
#include "terrain/track_file.h"

float global_ambient[3] = {0.2f, 0.2f, 0.2f};
int sky_textures[5] = {0, 0, 0, 0, 0};
int sky_env_texture = 0;
float fog_color[3] = {1, 1, 1};
float fog_density = 0;
GrowArray flares = {NULL, 0, 0, (int32_t)sizeof(Flare)};
const char *sky_names[5] = {NULL, NULL, NULL, NULL, NULL};
const char *sky_env_name = NULL;
void (*light_fog_hook)(float density, const float color[3]) = NULL;

namespace {

const char *const kSkyKeys[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
// Same order as kSkyKeys, sky_names and sky_textures; light_load loads entry k when
// sky_textures[k] is still 0 after reading.
const char *const kSkyDefaults[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};

// A stream over the argument text, so it is read with the game's own scanf.
Stream *text_stream(const char *text)
{
    // The stream reads the caller's buffer in place, so the text must stay unchanged until the
    // stream is closed.
    FILE *f = fmemopen((void *)text, strlen(text), "r");
    if (!f)
        return NULL;
    Stream *s = (Stream *)mem_alloc(sizeof(Stream));
    memset(s, 0, sizeof(Stream));
    fs_stream_start(s, f, 0, INT32_MAX, "lighting");
    return s;
}

// Reads into a local first and copies only three finite numbers, so a malformed line keeps the
// earlier value: "[ 0.5 0.5 ]" scans two numbers, returns 0 and leaves out untouched.
int scan_vector(const char *arg, float out[3])
{
    // An empty argument cannot back a memory stream; it has no numbers anyway.
    if (!*arg)
        return 0;
    Stream *s = text_stream(arg);
    float v[3];
    int n = s ? fs_scanf(s, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) : 0;
    fs_fclose(s);
    if (n != 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return 0;
    memcpy(out, v, sizeof v);
    return 1;
}

void flares_reset(void)
{
    // light_free leaves no storage behind, so each load starts with a new block with room for 16
    // flares.
    free(flares.items);
    flares.items = mem_alloc(16 * sizeof(Flare));
    flares.capacity = 16;
    flares.count = 0;
    flares.elem_size = sizeof(Flare);
}

// One line: keyword and argument. 0 when the keyword is unknown.
int apply_line(char *line, Flare *building)
{
    char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    char *key = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
        p++;
    // The keyword's end is only remembered here. Writing the terminator at once would stop the
    // blank-skipping loop below on it and make every argument empty.
    char *key_end = p;
    while (*p == ' ' || *p == '\t')
        p++;
    char *arg = p;
    char *nl = strchr(arg, '\n');
    if (nl)
        *nl = '\0';
    *key_end = '\0';
    // A blank line counts as handled, so light_load goes on reading.
    if (!*key)
        return 1;
    if (!strcmp(key, "sun_vector")) {
        scan_vector(arg, sun_vector);
    } else if (!strcmp(key, "sun_color")) {
        scan_vector(arg, sun_color);
    } else if (!strcmp(key, "ambient")) {
        scan_vector(arg, ambient);
    } else if (!strcmp(key, "global_ambient")) {
        scan_vector(arg, global_ambient);
    } else if (!strcmp(key, "sky_env")) {
        // The argument points into the line buffer of light_load, which the next line overwrites,
        // so the name is kept interned.
        sky_env_name = kobl_intern(arg);
        sky_env_texture = tex_load(arg);
    } else if (!strcmp(key, "flare_element")) {
        Stream *s = *arg ? text_stream(arg) : NULL;
        float e[6];
        char name[1024];
        // The seven fields are the place (2), the colour (3), the size and the texture name; the
        // width 1023 leaves room in name for the terminator.
        int n = s ? fs_scanf(s, " [ %f %f ] [ %f %f %f ] %f %1023s", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5],
                             name)
                  : 0;
        fs_fclose(s);
        int k = building->element_count;
        bool finite = true;
        for (float x : e)
            finite = finite && std::isfinite(x);
        // Elements beyond FLARE_MAX_ELEMENTS are dropped while the flare itself goes on building.
        if (n == 7 && finite && k < FLARE_MAX_ELEMENTS) {
            building->element_place[k][0] = e[0];
            building->element_place[k][1] = e[1];
            memcpy(building->element_color[k], &e[2], 3 * sizeof(float));
            building->element_size[k] = e[5];
            building->element_name[k] = kobl_intern(name);
            building->element_texture[k] = tex_load(name);
            building->element_count++;
        }
    } else if (!strcmp(key, "flare_point") || !strcmp(key, "flare_vector")) {
        // The position line closes a flare: elements gathered from the lines before it belong to
        // it. The flare is appended before building is cleared, so the next one starts with no
        // elements.
        scan_vector(arg, building->pos);
        building->kind = !strcmp(key, "flare_point") ? 0 : 1;
        kobl_array_append(&flares, building);
        memset(building, 0, sizeof *building);
        building->kind = 1;
    } else if (!strcmp(key, "fog")) {
        Stream *s = *arg ? text_stream(arg) : NULL;
        float c[3], d;
        int n = s ? fs_scanf(s, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &d) : 0;
        fs_fclose(s);
        // Colour and density change together or not at all, so a partly readable line leaves the
        // fog as it was.
        if (n == 4 && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(d)) {
            memcpy(fog_color, c, sizeof c);
            fog_density = d;
        }
    } else {
        for (int k = 0; k < 5; k++)
            if (!strcmp(key, kSkyKeys[k])) {
                // One index k ties the keyword to its name and texture slots.
                sky_names[k] = kobl_intern(arg);
                sky_textures[k] = tex_load(arg);
                return 1;
            }
        // The key can be nearly as long as the 1024-byte line; cut to 950 characters, it fits here
        // together with the fixed words.
        char text[1100];
        snprintf(text, sizeof text, "Error reading lighting: Unknown identifier '%.950s'\n", key);
        msg_print(text);
        return 0;
    }
    return 1;
}

// Falls back to the texture cache's name when none was kept, and to "" when there is neither, so
// the caller's %s gets a string.
const char *element_name(const Flare *f, int k)
{
    const char *name = f->element_name[k];
    if (!name && f->element_texture[k])
        name = tex_name_by_id(f->element_texture[k]);
    return name ? name : "";
}

}  // namespace

// A second call is harmless, since free accepts the NULL left here. light_load builds the array
// again.
void light_free(void)
{
    free(flares.items);
    flares.items = NULL;
    flares.capacity = 0;
    flares.count = 0;
}

// Every value is reset before the file is opened, so nothing of an earlier track survives a
// missing file. In that case the return comes before the default sky textures are loaded and
// before the fog hook is called.
int light_load(const char *path)
{
    flares_reset();
    light_reset_defaults();
    for (int c = 0; c < 3; c++) {
        global_ambient[c] = 0.2f;
        fog_color[c] = 1;
    }
    for (int k = 0; k < 5; k++) {
        sky_textures[k] = 0;
        sky_names[k] = NULL;
    }
    sky_env_texture = 0;
    sky_env_name = NULL;
    fog_density = 0;
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return 0;
    Flare building;
    // Carries elements from line to line until a flare position line takes them; elements with no
    // such line after them are discarded at the end of the load.
    memset(&building, 0, sizeof building);
    building.kind = 1;
    char line[1024];
    while (fs_gets(s, line, sizeof line)) {
        // The tail of an over-long line belongs to it: skip it.
        if (!strchr(line, '\n')) {
            int c;
            while ((c = fs_getc(s)) >= 0 && c != '\n') {
            }
        }
        // An unknown keyword ends the reading, but values already read stay, the steps below still
        // run and the result is 1.
        if (!apply_line(line, &building))
            break;
    }
    fs_fclose(s);
    // Scales the direction to unit length, for example (0, 3, 4) with length 5 to (0, 0.6, 0.8).
    // The default (1, 1, 1) is scaled too when the file names no sun_vector.
    float len = sqrtf(sun_vector[0] * sun_vector[0] + sun_vector[1] * sun_vector[1] + sun_vector[2] * sun_vector[2]);
    if (len > 0 && std::isfinite(len)) {
        for (int c = 0; c < 3; c++)
            sun_vector[c] /= len;
    } else {
        // No direction to normalise: keep the default as it stands.
        for (int c = 0; c < 3; c++)
            sun_vector[c] = 1;
    }
    // Texture 0 covers both an absent keyword and a name that did not load. In the second case
    // sky_names still holds the file's name, so light_save_to writes that and not the default.
    for (int k = 0; k < 5; k++)
        if (!sky_textures[k])
            sky_textures[k] = tex_load(kSkyDefaults[k]);
    if (!sky_env_texture)
        sky_env_texture = tex_load("@sky-env.ppm");
    // Called with density 0 as well, so the receiver also learns that a track has no fog.
    if (light_fog_hook)
        light_fog_hook(fog_density, fog_color);
    return 1;
}

int light_save_to(const char *folder)
{
    std::string temp;
    Stream *s = track_save_open(folder, "lighting", &temp);
    if (!s)
        return 0;
    // The first failed write makes ok 0 and skips the rest; track_save_commit still runs and is
    // told the outcome.
    int ok = fs_printf(s, "sun_vector [%f %f %f]\n", sun_vector[0], sun_vector[1], sun_vector[2]) > 0 &&
             fs_printf(s, "sun_color [%f %f %f]\n", sun_color[0], sun_color[1], sun_color[2]) > 0 &&
             fs_printf(s, "ambient [%f %f %f]\n", ambient[0], ambient[1], ambient[2]) > 0 &&
             fs_printf(s, "global_ambient [%f %f %f]\n", global_ambient[0], global_ambient[1], global_ambient[2]) > 0;
    // Only names the file gave are written, so a side using its default gets no line and takes the
    // default again on loading.
    for (int k = 0; ok && k < 5; k++)
        if (sky_names[k])
            ok = fs_printf(s, "%s %s\n", kSkyKeys[k], sky_names[k]) > 0;
    if (ok && sky_env_name)
        ok = fs_printf(s, "sky_env %s\n", sky_env_name) > 0;
    const Flare *f = (const Flare *)flares.items;
    for (int i = 0; ok && f && i < flares.count; i++) {
        // Elements go out before their position line, the order apply_line needs to rebuild the
        // flare.
        for (int k = 0; ok && k < f[i].element_count; k++)
            ok = fs_printf(s, "flare_element [%f %f] [%f %f %f] %f %s\n", f[i].element_place[k][0],
                           f[i].element_place[k][1], f[i].element_color[k][0], f[i].element_color[k][1],
                           f[i].element_color[k][2], f[i].element_size[k],
                           element_name(&f[i], k)) > 0;
        ok = ok && fs_printf(s, "%s [%f %f %f]\n", f[i].kind == 0 ? "flare_point" : "flare_vector", f[i].pos[0],
                             f[i].pos[1], f[i].pos[2]) > 0;
    }
    // Density 0 is what light_load starts from, so no line is needed; the fog colour is then not
    // stored either.
    if (ok && fog_density != 0)
        ok = fs_printf(s, "fog [%f %f %f] %f\n", fog_color[0], fog_color[1], fog_color[2], fog_density) > 0;
    return track_save_commit(s, ok, temp, folder, "lighting");
}
