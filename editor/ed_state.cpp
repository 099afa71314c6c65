// The editor's state: start and end with the track, the view's sizes, the undo
// ring of heights and shading, and the mode changes that checkpoint.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "platform/kobl_log.h"
#include "ui/gui.h"
#include "ui/ui_window.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"

// The one state shared by input, tools and panel. A null track means that no editor session is
// running, and the entry points test for that.
EditorState ed;

// Indexed by mode id, so the order must match ed_mode_buttons.
const char *const ed_mode_names[ED_MODE_COUNT] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};

namespace {

// Widened before multiplying, so that a large side can't overflow int.
size_t vertex_count(const TerrainField *t) { return (size_t)t->side * (size_t)t->side; }

// The hook receives only the track, so the window is kept here from the time of installation.
KoblWindow *hook_window = nullptr;

void hook_init(TerrainField *t) { ed_init(hook_window, t); }

} // namespace

void ed_install_track_hooks(KoblWindow *window)
{
    hook_window = window;
    track_hooks.editor_init = hook_init;
    track_hooks.editor_free = ed_free;
}

// Counts the leading tiles whose code names the tile itself in both bytes, and stops at the first
// that doesn't. Tile 3 counts with 0x030300, for example, but not with 0x030400.
int ed_plain_tile_count(const TerrainField *t)
{
    int k = 0;
    while (k < t->tile_count && k < TERRAIN_MAX_TILES) {
        int code = t->tile_transition[k];
        if (((code >> 16) & 255) != k || ((code >> 8) & 255) != k)
            break;
        k++;
    }
    return k;
}

void ed_init(KoblWindow *window, TerrainField *track)
{
    // Releases the buffers of an earlier session before their pointers are overwritten.
    if (ed.track)
        ed_free();
    ed.held = ed.panning = ed.stroke_steps = 0;
    ed.mode = 0;
    ed.gate = ed.gradient = ed.point = ed.last_billboard = -1;
    ed.billboard = ed.statue = ed.decal = 0;
    ed.drag = 0;
    ed.hovered_widget = -1;
    ed.cached_mouse_x = ed.cached_mouse_y = -1;
    ed.window = window;
    ed.track = track;
    ed.view_x = ed.view_z = track->extent / 2.0f;
    ed.gradients = GrowArray{nullptr, 0, 0, (int32_t)sizeof(EditorGradient)};
    ed.gradients.items = mem_alloc(16 * sizeof(EditorGradient));
    ed.gradients.capacity = 16;
    size_t n = vertex_count(track);
    for (UndoLevel &u : ed.undo) {
        u.shading = (uint8_t *)mem_alloc(n * 3);
        u.heights = (float *)mem_alloc(n * sizeof(float));
    }
    ed.undo_levels = 0;
    ed.undo_next = 0;
    ed.snapshot = (float *)mem_alloc(n * sizeof(float));
    // ed_checkpoint stores nothing for a clean field, so the flag is set to make the unedited
    // track the first undo level.
    ed.dirty = 1;
    ed_checkpoint();
    int plain = ed_plain_tile_count(track);
    // Tile numbers start at 0: six plain tiles give a maximum of 5, and none or one gives 0.
    ed_tile.max = plain > 1 ? plain - 1 : 0;
    if (ed_tile.value > ed_tile.max)
        ed_tile.value = ed_tile.max;
    ed_load_edinfo();
    ed.status = "OK";
    kobl_log("Editor started on a field of %d x %d vertices\n", track->side, track->side);
}

void ed_free(void)
{
    // Makes a second call harmless, as both pointers are cleared below.
    if (!ed.track && !ed.snapshot)
        return;
    std::free(ed.snapshot);
    ed.snapshot = nullptr;
    for (UndoLevel &u : ed.undo) {
        std::free(u.shading);
        std::free(u.heights);
        u.shading = nullptr;
        u.heights = nullptr;
    }
    // The gradients' own data must go before the array that holds them.
    ed_gradient_free_all();
    std::free(ed.gradients.items);
    ed.gradients.items = nullptr;
    ed.gradients.capacity = ed.gradients.count = 0;
    ed.undo_levels = ed.undo_next = 0;
    ed.track = nullptr;
    ed.held = ed.panning = 0;
}

// The extent divided by 2^zoom: 1024 shows 512 at zoom 1 and 8192 at zoom -3. An overflow gives 0
// instead of infinity.
float ed_visible_height(void)
{
    if (!ed.track)
        return 1.0f;
    float v = ed.track->extent / std::exp2((float)ed_zoom.value);
    return std::isfinite(v) ? v : 0.0f;
}

float ed_feet_per_pixel(void)
{
    return window_height > 0 ? ed_visible_height() / (float)window_height : 0.0f;
}

// One percent of the visible height but at least 1: a height of 512 gives 5.12, and 50 gives 1.
float ed_handle_size(void)
{
    float h = ed_visible_height() * 0.01f;
    return h > 1.0f ? h : 1.0f;
}

// The window's centre maps to the view position. Both axes divide by the height, so the scale is
// equal: in an 800 x 600 window showing 300 units, pixel x = 700 lies 300 / 600 * 300 = 150 right
// of view_x.
void ed_screen_to_world(float px, float py, float *x, float *z)
{
    float v = ed_visible_height();
    float wh = window_height > 0 ? (float)window_height : 1.0f;
    *x = (px - (float)(window_width / 2)) / wh * v + ed.view_x;
    *z = (py - (float)(window_height / 2)) / wh * v + ed.view_z;
}

void ed_cursor_world(float *x, float *z) { ed_screen_to_world((float)mouse_x, (float)mouse_y, x, z); }

void ed_checkpoint(void)
{
    ed.status = "OK";
    // Repeated calls without an edit between them add no duplicate levels.
    if (!ed.dirty || !ed.track)
        return;
    TerrainField *t = ed.track;
    size_t n = vertex_count(t);
    ed.dirty = 0;
    // The snapshot holds the heights as of the latest checkpoint or undo.
    std::memcpy(ed.snapshot, t->heights, n * sizeof(float));
    UndoLevel &u = ed.undo[ed.undo_next];
    std::memcpy(u.heights, t->heights, n * sizeof(float));
    if (t->shading)
        std::memcpy(u.shading, t->shading, n * 3);
    // Once the ring is full the oldest level is overwritten, and undo_levels stays at
    // ED_UNDO_LEVELS.
    ed.undo_next = (ed.undo_next + 1) % ED_UNDO_LEVELS;
    if (ed.undo_levels < ED_UNDO_LEVELS)
        ed.undo_levels++;
}

void ed_undo(void)
{
    // Stores pending edits as the newest level, which is then the one dropped below.
    ed_checkpoint();
    // The newest level equals the present field, so going back needs at least two.
    if (ed.undo_levels <= 1 || !ed.track) {
        ed.status = "No more undo levels!";
        return;
    }
    TerrainField *t = ed.track;
    size_t n = vertex_count(t);
    ed.undo_levels--;
    ed.undo_next = (ed.undo_next + ED_UNDO_LEVELS - 1) % ED_UNDO_LEVELS;
    // undo_next is the slot after the newest level. With 3 levels and next at 3, slot 2 is dropped
    // and slot 1 restored. Adding ED_UNDO_LEVELS keeps the remainder from going negative.
    const UndoLevel &u = ed.undo[(ed.undo_next + ED_UNDO_LEVELS - 1) % ED_UNDO_LEVELS];
    ed.dirty = 0;
    std::memcpy(ed.snapshot, u.heights, n * sizeof(float));
    std::memcpy(t->heights, u.heights, n * sizeof(float));
    if (t->shading)
        std::memcpy(t->shading, u.shading, n * 3);
    t->edit_count++;
    // Any vertex may have changed, so the whole field is marked.
    terrain_set_lowdetail_dirty(t, 0, 0, t->side, t->side);
    ed.status = "Undo!";
}

void ed_set_mode(int mode)
{
    if (mode < 0 || mode >= ED_MODE_COUNT || mode == ed.mode)
        return;
    // Edits made in the old mode get their own undo level before the switch.
    ed_checkpoint();
    ed.mode = mode;
}
