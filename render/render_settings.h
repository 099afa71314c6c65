// The settings the drawing reads. The options live in the front end, above this
// module; the frame loop copies their current values in before each frame, so
// these always mirror the option records (defaults: the options' defaults).
#pragma once

struct RenderSettings {
    float field_of_view;        // "Field Of View", degrees
    float first_person_height;  // "1st Person Height", 0..1
    float first_person_angle;   // "1st Person Angle", degrees
    int hide_first_person_rider;  // "Hide 1st Person Rider"
    float ghost_fade_distance;  // "Ghost Fade Distance", ft
    int rigid_camera;           // "Rigid 3rd person camera"
    float model_detail;         // "Model Geometric Detail"
    int lens_flares;            // "Enable Lens Flares"
    int fugly;                  // --fugly: plain look, no sky
    int print_orientation;      // --print-orientation
    int billboard_lookahead;    // billboard texture batching window
};
extern RenderSettings render_settings;

// The window's size in pixels, as the frame began.
extern int render_window_width, render_window_height;
