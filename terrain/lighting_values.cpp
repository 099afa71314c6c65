/*
 * Holds the sun and ambient values with the reset that light_load calls before reading.
 */
#include "terrain/lighting.h"

float sun_vector[3] = {1, 1, 1};
float sun_color[3] = {1, 1, 1};
float ambient[3] = {0.5f, 0.5f, 0.5f};

void light_reset_defaults(void)
{
    for (int c = 0; c < 3; c++) {
        sun_vector[c] = 1;
        sun_color[c] = 1;
        ambient[c] = 0.5f;
    }
}
