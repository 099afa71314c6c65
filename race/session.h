// Session start: the one road that builds a race. It closes down what ran before,
// reloads the track only when it changes, saves, loads and prunes the riding lines,
// builds up to 40 riders on the starting grid from a table of slot kinds, opens the
// replays, and leaves the race state ready for the first race_step. It draws its
// status texts as whole frames, so it must not be called while a frame is open.
#pragma once
#include <cstdint>

struct Rider;

// Slot kinds of a grid (int[40]).
enum {
    SESSION_KIND_REPLAY = 0,  // the next replayed rider, else empty
    SESSION_KIND_HUMAN = 1,   // the local human; only the first such slot
    SESSION_KIND_ROBOT = 2,
    SESSION_KIND_ROBOT_125 = 3,
    SESSION_KIND_ROBOT_250 = 4,
    SESSION_KIND_REMOTE = 5,
    SESSION_KIND_NUMBER = 1000,  // 1000 + n: a robot with number n
};

enum { SESSION_ROSTER_ROWS = 80, SESSION_MAX_SETTLE = 4096 };

// Robots get the "tester" personality.
extern int32_t practice_mode;

// One rider's description as session start builds it: interned or static names,
// NULL for the default skin.
struct SessionRiderDesc {
    const char *bike;
    const char *number;
    const char *body_skin, *head_skin, *bike_skin, *wheel_skin;
    const char *personality;  // robots only
};

// What session start needs from the front end and from the modules above it; each
// installs its own entries, and a NULL entry is skipped (or gives the default named).
struct SessionHooks {
    void (*status_frame)(const char *text);      // one whole frame with a status text
    const char *(*track_option_dir)(void);       // the Track option's folder
    // The discovered track folders a replay's track must be one of.
    const char *const *(*track_dirs)(int *count);
    void (*local_rider)(SessionRiderDesc *out);  // the player's number, bike and skins
    // Roster row i (0..79) of the robots; without it every robot is an "sz125".
    int (*roster_row)(int i, SessionRiderDesc *out);
    void (*camera_place)(const float position[3]);  // camera at the viewed rider
    // Online: the grid entries the network gives (own and remote riders).
    int (*net_rider)(int slot, SessionRiderDesc *out);
    const char *(*playback_path)(void);  // a named replay to play, NULL: the default
};
extern SessionHooks session_hooks;

// Builds a race. grid: int[40] of slot kinds, NULL for a time trial. play: play a
// replay with the race; record: record it into the default replay; length_ticks: the
// time limit (0 = by laps); laps: race_laps; level: 0 novice, 1 amateur, 2 expert.
// When the track fails to load it returns early, leaving no riders.
void session_start(const int *grid, int play, int record, int32_t length_ticks, int32_t laps, int level);
// Puts the time-trial rider back on the checkpoint two gates before the finish.
void session_time_trial_restart(void);

// Pieces of the road, for the callers that need them alone and for tests.
// The roster permutation of this session (and the robots placed so far).
extern int32_t session_perm[SESSION_ROSTER_ROWS];
void session_shuffle_roster(uint32_t seed);
// "tx250" -> "tx250(2008)" and the other renamed bikes; other names unchanged.
const char *session_bike_alias(const char *name);
// The grid position of grid index g: x, z and heading.
void session_grid_position(int g, float *x, float *z, float *heading);
// Raises the bike from the stored terrain height at (x, z) in quarter feet until it
// no longer touches the terrain (at most SESSION_MAX_SETTLE tries). 1 when clear.
int session_settle_rider(Rider *rider, float x, float z, float heading);
// The gate drop tick for a uniform value u in [0, 1): trunc((13 + 2u) x 128).
int32_t session_gate_drop_tick(double u);
// Applies the kinds rule to a copy of the grid: the viewed slot and the one human.
// replay_riders: riders the open replay has. Returns the new viewed slot.
int session_resolve_kinds(int kinds[40], int replay_riders, int previous_viewed);

// Two segments cross when each straddles the other's line (x/z plane).
int lines_straddles(const float a[3], const float b[3], const float p[3], const float q[3]);

// One stored riding line of a segment as the pruning sees it (count 0 = free).
struct PathSample;
struct SessionLine {
    const PathSample *samples;
    int32_t count;
    int32_t runs;
    int32_t sum_b;
    int32_t time_b;
};
enum { SESSION_PRUNE_KEEP = 43 };
// Number of other lines (2 samples or more) whose polyline crosses line a's.
int session_crossings(const SessionLine *lines, int slots, int a);
// The line with the most crossings (ties: the proven, then the faster line); -1 when
// no line crosses another.
int session_prune_pick(const SessionLine *lines, int slots);
// While more than SESSION_PRUNE_KEEP lines are used, empties the pick and the
// victim the callback names (-1: none); each pass counts two. Lines emptied get
// count 0 in lines too. Returns the lines removed.
int session_prune_segment(SessionLine *lines, int slots, int (*victim)(void *ctx), void (*empty)(void *ctx, int i),
                          void *ctx);
