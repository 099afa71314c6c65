// The world a race test starts sessions in, on the sample tracks of the build's
// data folder. Header only; calls the race library and the ones below it, which
// every test that includes this links.
#pragma once
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "tests/support/data_folders.h"

// The session hooks' track choice: session_world_track, among the two sample tracks.
inline const char *session_world_track = "rabbithill";
inline const char *const session_world_known[] = {"oval", "rabbithill"};
inline const char *session_world_choice(void) { return session_world_track; }
inline const char *const *session_world_tracks(int *count)
{
    *count = 2;
    return session_world_known;
}

// open(): the data folder as QL_HOME and the given home folder as XDG_DATA_HOME,
// the recording texture and model backends, the object grid with its track hooks,
// the roost and gate hooks, an ODE world with gravity and a contact group given to
// the bike code, a reset race state and session hooks, no track loaded. The test
// installs what else it needs (rider contacts, robots, its session hooks) after.
// close() frees the riders, the engine sounds, the track, the replays, the world
// and the loaded textures and models, and puts back the track and session hooks.
struct SessionWorld {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    TrackHooks saved_track_hooks = track_hooks;
    SessionHooks saved_session_hooks = session_hooks;
    RiderHooks saved_rider_hooks = rider_hooks;
    bool robots = false;

    // open() and what a race of robots needs: the robots' hooks, the rider contacts,
    // the lines' target point and session_world_track as the track chosen; the sample
    // lines stay as built (no learning). close() puts the rider hooks and learning back.
    void open_for_robots(const std::string &data, const std::string &home)
    {
        open(data, home);
        robots = true;
        ai_install_hooks();
        rider_contacts_install_hooks();
        rider_hooks.target_point = lines_target_point;
        session_hooks.track_option_dir = session_world_choice;
        session_hooks.track_dirs = session_world_tracks;
        learn_lines = 0;
    }

    void open(const std::string &data, const std::string &home)
    {
        setenv("QL_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        objgrid_merge_create();
        objgrid_install_track_hooks();
        roost_install_track_hooks();
        lines_install_gate_hooks();
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        group = dJointGroupCreate(0);
        bike_set_contact_group(group);
        race_state_reset();
        session_hooks = SessionHooks{};
        track_dir = nullptr;
        lines_level = -1;
    }
    // A session on the track with robots in the first count slots and replays (none
    // loaded) in the rest, from race tick 0; the first robot, or NULL.
    Rider *start_robots(const char *track, int count, int laps, int level)
    {
        session_world_track = track;
        std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
        for (int i = 0; i < count && i < RACE_SLOTS; i++)
            grid[i] = SESSION_KIND_ROBOT;
        race_tick = 0;
        session_start(grid.data(), 0, 0, 0, laps, level);
        return rider_slots[0];
    }
    void close()
    {
        for (int i = 0; i < RACE_SLOTS; i++) {
            engsnd_free(&engine_sounds[i]);
            if (rider_slots[i])
                bike_free(rider_slots[i]);
        }
        race_state_reset();
        demo_play_close();
        demo_record_end();
        track_free();
        track_dir = nullptr;
        lines_level = -1;
        bike_set_contact_group(nullptr);
        dJointGroupDestroy(group);
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
        objgrid_merge_free();
        track_hooks = saved_track_hooks;
        session_hooks = saved_session_hooks;
        test_free_assets();
        world = nullptr;
        group = nullptr;
        if (robots) {
            rider_hooks = saved_rider_hooks;
            learn_lines = 1;
            robots = false;
        }
    }
};

// The speed of the rider's frame body, ft/s.
inline float session_frame_speed(const Rider *r)
{
    const dReal *v = dBodyGetLinearVel(r->body[RIDER_BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
