// What session start and track loading need from the front end: status frames,
// the Track choice's folder, the discovered tracks and their display names, the
// player's rider and the replay named on the command line; and the racing hooks
// of the lower layers that start-up installs with them.
#include "frontend/race_hooks.h"

#include "ui/gear_lists.h"
#include "frontend/loading_screen.h"
#include "frontend/menu_loop.h"
#include "frontend/main_routine.h"
#include "frontend/menu.h"
#include "ui/options.h"
#include "frontend/track_list.h"
#include "platform/kobl_log.h"
#include "platform/kobl_window.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/riderdraw.h"
#include "render/scene.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "sim/rider_dirt.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track_load.h"

#include <GL/gl.h>

#include <cstring>

namespace {

void status_frame(const char *text)
{
    if (!main_window) {
        kobl_log("%s\n", text);
        return;
    }
    FrameInfo *frame = kobl_gl_begin_frame(main_window);
    if (!frame) {
        kobl_log("%s\n", text);
        return;
    }
    scene_set_projection((float)frame->width, (float)frame->height);
    menu_set_projection(frame->width, frame->height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gui_loading_screen(text);
    kobl_gl_end_frame(main_window);
}

const char *track_option_dir(void)
{
    if (!track_dirs || track_count <= 0)
        return nullptr;
    int i = opt_track.index;
    if (i < 0 || i >= track_count)
        i = 0;
    return track_dirs[i];
}

const char *const *known_tracks(int *count)
{
    *count = track_count;
    return (const char *const *)track_dirs;
}

// The chosen variant's data name, NULL for "default" (entry 0) or a stale index.
const char *variant_file(const GrowArray &files, const ChoiceOption &choice)
{
    if (choice.index <= 0 || choice.index >= files.count || !files.items)
        return nullptr;
    return ((const char *const *)files.items)[choice.index];
}

void local_rider(SessionRiderDesc *out)
{
    if (opt_bike.values && opt_bike.index >= 0 && opt_bike.index < opt_bike.count)
        out->bike = opt_bike.values[opt_bike.index];
    out->number = opt_number.text && opt_number.text[0] ? opt_number.text : nullptr;
    out->body_skin = variant_file(gear_body_files, opt_rider_texture);
    out->head_skin = variant_file(gear_head_files, opt_head_texture);
    out->bike_skin = variant_file(gear_bike_files, opt_bike_texture);
    out->wheel_skin = variant_file(gear_wheel_files, opt_wheel_texture);
}

const char *playback(void) { return playback_path; }

// Session start puts the free camera above the viewed rider.
void camera_place(const float at[3])
{
    for (int k = 0; k < 3; k++)
        free_camera_position[k] = at[k];
}

} // namespace

void race_hooks_install(void)
{
    objgrid_install_track_hooks();
    lines_install_gate_hooks();
    ai_install_hooks();
    roost_install_track_hooks();
    rider_dirt_install_hooks();
    rider_contacts_install_hooks();
    rider_hooks.foot_points = riderdraw_foot_points;
    rider_hooks.target_point = lines_target_point;
    rider_hooks.race_start_tick = [] { return race_start_tick; };
    session_hooks.status_frame = status_frame;
    session_hooks.track_option_dir = track_option_dir;
    session_hooks.track_dirs = known_tracks;
    session_hooks.local_rider = local_rider;
    session_hooks.playback_path = playback;
    session_hooks.camera_place = camera_place;
    track_hooks.loading_frame = status_frame;
    track_hooks.display_name = track_list_display_name;
}
