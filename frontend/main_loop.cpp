// The frame loop: draw by view, mix, pace, then the fixed steps with their
// events, channels, interface keys and gating.
#include "assets/msg.h"
#include "editor/editor.h"
#include "frontend/console.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "frontend/loading_screen.h"
#include "frontend/frame_clock.h"
#include "frontend/hud.h"
#include "frontend/main_routine.h"
#include "frontend/menu.h"
#include "frontend/menu_loop.h"
#include "frontend/rider_sources.h"
#include "frontend/screenshot.h"
#include "frontend/video_modes.h"
#include "frontend/views.h"
#include "platform/kobl_audio.h"
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_signals.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window.h"
#include "race/net.h"
#include "race/race.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/render_settings.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider_contacts.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/track.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

namespace {

// Runs the game one frame at a time on a single MainLoop that main_loop_begin resets and
// main_loop_pass advances. A pass corrects the view mode, draws, mixes the engines and paces the
// frame, and only then runs the fixed steps up to the new time, so a picture shows the state the
// previous pass's steps left. Each step first drains its events through handle_event, then sums
// the controls into channels, and a gate chosen from the view, the menu and the network decides
// how much of the rest runs. The view mode and the pause flag link the two halves: events and
// steps change them, and drawing, sound and later steps read them.
struct MainLoop {
    FramePacer pacer;
    LoopIO io;
    double now;
    int view_mode;
    int paused;
    int mouse_left_held;
    int mouse_x, mouse_y;
    MenuMouse menu_mouse;
    int geometry_changes;  // the window's, as the mouse last saw them
    int noted_screen;  // menu_screen as the previous event of this step left it
    float channels[CHANNEL_COUNT];
    StickyDab sticky_dab;
    long frames;
    long steps;
};

// Joins whole seconds and microseconds into one double, so 12 s and 500000 us give 12.5.
double io_now(void *)
{
    int s = 0, us = 0;
    kobl_time_now(&s, &us);
    return s + us * 1e-6;
}

// Rounds to whole microseconds before splitting, so a carry reaches the seconds: 1.9999996 becomes
// 2000000 and splits into 2 s and 0 us, never 1 s and 1000000 us. Negative times become 0.
void split_time(double t, int *s, int *us)
{
    long long total = std::llround(t * 1e6);
    if (total < 0)
        total = 0;
    *s = (int)(total / 1000000);
    *us = (int)(total % 1000000);
}

void io_sleep(void *, double seconds)
{
    int s, us;
    split_time(seconds, &s, &us);
    kobl_sleep(s, us);
}

// Returns 0 with *code untouched when no event is handed out. The window layer writes an unsigned
// code, hence the local that is converted afterwards.
int io_event_until(void *, double time, int *code, int *pressed)
{
    int s, us;
    split_time(time, &s, &us);
    uint32_t c = 0;
    if (!kobl_next_event_until(main_window, &c, pressed, s, us))
        return 0;
    *code = (int)c;
    return 1;
}

int io_event_untimed(void *, int *code, int *pressed)
{
    uint32_t c = 0;
    if (!kobl_next_event_untimed(main_window, &c, pressed))
        return 0;
    *code = (int)c;
    return 1;
}

// The viewed rider: rider_slots[viewed_slot], local when slot_control is 0.
int have_track(void) { return track_dir != nullptr; }
// Null when viewed_slot is out of range or its slot is empty, so callers test the result before
// using it.
Rider *viewed_rider(void)
{
    return viewed_slot >= 0 && viewed_slot < RACE_SLOTS ? rider_slots[viewed_slot] : nullptr;
}
int have_viewed_rider(void) { return viewed_rider() != nullptr; }
int viewed_is_local(void) { return have_viewed_rider() && slot_control[viewed_slot] == SLOT_HUMAN; }
int menu_open(void) { return menu_screen >= 0; }
int online(void) { return net_server_address != nullptr; }
int net_connected(void) { return net_socket != -1; }

// Leaving the editor: the bikes stand on the edited ground again.
void drop_bikes(void)
{
    // The ground is brought up to date first, because the loop below tests the bikes against it.
    terrain_refresh_full(terrain);
    dJointGroupID group = bike_get_contact_group();
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Rider *r = rider_slots[slot];
        if (!r)
            continue;
        // The bike is tested 0.125 above where it will end up. A bike that is clear at once
        // returns to its old height; one that collides three times rises 0.125 + 3 * 0.25 and then
        // drops 0.125, a net 0.75. Nothing here lowers a bike below where it stood.
        bike_translate(r, 0.0f, 0.125f, 0.0f);
        // Bounded: a bike never climbs more than a few thousand feet.
        for (int k = 0; k < 16384 && bike_collide_terrain(r); k++) {
            bike_translate(r, 0.0f, 0.25f, 0.0f);
            // Contacts from the height just left must not pile up over the tries or reach the next
            // simulation step.
            if (group)
                dJointGroupEmpty(group);
        }
        bike_translate(r, 0.0f, -0.125f, 0.0f);
    }
    if (group)
        dJointGroupEmpty(group);
}

// --warp: once the leader has the race's laps, the race restarts with the grid
// turned one gate on.
void warp_restart(void)
{
    if (running_order_count <= 0)
        return;
    const Rider *leader = rider_slots[running_order[0].slot];
    if (!leader || timing_laps_for_gates(leader->gates_passed) < race_finish_laps)
        return;
    int last = race_grid[MAIN_SLOTS - 1];
    // Walks down from the top so that each entry is copied before it is overwritten; the saved
    // last entry then wraps to the front. A grid of 2, 0, 0 would become 0, 2, 0.
    for (int i = MAIN_SLOTS - 1; i > 0; i--)
        race_grid[i] = race_grid[i - 1];
    race_grid[0] = last;
    // The time limit is passed in steps: minutes times 60, divided by SIM_STEP, with any fraction
    // dropped by the cast.
    session_start(race_grid, 0, opt_record.index, (int32_t)(opt_minutes.value * 60 / SIM_STEP), (int32_t)opt_laps.value,
                  opt_skill.index);
}

// Offers one event to its possible takers in order of priority; most of them return once they have
// used it. The bindings and the mouse button state come before every early return, so they also
// see releases that arrive while a menu or a key capture is active.
void handle_event(MainLoop *L, int code, int pressed)
{
    menu_note_screen(&L->noted_screen);
    controls_key_event(main_bindings, MAIN_BINDING_ROWS, code, pressed);
    if (code == key_mouse_left)
        L->mouse_left_held = pressed;
    if (menu_capture_event(code, pressed))
        return;
    // There is no return here: if a menu is open after the toggle, the same Esc also goes on to
    // the menu branch below.
    if (pressed && code == key_esc)
        menu_toggle_on_esc();
    // The window's close: the quit screen, where a second close ends the game.
    if (pressed && code == (int)KOBL_CLOSE && menu_screen != MENU_QUIT) {
        // Only a close outside the quit screen gets here. With MENU_QUIT already showing, the
        // event falls through to menu_handle_key.
        menu_open_quit();
        return;
    }
    if (menu_open()) {
        int x, y;
        if (pressed && code == key_mouse_left && kobl_event_pointer(main_window, &x, &y))
            menu_mouse_click(&L->menu_mouse, x, y);
        if (pressed)
            menu_handle_key(code);
        if (!have_track())
            L->view_mode = VIEW_TITLE;
        // An open menu swallows everything, so pause, Tab, playback and screenshot keys do nothing
        // behind it.
        return;
    }
    // A key_code of 0 never matches, here and in the similar tests below, so an option without a
    // key cannot fire on an event with code 0.
    if (pressed && opt_console_key.key_code && code == opt_console_key.key_code && L->view_mode != VIEW_EDITOR) {
        menu_open(MENU_CONSOLE);
        return;
    }
    if (L->view_mode == VIEW_TITLE)
        return;
    // The editor has first refusal. What it does not take goes on, which is how Tab can still
    // leave it.
    if (L->view_mode == VIEW_EDITOR && ed_handle_input(code, pressed))
        return;
    if (!pressed)
        return;
    if (opt_pause_key.key_code && code == opt_pause_key.key_code && !online()) {
        L->paused = !L->paused;
        return;
    }
    if (opt_step_key.key_code && code == opt_step_key.key_code && L->paused) {
        race_step();
        return;
    }
    if (code == 9) {
        // Code 9 is Tab. The next view is worked out first, but view_mode still holds the old one
        // during the test below, so the bikes are dropped exactly when the editor is being left.
        int next = view_after_tab(L->view_mode, main_options.editor_enabled);
        if (L->view_mode == VIEW_EDITOR)
            drop_bikes();
        L->view_mode = next;
        return;
    }
    if (opt_rewind_key.key_code && code == opt_rewind_key.key_code) {
        race_seek_playback(-1.0f, 0);
        return;
    }
    if (opt_skip_key.key_code && code == opt_skip_key.key_code) {
        race_seek_playback(1.0f, main_options.accurate_skip);
        return;
    }
    bool prev = opt_prev_key.key_code && code == opt_prev_key.key_code;
    bool next = opt_next_key.key_code && code == opt_next_key.key_code;
    if (prev || next) {
        // The view may move to another bike when the viewed one is not a local rider's, when
        // connected without a place in the race, or with spy set. Otherwise a local player stays
        // on their own bike.
        if (!viewed_is_local() || (net_connected() && net_race_position == NET_NO_SLOT) || spy) {
            // Slots are listed in running order, so previous and next follow race position rather
            // than slot number. The array relies on running_order_count not exceeding RACE_SLOTS.
            int order[RACE_SLOTS];
            for (int i = 0; i < running_order_count; i++)
                order[i] = running_order[i].slot;
            viewed_slot = view_pick_bike(order, running_order_count, viewed_slot, prev ? -1 : 1);
        }
        return;
    }
    if (opt_screenshot_key.key_code && code == opt_screenshot_key.key_code && L->view_mode != VIEW_EDITOR)
        screenshot_save();
}

// One fixed step, called by frame_run_steps with the MainLoop as ctx and the step's own time. All
// events handed out for that time are handled before the axes are read, so a key press already
// counts in this step's channels.
void fixed_step(void *ctx, double time, int)
{
    MainLoop *L = (MainLoop *)ctx;
    L->steps++;
    int code, pressed;
    L->noted_screen = menu_screen;
    while (frame_step_event(&L->io, time, L->now, &code, &pressed))
        handle_event(L, code, pressed);
    menu_capture_axes_step();
    controls_read_axes(main_bindings, MAIN_BINDING_ROWS);
    controls_sum(main_bindings, MAIN_BINDING_ROWS, L->channels);

    int gate = view_step_gate(L->view_mode, menu_open(), viewed_is_local(), online());
    // A frozen step still handles events and reads controls, but skips the network tick and the
    // race.
    if (gate == STEP_FROZEN)
        return;
    if (gate == STEP_EDITOR) {
        ed_update();
        // Offline, editing ends the step here. Online, the network and the race must carry on
        // while the editor is open.
        if (!online())
            return;
    } else if (gate == STEP_SPECTATOR) {
        if (L->view_mode == VIEW_CHASE)
            camera_chase_keys(L->channels);
        else if (L->view_mode == VIEW_FREE)
            camera_free_keys(terrain, L->channels,
                             have_viewed_rider() ? rider_get_frame_body(viewed_rider()) : nullptr, L->paused);
    } else if (gate == STEP_CONTROLS) {
        if (time_trial_mode && L->channels[CHANNEL_BACK_UP] > 0.5f && opt_time_trial_abort.index == 1)
            session_time_trial_restart();
        // The rider is looked up after the possible restart above, not before, so a pointer from
        // the old session is never driven.
        if (viewed_is_local())
            controls_drive_rider(viewed_rider(), L->channels, &L->sticky_dab);
    }
    // A pause set before going online would otherwise hold the race still, since the pause key is
    // ignored online.
    if (online())
        L->paused = 0;
    net_tick();
    if (!have_track())
        L->view_mode = VIEW_TITLE;
    if (!L->paused && L->view_mode != VIEW_TITLE) {
        // Online before the server's clock is known the race waits.
        if (!(online() && net_server_tick < 1))
            race_step();
        // With --record-audio: one step of stereo sample frames from the readback mix.
        if (record_audio_file) {
            // Two bytes go out per sample frame, one for each channel, so 100 frames per step
            // write 200 bytes. Audio is taken only in steps that reach this point, so the file
            // follows those steps and not the wall clock.
            if (const uint8_t *chunk = kobl_audio_render(kobl_audio_current_handle()))
                std::fwrite(chunk, 1, 2 * (size_t)samples_per_step, record_audio_file);
        }
    }
}

void write_video_frame(void)
{
    int w = window_width, h = window_height;
    if (w <= 0 || h <= 0)
        return;
    // Zeroed: a window that draws nowhere reads back nothing, and its frames stay black.
    unsigned char *pixels = (unsigned char *)std::calloc((size_t)w * h, 3);
    if (!pixels)
        return;
    // Rows must be packed without padding, which the pack alignment of 1 set at start-up ensures.
    // With GL's default of 4, a 5-pixel row would take 16 bytes instead of 15 and overrun the
    // buffer.
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    std::printf("P6\n%d %d\n255\n", w, h);
    // The buffer holds the bottom row first.
    std::fwrite(pixels, 3, (size_t)w * h, stdout);
    std::free(pixels);
}

// The drawing's view of the options, as they stand this frame.
void sync_render_settings(void)
{
    RenderSettings &r = render_settings;
    r.field_of_view = (float)opt_fov.value;
    r.first_person_height = (float)opt_first_person_height.value;
    r.first_person_angle = (float)opt_first_person_angle.value;
    r.hide_first_person_rider = opt_hide_rider.index == 1;
    r.ghost_fade_distance = (float)opt_ghost_fade_distance.value;
    r.rigid_camera = opt_rigid_camera.index == 1;
    r.model_detail = (float)opt_model_detail.value;
    r.lens_flares = opt_lens_flare.index == 1;
    r.fugly = main_options.fugly;
    r.print_orientation = main_options.print_orientation;
    for (int k = 0; k < 3; k++)
        chase_anchor[k] = main_options.chase_center[k];
}

// A white line with its shadow, centred across the window, in a frame 30 lines
// high whose first line sits 1 line below the top.
void draw_status_text(float lines_down, const char *text)
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    gui_begin_2d_left(30.0f);
    if (lines_down != 0.0f)
        gui_sink->translate(0.0f, -lines_down);
    // The frame is 30 units high, so its width follows the view's shape: half sizes of 4 and 3
    // give 40. A zero height gives 0 instead of a division by zero.
    float width = view_half_height > 0.0f ? 30.0f * view_half_width / view_half_height : 0.0f;
    gui_text_centered(GuiColor{1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, width, text, 1);
    gui_end_2d();
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

// Engine sound: every rider's stream, louder with no menu open, quieter under a
// menu over a rider that is not ours, silent when paused or editing.
void mix_engine_sounds(const MainLoop *L)
{
    float factor = 0.0f;
    if (!L->paused && L->view_mode != VIEW_EDITOR)
        factor = !menu_open() ? 1.0f : !viewed_is_local() ? 0.25f : 0.0f;
    // A volume of 10 gives full gain; a volume of 5 under a menu over another's rider gives 0.25 *
    // 5 * 0.1 = 0.125. Engines are still mixed at gain 0, not skipped.
    float gain = factor * (float)opt_volume.value * 0.1f;
    for (int slot = 0; slot < RACE_SLOTS && slot < ENGSND_SLOTS; slot++)
        if (rider_slots[slot] && engine_sounds[slot].sound)
            engsnd_mix(rider_slots[slot], &engine_sounds[slot], gain);
}

// Draws one frame; 0 when the swap failed.
int draw_frame(MainLoop *L)
{
    FrameInfo *frame = kobl_gl_begin_frame(main_window);
    // No drawable frame is not a failure: returning 1 keeps the loop running, so sound, events and
    // steps go on.
    if (!frame)
        return 1;
    window_width = frame->width;
    window_height = frame->height;
    // Only a windowed run lets xres and yres follow the window, so a fullscreen size does not
    // replace the stored windowed one.
    if (video_mode_at_open == VIDEO_MODE_WINDOWED) {
        xres = window_width;
        yres = window_height;
    }
    render_window_width = window_width;
    render_window_height = window_height;
    groundtex_set_window_size(window_width, window_height);  // the editor's view composes too
    sync_render_settings();
    scene_set_projection((float)window_width, (float)window_height);
    switch (L->view_mode) {
    case VIEW_ON_BIKE:
        if (Rider *r = viewed_rider())
            camera_render_rider_view(rider_get_rider_body(r), viewed_slot);
        break;
    case VIEW_CHASE:
        if (Rider *r = viewed_rider()) {
            float eye[3], rot[9];
            camera_chase(terrain, r, viewed_is_local(), eye, rot);
            // The listener is published and the world drawn with a zero velocity; the bike's own
            // velocity is filled in only afterwards.
            for (float &v : listener_velocity)
                v = 0;
            camera_publish_listener(eye, rot);
            scene_render_world(eye, rot, -1);
            const dReal *v = dBodyGetLinearVel(rider_get_frame_body(r));
            for (int k = 0; k < 3; k++)
                listener_velocity[k] = (float)v[k];
        }
        break;
    case VIEW_FREE: {
        float eye[3], rot[9];
        camera_free(eye, rot);
        camera_publish_listener(eye, rot);
        scene_render_world(eye, rot, -1);
        break;
    }
    case VIEW_EDITOR:
        ed_draw();
        scene_set_projection((float)window_width, (float)window_height);  // the editor's view is orthographic
        break;
    case VIEW_TITLE:
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gui_loading_screen("");
        break;
    }
    // The 2-D layers draw over the scene's projection.
    menu_set_projection(window_width, window_height);
    if (!main_options.hidden_hud) {
        if (L->view_mode == VIEW_ON_BIKE || L->view_mode == VIEW_CHASE)
            hud_draw(viewed_slot);
        hud_draw_overlay(viewed_slot);
    }
    // Captured before the pause text, warm-up notice and menu are drawn, so none of them appears
    // in the video, while the HUD does.
    if (main_options.record_video && !L->paused && L->view_mode != VIEW_TITLE)
        write_video_frame();
    if (L->paused && !main_options.hidden_pause)
        draw_status_text(0.0f, "Paused");
    if (viewed_is_local() && net_connected() && net_race_position == NET_NO_SLOT)
        draw_status_text(27.0f, "Warmup mode - collisions disabled");
    menu_frame_draw();
    if (main_options.glfinish)
        glFinish();
    return kobl_gl_end_frame(main_window);
}

} // namespace

namespace {
MainLoop loop;
double loop_started;
} // namespace

void main_loop_begin(void)
{
    MainLoop &L = loop;
    // Clears everything left from an earlier run, so the fields set below must come after it.
    L = MainLoop{};
    L.io = LoopIO{nullptr, io_now, io_sleep, io_event_until, io_event_untimed};
    L.view_mode = VIEW_ON_BIKE;
    L.geometry_changes = kobl_window_geometry_changes(main_window);
    frame_pacer_init(&L.pacer, io_now(nullptr));
    // The HUD and console keep pointers into the pacer, which stay valid because loop has static
    // storage. A MainLoop on the stack would leave them dangling.
    hud_frame_dt_min = &L.pacer.frame_dt_min;
    hud_frame_dt_max = &L.pacer.frame_dt_max;
    console_frame_histogram = L.pacer.frame_histogram;
    loop_started = L.pacer.last_time;
}

// Returns 0 when a quit was requested or the swap failed, and 1 to be called again.
int main_loop_pass(void)
{
    MainLoop &L = loop;
    if (quit_requested)
        return 0;
    // The last pass's steps may have removed the track or the viewed rider, so the view is checked
    // before anything is drawn from it.
    L.view_mode = view_fixup(L.view_mode, have_track(), have_viewed_rider(), viewed_is_local());
    if (!draw_frame(&L))
        return 0;
    L.frames++;
    if (kobl_audio_current_handle()) {
        mix_engine_sounds(&L);
        kobl_audio_update(kobl_audio_current_handle());
    }
    // Online the server's clock scales the step.
    PaceSettings pace{main_options.lock_fps, main_options.warp, net_connected(), net_server_tick, race_tick,
                      race_start_tick};
    // Also sets L.now, the time the events and fixed steps below are measured against, so it must
    // run before them.
    double dt = frame_pace(&L.pacer, &pace, &L.io, &L.now);
    game_time += dt;
    L.mouse_x = cursor_axis_x ? kobl_axis_read(cursor_axis_x) : 0;
    L.mouse_y = cursor_axis_y ? kobl_axis_read(cursor_axis_y) : 0;
    main_sync_render_method();  // the next track load takes the menu's choice
    // A mode switch moved or resized the window under the pointer: the pointer's new
    // place in it is no move of the mouse.
    int changes = kobl_window_geometry_changes(main_window);
    if (changes != L.geometry_changes) {
        L.geometry_changes = changes;
        // Must come before menu_mouse_frame, which would otherwise take the jump for a mouse
        // movement.
        menu_mouse_rebase(&L.menu_mouse, L.mouse_x, L.mouse_y);
    }
    menu_mouse_frame(&L.menu_mouse, L.mouse_x, L.mouse_y, L.mouse_left_held);
    frame_run_steps(&L.pacer, L.now, fixed_step, &L);
    if (L.view_mode != VIEW_TITLE) {
        // Checked once per frame, after all its steps, so a restart never happens in the middle of
        // a batch.
        if (main_options.warp)
            warp_restart();
        terrain_refresh_step(terrain);
        msg_expire();
    }
    return 1;
}

void main_loop_end(void)
{
    MainLoop &L = loop;
    // Simulated time comes from the pacer's clock and wall time from loop_started, so the two show
    // how far the simulation kept up.
    kobl_log("Frame loop done: %ld frames, %ld steps, %.3f s simulated, %.3f s of wall clock\n", L.frames, L.steps,
             L.pacer.sim_clock, io_now(nullptr) - loop_started);
    if (quit_requested && kobl_quit_signal())
        kobl_log("Ended by signal %d\n", kobl_quit_signal());
}

int main_loop_paused(void)
{
    return loop.paused;
}

void main_frame_loop(void)
{
    main_loop_begin();
    while (main_loop_pass()) {
    }
    main_loop_end();
}
