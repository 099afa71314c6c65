// The 3-D world of a race for one eye point and view rotation: projection, sky box,
// terrain, riders, statues, the sorted billboards (scenery, flaggers, thrown dirt),
// fading ghost riders and lens flares; the flaggers' animation from the race state.
// Rotations are nine floats, row-major, whose columns are the camera's right, up
// and backward axes. Units are feet. Game thread, inside a frame.
#pragma once
#include <cstdint>

struct Statue;
struct Billboard;

enum { SCENE_SKY_FACES = 5 };
constexpr float SCENE_NEAR = 0.25f;
constexpr float SCENE_FAR = 5000.0f;

// Half extents of the view on the eye-space plane at depth 1, where the 2-D layers draw.
extern float view_half_width, view_half_height;
// Per-frame counters (reset by scene_render_world).
extern int32_t billboards_drawn;
extern int32_t texture_switches;
// Alpha the statue and rider drawing put into the material (1; lowered for ghosts).
extern float object_alpha;
// The GL state the statue and rider models draw in: lighting on, a white material at
// object_alpha, alpha blending, and 2-D textures modulated by the lighting.
void scene_begin_lit_models(void);
// Pushes the model-view matrix and moves it to a model placed at position with the
// rotation (row-major, columns the model's axes in the world); the caller pops it.
void scene_push_placement(const float position[3], const float rotation[9]);
// Per-slot alpha of the last frame.
extern float scene_rider_alpha[40];

// Half extents for a window and field of view (degrees): a window wider than 4:3
// keeps the vertical extent of a 4:3 window.
void scene_view_extents(float width, float height, float fov_degrees, float *half_width, float *half_height);
void scene_set_projection(float width, float height);
void scene_render_world(const float eye[3], const float rotation[9], int first_person_slot);
void scene_draw_statues(const float eye[3]);
void scene_draw_statue(Statue *statue, const float eye[3], int pass);
void scene_draw_lens_flares(const float eye[3], const float rotation[9]);
// Depth-buffer value (0..1) to the linear depth fraction (z - 0.25) / 4999.75.
float scene_depth_to_distance(float depth);

// Ghost alpha of a replayed rider at distance d from the local one, fade distance g.
float scene_ghost_alpha(float d, float g);
// Draw mode of slot j: 1 first person hidden, 2 first person, 0 normal.
int scene_draw_mode(int slot, int first_person_slot, int hide_first_person);
// Works out scene_rider_alpha for every slot with a rider.
void scene_rider_alphas(void);

// Billboards: keys from the backward axis b and the eye, the visible indices sorted
// far to near into the first half of billboard_order (then -1); returns how many.
// No allocation: the order array holds two ints per billboard.
int scene_sort_billboards(Billboard *list, int count, int *order, const float b[3], const float eye[3]);
// The stable four-pass radix sort by key of n indices (in, scratch of n); result in in.
void scene_radix_sort(const Billboard *list, int *in, int *scratch, int n);
// Texture batching of a sorted list (ends with -1) with right vector r and lookahead n.
void scene_batch_billboards(const Billboard *list, int *order, const float r[3], const float eye[3], int lookahead);

// The flaggers at this race tick (walker, board, flags for downed riders).
void scene_update_flaggers(void);
// The laps the board counts for the leader's gates passed g.
int scene_board_laps(int g);
// Walker texture index 0..4 and progress e (0..1) at time t for settle s0 and period.
int scene_walker_frame(double t, double s0, double period, float *e);
// Board texture index 0..3 for laps L.
int scene_board_frame(int laps);

// Lens flares: the visibility of one flare at screen point (sx, sy) with the view
// extents, given its pixel's colour (RGB) and depth fraction; kind 1 a direction.
float scene_flare_visibility(int kind, float sx, float sy, float eye_depth, float hw, float hh,
                             const uint8_t rgb[3], float depth_fraction);

// How the flares read the frame (a test may replace it): colour and depth at a pixel.
struct ScenePixelReader {
    void (*color)(int x, int y, uint8_t rgb[3]);
    float (*depth)(int x, int y);
};
extern ScenePixelReader scene_pixel_reader;

// Draws one rider (installed by the bike and rider drawing).
extern void (*scene_draw_rider)(int slot, int mode, const float eye[3]);
