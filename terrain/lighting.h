// Track lighting values read by the ground shading and the scene.
#pragma once

// Direction toward the sun (unit length once a "lighting" file was read; the
// default (1, 1, 1) is used as it stands), sun colour and ambient colour.
extern float sun_vector[3];
extern float sun_color[3];
extern float ambient[3];

// Back to the defaults (1, 1, 1), (1, 1, 1), (0.5, 0.5, 0.5).
void light_reset_defaults(void);
