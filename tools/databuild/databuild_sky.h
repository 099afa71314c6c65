// The sky and the sun: one sky function (gradient, clouds, the sun's disc and glow) that
// the five sky-box faces and the angular environment map are rendered from, with the
// sun where the tracks' lighting puts it; the lens-flare element images and the flare
// the tracks' lighting lists; the thrown dirt's clod sprite "@roost.png".
#pragma once
#include <string>
#include <vector>

struct DbContext;
struct Flare;

// Colour of the sky seen along direction d (any length), 0..1 each; sun toward the sun.
void db_sky_colour(const float d[3], const float sun[3], float out[3]);
// World direction of texel (i, j) (j from the top row) of a side w x h sky face:
// face 0 north (-z), 1 east (+x), 2 south (+z), 3 west (-x), 4 up, as the scene's sky box
// maps them.
void db_sky_face_direction(int face, int i, int j, int w, int h, float out[3]);
// World direction of texel (i, j) of the angular environment map; 0 outside its circle.
int db_sky_env_direction(int i, int j, int w, int h, float out[3]);
// The one sun of the sample tracks (unit length, toward the sun).
void db_sky_sun(float out[3]);

// The lens flare of a sun toward dir, with the element images' data names.
Flare db_sun_flare(const float dir[3]);

// "@sky-n.ppm" .. "@sky-u.ppm", "@sky-env.ppm", the flare images and "@roost.png".
int db_step_sky(DbContext *ctx);
