// The world a race test starts sessions in, on the sample tracks of the build's
// data folder. Header only; calls the race library and the ones below it, which
// every test that includes this links.
#pragma once
#include <cstdlib>
#include <string>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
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
    }
};
