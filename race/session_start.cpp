// Session start, in its order, and the time-trial restart.
#include "race/session.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/rng.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/lines.h"
#include "race/race_net_view.h"
#include "race/replay.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Builds a race in a fixed order: it closes the last session, picks the folder, loads the track if
// needed, loads and prunes the riding lines, fills the slots, then sets the finish rules and the
// view. Much of the state is global, so order matters: old values such as race_tick and track_dir
// are read before they are replaced, and a replay's clock overrides the caller's limits. Robots
// take rows from session_perm in the order they are placed. A missing folder or failed track load
// ends the start early, with the slots already emptied.
int32_t practice_mode = 0;
SessionHooks session_hooks;

namespace {

void status_frame(const char *text)
{
    if (session_hooks.status_frame)
        session_hooks.status_frame(text);
    else
        kobl_log("%s\n", text);
}

// Keeps 31 random bits and divides by 2^31, so the result can be 0 but never 1; the gate drop tick
// therefore stays from 1664 to 1919.
double uniform(void) { return (double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0); }

const char *const *known_tracks(int *count)
{
    *count = 0;
    return session_hooks.track_dirs ? session_hooks.track_dirs(count) : nullptr;
}

// An empty skin name counts as no name, which selects the default skin.
const char *or_null(const char *s) { return s && s[0] ? s : nullptr; }

bool contains(const char *s, const char *part) { return s && std::strstr(s, part); }

// A skin named by a replay or a peer: only a plain data name ("@" and a name with no
// "..", no leading "/" or "\\"), else the default skin.
const char *outside_skin(const char *name)
{
    if (!name || name[0] != '@' || !fs_name_is_safe(name + 1))
        return nullptr;
    return name;
}

void outside_skins(SessionRiderDesc *d)
{
    d->body_skin = outside_skin(d->body_skin);
    d->head_skin = outside_skin(d->head_skin);
    d->bike_skin = outside_skin(d->bike_skin);
    d->wheel_skin = outside_skin(d->wheel_skin);
}

// Robots placed so far in this session.
int robots_placed = 0;

// Clears the description first, so no field of an earlier row survives when the hook fills only
// some of them.
bool roster_row(int row, SessionRiderDesc *out)
{
    *out = SessionRiderDesc{};
    return session_hooks.roster_row && session_hooks.roster_row(row, out);
}

// The description of a robot of a kind, the roster rows swapped as the kind asks.
void robot_desc(int kind, SessionRiderDesc *d, char *number_text, int number_size)
{
    int k = robots_placed < SESSION_ROSTER_ROWS ? robots_placed : SESSION_ROSTER_ROWS - 1;
    if (kind == SESSION_KIND_ROBOT_125 || kind == SESSION_KIND_ROBOT_250 || kind >= SESSION_KIND_NUMBER) {
        if (kind >= SESSION_KIND_NUMBER)
            std::snprintf(number_text, number_size, "%d", kind - SESSION_KIND_NUMBER);
        // Looks only above k, so rows already given to robots are not taken again. A match at m =
        // 57 with k = 2 swaps entries 57 and 2; with no match the row at k is used as it is.
        for (int m = SESSION_ROSTER_ROWS - 1; m > k; m--) {
            SessionRiderDesc row;
            if (!roster_row(session_perm[m], &row))
                continue;
            bool match = kind == SESSION_KIND_ROBOT_125   ? contains(row.bike, "125")
                         : kind == SESSION_KIND_ROBOT_250 ? contains(row.bike, "250")
                                                          : row.number && std::strcmp(row.number, number_text) == 0;
            if (match) {
                int32_t t = session_perm[m];
                session_perm[m] = session_perm[k];
                session_perm[k] = t;
                break;
            }
        }
    }
    if (!roster_row(session_perm[k], d)) {
        d->bike = "sz125";
        d->personality = nullptr;
    }
    // The number asked for wins even when no roster row carries it: kind 1027 rides as "27" on the
    // row at k.
    if (kind >= SESSION_KIND_NUMBER)
        d->number = number_text;
}

void build_slot(int i, int kind, int *replay_next, int replay_riders)
{
    SessionRiderDesc d{};
    d.bike = "sz125";
    // d.number may point into this buffer, so it has to live until bike_create has been called.
    char number_text[16] = "";
    char slot_number[16];
    std::snprintf(slot_number, sizeof slot_number, "%d", i + 1);
    int control = SLOT_REPLAYED;
    bool online = race_online();

    float x, z, heading;
    bool own = kind == SESSION_KIND_HUMAN;
    if (online && !own) {
        x = 25.0f * i + 25.0f;
        z = 25.0f;
        heading = 0.0f;
    } else {
        session_grid_position(own && online ? race_net_grid_index() : i, &x, &z, &heading);
    }

    switch (kind) {
    case SESSION_KIND_HUMAN:
        control = SLOT_HUMAN;
        if (online) {
            if (session_hooks.net_rider)
                session_hooks.net_rider(i, &d);
            outside_skins(&d);
        } else if (session_hooks.local_rider) {
            session_hooks.local_rider(&d);
        }
        break;
    case SESSION_KIND_ROBOT:
    case SESSION_KIND_ROBOT_125:
    case SESSION_KIND_ROBOT_250:
        control = SLOT_ROBOT;
        robot_desc(kind, &d, number_text, (int)sizeof number_text);
        break;
    case SESSION_KIND_REMOTE:
        // Without an entry from the network the slot stays empty. Otherwise control keeps its
        // first value, SLOT_REPLAYED, so the bike is disabled below.
        if (!session_hooks.net_rider || !session_hooks.net_rider(i, &d))
            return;
        outside_skins(&d);
        break;
    default:
        if (kind >= SESSION_KIND_NUMBER) {
            control = SLOT_ROBOT;
            robot_desc(kind, &d, number_text, (int)sizeof number_text);
            break;
        }
        // Kind 0 (and any kind no caller makes): the next replayed rider, else empty.
        if (*replay_next >= replay_riders)
            return;
        {
            const DemoRiderInfo &r = demo_rider_info[*replay_next];
            d.bike = r.bike && r.bike[0] ? r.bike : "sz125";
            std::snprintf(number_text, sizeof number_text, "%s", r.number);
            d.number = number_text;
            d.body_skin = r.body;
            d.head_skin = r.head;
            d.bike_skin = r.bike_skin;
            d.wheel_skin = r.wheel_skin;
            outside_skins(&d);
        }
        (*replay_next)++;
        break;
    }

    const char *bike = session_bike_alias(d.bike ? d.bike : "sz125");
    Rider *rider = bike_create(bike, i, d.number ? d.number : slot_number, or_null(d.body_skin),
                               or_null(d.head_skin), or_null(d.bike_skin), or_null(d.wheel_skin));
    if (!rider)
        return;
    rider_slots[i] = rider;
    slot_control[i] = control;
    engsnd_create(&engine_sounds[i], rider, or_null(d.bike_skin));
    if (!session_settle_rider(rider, x, z, heading))
        kobl_log("Rider %d did not settle on the ground\n", i);
    // Read after settling, so the stored start is where the bike really stands and not the raw
    // grid place.
    if (control == SLOT_HUMAN) {
        const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        start_position[0] = (float)p[0];
        start_position[1] = (float)p[1];
        start_position[2] = (float)p[2];
        false_start_ticks = 0;
    }
    if (control == SLOT_REPLAYED)
        bike_disable(rider);
    else
        bike_enable(rider);
    if (control == SLOT_ROBOT) {
        rider_set_personality(rider, practice_mode ? "tester" : d.personality);
        // Counted only once the bike exists; if bike_create fails, the next robot starts from the
        // same roster position.
        robots_placed++;
    }
}

// The folder the session races on.
const char *session_track(int play, const char *const *dirs, int count)
{
    // An opened replay sets the length, laps and start tick over those session_start has just
    // stored, so this must run after them. If any step fails, the network's folder comes next,
    // then the Track option.
    if (play) {
        DemoClock clock{};
        char name[DEMO_SAVE_NAME_MAX + 64];
        const char *named = session_hooks.playback_path ? session_hooks.playback_path() : nullptr;
        // track_dir still names the previous session's track here, since session_start replaces it
        // only after this function returns.
        if (demo_file_name(name, (int)sizeof name, 1, named, 0, track_dir) &&
            demo_play_open(name, dirs, count, &clock) && demo_play_track) {
            race_length_ticks = clock.length_ticks;
            race_laps = clock.laps;
            race_start_tick = clock.start_tick;
            return demo_play_track;
        }
    }
    if (race_online() && race_net_track_dir())
        return race_net_track_dir();
    return session_hooks.track_option_dir ? session_hooks.track_option_dir() : nullptr;
}

// The pruning's view of one table segment's slots.
struct PruneSegment {
    LineSlot *slots;
};

// Chooses from the real slots, not from the pruning's copy, so prune_empty must clear a slot
// before the next victim is asked for.
int prune_victim(void *ctx) { return lines_pick_victim(((PruneSegment *)ctx)->slots); }

void prune_empty(void *ctx, int i) { lines_slot_clear(&((PruneSegment *)ctx)->slots[i]); }

void prune_first_lap_lines(void)
{
    for (int s = 0; s < firstlap_segments; s++) {
        LineSlot *slots = lines_slots(s);
        if (!slots)
            continue;
        SessionLine view[LINE_SLOTS];
        for (int i = 0; i < LINE_SLOTS; i++)
            view[i] = SessionLine{slots[i].samples, slots[i].count, slots[i].runs, slots[i].sum_b, slots[i].time_b};
        PruneSegment seg{slots};
        int removed = session_prune_segment(view, LINE_SLOTS, prune_victim, prune_empty, &seg);
        if (removed)
            kobl_log("auto pilot: pruned %d crossing lines of segment %d\n", removed, s);
    }
}

} // namespace

void session_start(const int *grid, int play, int record, int32_t length_ticks, int32_t laps, int level)
{
    // Comes before any reset, while the tick, the riders and the running order still belong to the
    // race that ran before.
    race_record_series_event();
    status_frame("Resetting...");
    // The seed is the tick at which the last race stood, so this must stay above the line that
    // zeroes race_tick; otherwise every session would get the same shuffle.
    session_shuffle_roster((uint32_t)race_tick);
    robots_placed = 0;
    status_frame("Remembering lines...");
    // Without a track there is nothing to save or close. The save comes before the clear, and
    // while track_dir and lines_level still hold the last session's values.
    if (track_dir) {
        if (lines_level != -1)
            lines_save();
        lines_clear_all();
        demo_play_close();
    }
    demo_record_end();
    demo_play_riders = 0;

    status_frame("Cleaning up...");
    kobl_log("Deallocating bikes\n");
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    running_order_count = 0;
    kobl_log("Finished deallocating bikes\n");

    race_tick = 0;
    race_length_ticks = length_ticks < 0 ? 0 : length_ticks;
    race_laps = laps < 0 ? 0 : laps;
    race_settle_ticks = RACE_SETTLE_TICKS;
    // Three sources in rising priority: this random tick, the network's countdown when online, and
    // the clock of a replay opened in session_track.
    race_start_tick = session_gate_drop_tick(uniform());
    if (race_online())
        race_start_tick = race_net_countdown_tick();
    time_trial_mode = grid == nullptr;

    int count = 0;
    const char *const *dirs = known_tracks(&count);
    const char *folder = session_track(play, dirs, count);
    if (!folder) {
        kobl_log("No track for the session\n");
        return;
    }
    bool online = race_online();
    // The same folder is normally kept as loaded. Online a modified terrain forces a reload, so
    // the race begins from the stored ground.
    if (!track_dir || std::strcmp(folder, track_dir) != 0 || (online && terrain && terrain->modified)) {
        if (track_dir)
            track_free();
        // The generations rise before anything new is loaded; the purges at the end run only after
        // the track and the bikes are in.
        texture_generation++;
        model_generation++;
        texture_bytes_total = 0;
        track_dir = kobl_intern(folder);
        if (!track_load())
            return;
    }
    if (online && terrain)
        terrain->locked = 1;

    int kinds[RACE_SLOTS];
    if (grid) {
        // Works on a copy, because session_resolve_kinds changes entries and the caller's grid is
        // const.
        std::memcpy(kinds, grid, sizeof kinds);
    } else {
        for (int &k : kinds)
            k = SESSION_KIND_REPLAY;
        kinds[0] = SESSION_KIND_HUMAN;
        tt_last_lap_ticks = tt_best_lap_ticks = 0;
        race_tick = RACE_TIME_TRIAL_TICK;
    }
    // Counts riders only while a replay file is open, and no more than there are slots.
    int replay_riders = demo_play_file ? (demo_play_riders < RACE_SLOTS ? demo_play_riders : RACE_SLOTS) : 0;
    viewed_slot = session_resolve_kinds(kinds, replay_riders, viewed_slot);

    lines_level = level;
    lines_load(level);
    status_frame("Analyzing lines...");
    // Pruning has to come between loading the lines and building the best tables, so that the
    // tables are made from the lines that remain.
    prune_first_lap_lines();
    lines_build_best_tables();

    status_frame("Loading bikes...");
    int replay_next = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        build_slot(i, kinds[i], &replay_next, replay_riders);

    if (record)
        race_demo_record_begin();
    roost_reset();
    lines_reset_last_picked();
    msg_printf("%d MB texture memory used\n", (int)(texture_bytes_total >> 20));
    tex_purge_stale();
    model_purge_stale();

    // The halfway lap rounds up: 5 laps give 3, 4 laps give 2. In a timed race both laps are set
    // to RACE_NOT_YET.
    if (race_length_ticks == 0) {
        race_finish_laps = race_laps;
        race_halfway_lap = (race_laps + 1) / 2;
    } else {
        race_finish_laps = race_halfway_lap = RACE_NOT_YET;
    }
    for (int g = 0; g < RACE_SLOTS; g++)
        start_gate_drop[g] = 1.0f;
    if (time_trial_mode)
        session_time_trial_restart();
    race_demo_record_frame();
    race_demo_play_frame();
    results_final = 0;
    race_update_order();

    // Needs the running order updated just above: when the viewed slot is out of range or empty,
    // the view goes to the first rider in that order, or to slot 0 if there is none.
    if (viewed_slot < 0 || viewed_slot >= RACE_SLOTS || !rider_slots[viewed_slot])
        viewed_slot = running_order_count > 0 ? running_order[0].slot : 0;
    if (dJointGroupID group = bike_get_contact_group())
        dJointGroupEmpty(group);
    Rider *viewed = rider_slots[viewed_slot];
    if (viewed && slot_control[viewed_slot] == SLOT_HUMAN)
        bike_apply_setup(viewed);
    if (viewed && session_hooks.camera_place) {
        const dReal *p = dBodyGetPosition(viewed->body[RIDER_BODY_FRAME]);
        const float at[3] = {(float)p[0], (float)p[1] + 5.0f, (float)p[2]};
        session_hooks.camera_place(at);
    }
}

void session_time_trial_restart(void)
{
    // Ending the replay and the recording and emptying the slots from 1 up comes before the
    // checks, so it happens even when the rider is not moved.
    demo_play_close();
    demo_record_end();
    demo_play_riders = 0;
    for (int i = 1; i < RACE_SLOTS; i++)
        race_free_slot(i);
    Rider *rider = rider_slots[0];
    if (!rider || checkpoint_count <= 0 || !checkpoints || !lap_gates)
        return;
    // An index into lap_gates, where the first lap's entries precede the normal lap's: 12
    // first-lap entries give entry 10, and fewer than three give entry 0.
    int e = firstlap_count - 2 > 0 ? firstlap_count - 2 : 0;
    if (e >= firstlap_count + normallap_count)
        return;
    int c = lap_gates[e];
    // Entries may carry LAP_NO_SEGMENT as an added offset; taking it off leaves the plain
    // checkpoint index.
    if (c >= LAP_NO_SEGMENT)
        c -= LAP_NO_SEGMENT;
    if (c < 0 || c >= checkpoint_count)
        return;
    const Checkpoint &cp = checkpoints[c];
    // Both signs are turned, so the bike faces against the stored direction: a direction of x 0, z
    // -1 gives heading 0.
    float heading = std::atan2(-cp.direction[0], -cp.direction[2]);
    session_settle_rider(rider, cp.point[0], cp.point[2], heading);
    if (dJointGroupID group = bike_get_contact_group())
        dJointGroupEmpty(group);
    // Gates before entry e count as passed, so timing goes on from the gate the rider is put at.
    // The best lap is kept.
    timing_set_gates_passed(rider, e);
    tt_last_lap_ticks = 0;
    race_update_order();
}
