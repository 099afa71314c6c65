// Start-up and shutdown of the game, in their fixed order.
#include "frontend/main_routine.h"

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/font.h"
#include "assets/tex.h"
#include "editor/editor.h"
#include "ui/config.h"
#include "frontend/discovery.h"
#include "frontend/track_list.h"
#include "ui/gear_lists.h"
#include "frontend/main_settings.h"
#include "frontend/hud.h"
#include "frontend/net_hooks.h"
#include "race/net.h"
#include "frontend/menu.h"
#include "frontend/menu_loop.h"
#include "ui/options.h"
#include "frontend/rider_sources.h"
#include "frontend/ode_log.h"
#include "frontend/video_modes.h"
#include "platform/kobl_audio.h"
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_signals.h"
#include "platform/kobl_time.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window.h"
#include "ql_data_digest.h"
#include "frontend/race_hooks.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/replay.h"
#include "race/series.h"
#include "race/session.h"
#include "race/udp.h"
#include "render/gl_ext.h"
#include "render/ground_gl_ops.h"
#include "render/riderdraw.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "sim/rider_dirt.h"
#include "render/shaders.h"
#include "terrain/dirt.h"
#include "terrain/ground_soft.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

static_assert(sizeof(dReal) == 8, "ODE must be built in double precision");

KoblWindow *main_window = nullptr;
CmdlineOptions main_options;
int quit_requested = 0;

char **demo_paths = nullptr;
char **demo_names = nullptr;
int demo_count = 0;

int race_grid[MAIN_SLOTS];
ControlBinding main_bindings[MAIN_BINDING_ROWS];
AxisHandle *cursor_axis_x = nullptr, *cursor_axis_y = nullptr;
FILE *record_audio_file = nullptr;
int tex_tach = 0, tex_shifter = 0, tex_pitboard = 0, tex_title = 0;

namespace {

ReplayList replays;

dWorldID ode_world = nullptr;
dJointGroupID contact_group = nullptr;

// The audio device from start-up to shutdown, NULL when none is open.
void *audio_handle = nullptr;

void close_audio_for_fatal(void)
{
    if (audio_handle) {
        void *h = audio_handle;
        audio_handle = nullptr;
        kobl_audio_close(h);
    }
}

void close_window_for_fatal(void)
{
    if (main_window) {
        KoblWindow *w = main_window;
        main_window = nullptr;
        kobl_close_gl_window(w);
    }
}

int lookup_key(const char *name)
{
    uint32_t code = 0;
    kobl_button_code_from_name(main_window, &code, name);
    return (int)code;
}

void log_gl_strings(void)
{
    kobl_log("GL_VENDOR: %s\n", gl_vendor);
    kobl_log("GL_RENDERER: %s\n", gl_renderer);
    kobl_log("GL_VERSION: %s\n", gl_version);
    kobl_log("GL_EXTENSIONS: %s\n", gl_extensions);
}

// The first frame: GL state that lasts the whole run.
int first_frame(void)
{
    gl_init_extensions();
    render_install_ground_gl();
    log_gl_strings();
    // fbo_available / shaders_available, then "Enable Ground Mipmaps" and "Use Shader Programs".
    if (gl_apply_settings(opt_ground_mipmaps.index, opt_use_shader.index))
        shader_init();
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (main_options.fugly)
        glShadeModel(GL_FLAT);
    font_init();
    tex_tach = tex_load("!@tach.png");
    tex_shifter = tex_load("!@shifter.png");
    tex_pitboard = tex_load("!@pitboard.png");
    tex_title = tex_load("!@title.ppm");
    return kobl_gl_end_frame(main_window);
}

int shutdown_road(void)
{
    // 1-2. The leave packet when online, then every client variable reset.
    net_leave();
    // 3.
    race_record_series_event();
    // 4. The riding lines of the level in use, then every line slot reset.
    lines_save();
    lines_clear_all();
    // 5. The contact group, then the riders.
    if (contact_group) {
        bike_set_contact_group(nullptr);
        dJointGroupDestroy(contact_group);
        contact_group = nullptr;
    }
    kobl_log("Deallocating bikes\n");
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        race_free_slot(slot);
    running_order_count = 0;
    kobl_log("Finished deallocating bikes\n");
    // 6.
    demo_play_close();
    demo_play_riders = 0;
    demo_record_end();
    track_free();
    // 7. The ODE world and ODE; the object-grid scratch arrays.
    if (ode_world) {
        bike_set_world(nullptr);
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        dCloseODE();
    }
    objgrid_merge_free();
    // 8. The cursor axes, the interface keys' axes and the bindings' axes.
    menu_capture_end();
    if (cursor_axis_x)
        kobl_axis_close(cursor_axis_x);
    if (cursor_axis_y)
        kobl_axis_close(cursor_axis_y);
    cursor_axis_x = cursor_axis_y = nullptr;
    for (const BindingKey &b : binding_keys)
        binding_release_axis(b.option);
    // 9. The audio device, the --record-audio file, the window.
    mem_close_audio_hook = nullptr;
    if (audio_handle) {
        kobl_audio_close(audio_handle);
        audio_handle = nullptr;
    }
    if (record_audio_file) {
        // A chunk that failed to go out earlier counts as well as the last flush.
        bool failed = std::ferror(record_audio_file) != 0;
        if (std::fclose(record_audio_file) != 0 || failed)
            kobl_log("Can't write '%.900s'\n", main_options.record_audio);
        record_audio_file = nullptr;
    }
    mem_close_window_hook = nullptr;
    if (main_window) {
        kobl_close_gl_window(main_window);
        main_window = nullptr;
    }
    // 10.
    engsnd_free_descriptions();
    // 11.
    cfg_save();
    udp_cleanup();
    video_modes_free();
    track_list_free();
    replays_free(&replays);
    demo_paths = demo_names = nullptr;
    demo_count = 0;
    kobl_log("Shutdown complete\n");
    return 0;
}

} // namespace

int main_shutdown(void)
{
    return shutdown_road();
}

int main_routine(int argc, char **argv, char **)
{
    int status = 0;
    if (!main_start(argc, argv, &status))
        return status;
    main_frame_loop();
    return shutdown_road();
}

int main_start(int argc, char **argv, int *status)
{
    // 1.
    std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
    // Standard output is binary on this system (video frames go there).
    cmdline_defaults(&main_options); // chase anchor (0, 2.52, 0.52); distance 10, height 5, angle 0 in the camera
    kobl_signals_install(&quit_requested);

    // 2. Home folder, log file and the game data.
    if (!fs_startup_check(QL_DATA_DIGEST)) {
        kobl_message_box("Problem starting Quellix", "Can't find game data\n");
        *status = 0;
        return 0;
    }

    // 3.
    for (char *line : server_history)
        line[0] = '\0';
    for (int i = 0; i < MESSAGE_LINES; i++)
        message_ring[i][0] = '\0';

    // 4.
    video_modes_build();
    opt_video_mode.values = video_mode_values;
    opt_video_mode.count = video_mode_count;
    // 5.
    cpu_detect_mmx();
    if (!cpu_has_mmx)
        kobl_log("This CPU does not have MMX!\n");
    // 6.
    cfg_apply_stability((int)opt_stability.value);
    // 7. The first listing builds the file index.
    gear_lists_build();
    // 8.
    cfg_load();
    // 9. The argument cursor is set up by the parser. track_dir cleared; track_display_name,
    //    each EngineSound's stream and each demo_rider_info bike entry cleared.
    track_dir = nullptr;
    // 10. Derived render settings from the option records' detail values.
    RenderDetailValues detail = render_detail_from_options();
    main_derive_render_settings(&main_options, &detail);

    // 11.
    int parsed = cmdline_parse(&main_options, argc, argv, stderr);
    if (parsed == CMDLINE_ERROR) {
        *status = 1;
        return 0;
    }
    if (parsed == CMDLINE_OPEN_HOME) {
        fs_open_home_in_shell();
        *status = 0;
        return 0;
    }
    main_apply_options(&main_options);
    net_apply_options(&main_options);
    draw_render_stats = main_options.draw_render_stats;
    net_hooks_install();
    main_install_rider_sources();
    main_sync_render_method();
    int verbose = main_options.verbosity > 0;

    // 12. Joining a server starts no session at start-up.
    if (main_options.net_server_address)
        track_dir = nullptr;

    // 13. Tracks.
    const char **names = fs_list_names();
    if (track_list_build(names) == 0) {
        std::fputs("No tracks found\n", stderr);
        track_list_free();
        video_modes_free();
        *status = 1;
        return 0;
    }
    if (verbose)
        for (int i = 0; i < track_count; i++)
            kobl_log("%s -> %s\n", track_dirs[i], track_names[i]);

    // 14. Replays.
    replays_discover(names, &replays);
    demo_paths = replays.paths;
    demo_names = replays.names;
    demo_count = replays.count;
    if (verbose)
        for (int i = 0; i < replays.count; i++)
            kobl_log("%s -> %s\n", replays.paths[i], replays.names[i]);
    menu_demo_fill(0);

    // 15. The points series over the discovered tracks.
    series_load_all((const char *const *)track_dirs, track_count, verbose);
    menu_series_fill(0);

    // 16. The "Track" choice: the --track folder, else "rabbithill".
    int chosen = track_list_index(track_dir ? track_dir : "rabbithill");
    if (chosen >= 0)
        opt_track.index = chosen;
    if (opt_track.index < 0 || opt_track.index >= opt_track.count)
        opt_track.index = 0;
    if (verbose)
        kobl_log("Track choice: %s\n", track_names[opt_track.index]);

    // 17. The window, by the stored "Video Mode".
    int video_mode = opt_video_mode.index;
    if (video_mode < 0 || video_mode >= video_mode_count)
        video_mode = opt_video_mode.index = VIDEO_MODE_DEFAULT_FULLSCREEN;
    int width = xres, height = yres, flags = main_options.depth;
    if (video_mode == VIDEO_MODE_WINDOWED) {
        int desktop_w = 0, desktop_h = 0;
        kobl_desktop_size(&desktop_w, &desktop_h);
        if (video_windowed_size(xres, yres, desktop_w, desktop_h, &width, &height)) {
            msg_printf("Window size %dx%d is out of range; using %dx%d\n", xres, yres, width, height);
            xres = width;
            yres = height;
        }
    }
    if (video_mode != VIDEO_MODE_WINDOWED) {
        width = video_mode < video_mode_count ? video_mode_sizes[video_mode].width : 0;
        height = video_mode < video_mode_count ? video_mode_sizes[video_mode].height : 0;
        flags |= KOBL_WINDOW_FULLSCREEN;
    }
    main_window = kobl_open_gl_window("Quellix", width, height, flags, 0, 16, 0, 0);
    if (!main_window) {
        video_modes_free();
        track_list_free();
        replays_free(&replays);
        *status = 1;
        return 0;
    }
    mem_close_window_hook = close_window_for_fatal;
    video_mode_at_open = video_mode;

    // 18. Audio.
    if (main_options.record_audio) {
        record_audio_file = std::fopen(main_options.record_audio, "wb");
        if (!record_audio_file)
            kobl_log("Can't open '%.900s'\n", main_options.record_audio);
        audio_handle = kobl_audio_open_readback(main_window, RECORD_AUDIO_RATE, samples_per_step);
    } else if (!main_options.nosound) {
        audio_handle = kobl_audio_open(main_window);
    }
    if (audio_handle)
        mem_close_audio_hook = close_audio_for_fatal;

    // 19. Window wait: about 10 s for a drawable window.
    FrameInfo *frame = nullptr;
    for (int tries = 0; tries < MAIN_WINDOW_TRIES; tries++) {
        kobl_pump_messages(main_window);
        frame = kobl_gl_begin_frame(main_window);
        if (frame)
            break;
        kobl_sleep(0, 62500);
    }
    if (!frame) {
        kobl_log("The window never became drawable\n");
        *status = shutdown_road();
        return 0;
    }

    // 20.
    if (!first_frame()) {
        *status = shutdown_road();
        return 0;
    }

    // 21. Axes, bindings and interface keys.
    cursor_axis_x = kobl_axis_open(main_window, "cursor-x");
    cursor_axis_y = kobl_axis_open(main_window, "cursor-y");
    // Every binding by name: the twelve control bindings and the eight interface keys.
    for (ControlBinding &b : main_bindings) {
        if (b.option)
            binding_resolve(main_window, b.option);
        b.value = 0.0f;
    }
    for (BindingOption *o : {&opt_pause_key, &opt_step_key, &opt_rewind_key, &opt_skip_key, &opt_next_key,
                             &opt_prev_key, &opt_console_key, &opt_screenshot_key})
        binding_resolve(main_window, o);
    key_up = lookup_key("up");
    key_down = lookup_key("down");
    key_left = lookup_key("left");
    key_right = lookup_key("right");
    key_enter = lookup_key("enter");
    key_keypad_enter = lookup_key("keypad enter");
    key_esc = lookup_key("esc");
    key_pause = lookup_key("pause");
    key_mouse_left = lookup_key("cursor-left");
    key_mouse_right = lookup_key("cursor-right");
    key_page_up = lookup_key("page up");
    key_page_down = lookup_key("page down");

    // 22. Object-grid scratch arrays; terrain (already the one TerrainField); the ODE world.
    objgrid_merge_create();
    if (main_options.editor_enabled)
        ed_install_track_hooks(main_window);
    race_hooks_install();
    dInitODE2(0);
    main_ode_handlers_install();
    if (!dCheckConfiguration("ODE_double_precision"))
        kobl_log("ODE is not built in double precision\n");
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    bike_set_world(ode_world);
    contact_group = dJointGroupCreate(0);
    bike_set_contact_group(contact_group);
    practice_mode = main_options.practice_mode;

    // 23. File argument: a replay whose track folder is one of the discovered tracks
    //     (demo_play_open refuses any other); the session reopens the stream.
    int replay_given = 0;
    if (main_options.file_arg) {
        DemoClock clock{};
        if (demo_play_open(main_options.file_arg, (const char *const *)track_dirs, track_count, &clock)) {
            track_dir = demo_play_track;
            replay_given = 1;
        }
        demo_play_close();
    }
    // 24. All 40 slots empty (no rider, slot_control 1), the running order empty.
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        rider_slots[slot] = nullptr;
        slot_control[slot] = SLOT_REPLAYED;
    }
    running_order_count = 0;
    for (int &kind : race_grid)
        kind = 0;
    if (!main_options.file_arg)
        race_grid[0] = 2;
    // 25. With a track: track_dir cleared (so the session sees a track change).
    if (track_dir) {
        int chosen_track = track_list_index(track_dir);
        if (chosen_track >= 0)
            opt_track.index = chosen_track;
        track_dir = nullptr;
        playback_path = replay_given ? main_options.file_arg : nullptr;
        session_start(race_grid, replay_given, 0, 0, 1000, opt_skill.index);
        playback_path = nullptr;
    }

    // 26.
    main_options.file_arg = nullptr;
    window_width = xres;
    window_height = yres;
    menu_screen = main_options.net_server_address ? MENU_NONE : MENU_MAIN;
    menu_row = 0;
    return 1;
}
