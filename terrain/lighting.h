// Track lighting values read by the ground shading and the scene.
#pragma once

// Direction toward the sun (unit length once a "lighting" file was read; the
// default (1, 1, 1) is used as it stands), sun colour and ambient colour.
extern float sun_vector[3];
extern float sun_color[3];
extern float ambient[3];

// Back to the defaults (1, 1, 1), (1, 1, 1), (0.5, 0.5, 0.5).
void light_reset_defaults(void);

#include "platform/kobl_util.h"

enum { FLARE_MAX_ELEMENTS = 8 };

struct Flare {
    float pos[3];  // a point (kind 0) or a direction toward the light (kind 1)
    float screen_x, screen_y;
    float element_place[FLARE_MAX_ELEMENTS][2];
    float element_color[FLARE_MAX_ELEMENTS][3];
    float element_size[FLARE_MAX_ELEMENTS];
    int element_texture[FLARE_MAX_ELEMENTS];
    // Element texture names as read (interned), for writing the file again.
    const char *element_name[FLARE_MAX_ELEMENTS];
    int element_count;
    int kind;  // 0 "flare_point", 1 "flare_vector"
    float visibility;
};

extern float global_ambient[3];
extern int sky_textures[5];  // north, east, south, west, up
extern int sky_env_texture;
extern float fog_color[3];
extern float fog_density;    // 0 = no fog
extern GrowArray flares;     // of Flare
// Sky and environment texture names as given by the file (interned), NULL = default.
extern const char *sky_names[5];
extern const char *sky_env_name;

// Set by the renderer: takes the fog settings after a "lighting" file was read.
extern void (*light_fog_hook)(float density, const float color[3]);

// Reads a "lighting" file; its absence leaves the defaults without sky or fog.
// 1 when the file opened.
int light_load(const char *path);
// Writes the lighting values as a "lighting" file into folder + "/lighting" (an "@"
// data name or a plain path), through a temporary file. 1 or 0.
int light_save_to(const char *folder);
// Frees the flares.
void light_free(void);
