// The track editor: a top view of the loaded track with sixteen tool modes
// (height brushes, Snap, gradients, surface painting, gates, billboards,
// statues, decals), an eight-level undo ring of heights and shading, the
// "edinfo" file of the editor's gradients, and saving the track folder.
//
// Units: feet in the world (x right, z down on the editor's screen), pixels in
// the window (y down). The editor reads the window size (window_width,
// window_height) and the mouse (mouse_x, mouse_y) that the frame loop keeps.
// The tools work on whatever TerrainField ed_init was given, so they run
// without a window; only ed_draw needs OpenGL.
#pragma once
#include <cstdint>

#include "ui/options.h"
#include "platform/kobl_util.h"

struct KoblWindow;
struct Stream;
struct TerrainField;

enum {
    ED_MODE_COUNT = 16,
    ED_UNDO_LEVELS = 8,
    ED_HELD_WIDGET = 0x10000,  // held: a panel widget index with this bit
    ED_STATUS_SIZE = 112,
    // Hostile "edinfo" files cannot make the editor hold more than this.
    ED_MAX_GRADIENTS = 1024,
    ED_MAX_POINTS = 4096,
};

enum EdMode {
    ED_RAISE = 0,
    ED_LOWER = 1,
    ED_SMOOTH = 2,
    ED_SMUDGE = 3,
    ED_SNAP = 4,
    ED_GRADIENT_LINEAR_PAINT = 5,
    ED_GRADIENT_LINEAR_ADD = 6,
    ED_GRADIENT_RADIAL_PAINT = 7,
    ED_GRADIENT_RADIAL_ADD = 8,
    ED_GRADIENT_PLACEMENT = 9,
    ED_GRADIENT_EDIT = 10,
    ED_TIMING_GATE = 11,
    ED_BILLBOARDS = 12,
    ED_STATUES = 13,
    ED_TILEMAP = 14,
    ED_DECALS = 15,
};

struct UndoLevel {
    uint8_t *shading;  // side x side x 3, a copy of the terrain's shading
    float *heights;    // side x side
};

struct GradientPoint {
    float distance;  // feet along the axis from the start
    float height;
};

// A ramp: an axis on the ground and a height profile along it. The type of
// point i is the type of the segment from point i to point i + 1.
struct EditorGradient {
    float start_x, start_z, end_x, end_z;
    GrowArray points;         // of GradientPoint, ascending distances
    GrowArray segment_types;  // of uint8_t: 1 Curve, anything else Line
};
enum { ED_SEGMENT_LINE = 0, ED_SEGMENT_CURVE = 1 };

struct EditorState {
    int32_t hovered_widget;  // index in ed_hit_table, -1 none
    char status_buffer[ED_STATUS_SIZE];
    int32_t cached_mouse_x, cached_mouse_y;
    KoblWindow *window;
    TerrainField *track;
    float *snapshot;  // heights at the last checkpoint: every blend reads its base here
    int32_t dirty;    // heights changed since the last checkpoint
    float view_x, view_z;  // world point at the window's centre
    int32_t held;          // 0 nothing, 1 a stroke, widget | ED_HELD_WIDGET
    int32_t panning;
    int32_t stroke_steps;
    float pan_anchor_x, pan_anchor_y;
    int32_t mode;
    int32_t gate;  // selected checkpoint, -1 none
    int32_t drag;  // 0 nothing or a new item, 1 position, 2 handle
    float smudge_x, smudge_z;
    GrowArray gradients;  // of EditorGradient
    int32_t point;
    int32_t gradient;
    int32_t billboard;
    int32_t last_billboard;
    int32_t statue;
    int32_t decal;
    UndoLevel undo[ED_UNDO_LEVELS];
    int32_t undo_next;
    int32_t undo_levels;
    const char *status;
};
extern EditorState ed;

// The mode names, which are also the labels of the mode buttons.
extern const char *const ed_mode_names[ED_MODE_COUNT];

// The tool panel's widgets (their values are the editor's settings; they start
// at their defaults every run and are not saved).
extern MenuButton ed_mode_buttons[ED_MODE_COUNT];
extern ChoiceOption ed_submode;
extern MenuButton ed_save_button;
extern NumberOption ed_zoom, ed_strength, ed_focus, ed_radius;
extern NumberOption ed_billboard_spacing, ed_billboard_height;
extern MenuButton ed_new_gradient, ed_copy_gradient;
extern ChoiceOption ed_segment_type;
extern NumberOption ed_granularity;
extern MenuButton ed_set_from_terrain, ed_flatten;
extern NumberOption ed_tile;
extern NumberOption ed_decal_spacing;
extern ChoiceOption ed_orientation, ed_hide_different;
extern MenuButton ed_dummy;
enum {
    ED_WIDGET_SUBMODE = 16,
    ED_WIDGET_SAVE = 17,
    ED_WIDGET_ZOOM = 18,
    ED_WIDGET_STRENGTH = 19,
    ED_WIDGET_FOCUS = 20,
    ED_WIDGET_RADIUS = 21,
    ED_WIDGET_BILLBOARD_SPACING = 22,
    ED_WIDGET_BILLBOARD_HEIGHT = 23,
    ED_WIDGET_NEW_GRADIENT = 24,
    ED_WIDGET_COPY_GRADIENT = 25,
    ED_WIDGET_SEGMENT_TYPE = 26,
    ED_WIDGET_GRANULARITY = 27,
    ED_WIDGET_SET_FROM_TERRAIN = 28,
    ED_WIDGET_FLATTEN = 29,
    ED_WIDGET_TILE = 30,
    ED_WIDGET_DECAL_SPACING = 31,
    ED_WIDGET_ORIENTATION = 32,
    ED_WIDGET_HIDE_DIFFERENT = 33,
    ED_WIDGET_DUMMY = 34,
    ED_WIDGET_COUNT = 35,
};
enum { ED_SUBMODE_ASSIGN = 0, ED_SUBMODE_RAISE_ONLY = 1, ED_SUBMODE_LOWER_ONLY = 2 };
enum { ED_ORIENT_COPY = 0, ED_ORIENT_RANDOM = 1, ED_ORIENT_FLOW = 2, ED_ORIENT_FLOW2 = 3, ED_ORIENT_UPHILL = 4 };
// The widgets' rectangles in id order, NULL-terminated.
extern PixelRect *const ed_hit_table[ED_WIDGET_COUNT + 1];
// Puts every panel widget back to its default value (tests; a new run starts so).
void ed_panel_defaults(void);

// Start and end with the track (installed as track loading hooks).
void ed_init(KoblWindow *window, TerrainField *track);
void ed_free(void);
// While the editor is enabled, track loading starts and ends the editor.
void ed_install_track_hooks(KoblWindow *window);

// One input event; 1 when the editor consumed it. Tab is never consumed, and a
// left press on a panel widget returns 0 so the frame loop sees it as well.
int ed_handle_input(int32_t code, int32_t pressed);
// Once per fixed step while the editor view is shown.
void ed_update(void);
// Once per frame: the top view and the panel.
void ed_draw(void);
// The panel alone, through the widget kit's sink (the layout without a window).
void ed_draw_panel(void);
// Drawing helpers of the top view (GL, on the ground plane y = 0).
void ed_draw_ring(float x, float z, float radius, float width);
void ed_draw_marker(float radius, float length, float width);
void ed_draw_gradient(int index);
// The hovered panel widget handles an event code (a press, or 16 while dragging).
void ed_panel_key(int code);

// Derived sizes: visible height V = extent / 2^Zoom, feet per pixel, handle size.
float ed_visible_height(void);
float ed_feet_per_pixel(void);
float ed_handle_size(void);
void ed_screen_to_world(float px, float py, float *x, float *z);
// The mouse's world point.
void ed_cursor_world(float *x, float *z);

void ed_checkpoint(void);
void ed_undo(void);
// Changes the mode; a real change takes a checkpoint first.
void ed_set_mode(int mode);
// Saves the track folder; 1 when every file was written.
int ed_save(void);
int ed_save_edinfo(void);
void ed_load_edinfo(void);

// Brushes, Snap and tile painting (one dab each, at the cursor).
void ed_brush_dab(void);
void ed_snap_dab(void);
void ed_tile_dab(void);
float ed_coarse_height_grid(int level, int i, int j);
float ed_coarse_height(int level, float x, float z);
void ed_tile_set_corner(TerrainField *t, int tx, int tz, int kind, int mask);
// The same, optionally also rewriting a tile whose corners already match and
// writing through the terrain's lock (the dozer's variant).
void ed_tile_match(TerrainField *t, int tx, int tz, int kind, int mask, int keep_matching, int obey_lock);
// The eight neighbours of a painted tile with the corners each shares with it.
struct EdTileNeighbour {
    int dx, dz, mask;
};
extern const EdTileNeighbour ed_tile_neighbours[8];
// The four corner kinds of a tile code in the order of bits 8, 4, 2, 1.
void ed_tile_corners(int code, int out[4]);
// Count of leading plain ground tiles, which bounds the "Tile" slider.
int ed_plain_tile_count(const TerrainField *t);

// Gradients (all profile operations act on the selected gradient).
EditorGradient *ed_selected_gradient(void);
int ed_gradient_new(void);
void ed_gradient_reset_profile(void);
void ed_gradient_copy(void);
void ed_gradient_set_from_terrain(void);
int ed_gradient_is_flat(const EditorGradient *g);
void ed_gradient_append_point(EditorGradient *g, float distance, float height, int type);
float ed_gradient_profile_at(float distance);
float ed_gradient_slope(int point);
float ed_gradient_curve_eval(int segment, float t);
float ed_gradient_linear_value(float x, float z);
float ed_gradient_radial_value(float x, float z);
void ed_gradient_placement_press(void);
void ed_gradient_placement_drag(void);
void ed_gradient_placement_release(void);
void ed_gradient_edit_click(void);
void ed_gradient_edit_drag(void);
void ed_gradient_free_all(void);

// Timing gates, billboards, statues and decals (presses, drags, keys).
void ed_gate_press(void);
void ed_gate_drag(void);
void ed_billboard_press(void);
void ed_billboard_drag(void);
void ed_billboard_delete(void);
void ed_billboard_apply_height(void);
void ed_statue_press(void);
void ed_statue_drag(void);
void ed_statue_duplicate(void);
void ed_statue_delete(void);
void ed_decal_click(void);
void ed_decal_drag(void);
void ed_decal_place(int step);
void ed_decal_erase(float radius);
// "p": writes "track.pov" into the track folder; 1 when it was written.
int pov_export(void);
// The scene identifier of a model or texture name (letters, digits and '_').
void pov_write_ident(Stream *stream, const char *name);
