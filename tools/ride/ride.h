// The headless ride: a terrain (flat, a slope, a wall or a sample track), one or
// more bikes on it, a script of timed controls, and the tick-by-tick stepping loop
// in the race step's order (contacts, world step, contact group emptied, bike_step,
// tick + 1), with a sample of each rider per tick. The ride tool, the tests and the
// benchmarks use it; other tools reuse the stepping loop.
//
// Typical use:
//     RideWorld w;
//     RideTerrainSpec layout = {RIDE_FLAT};
//     ride_open(&w, &layout);
//     Rider *r = ride_add_rider(&w, "tx250(2009)", w.start[0], w.start[2], 0);
//     RideScript s;  ride_script_parse(&s, text, err, sizeof err, 1);
//     for (int t = 0; t < 1280; t++) { ride_script_apply(&s, &w); ride_step(&w); }
//     ride_close(&w);
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <ode/ode.h>

struct Rider;
struct TerrainField;

enum RideTerrainKind { RIDE_FLAT, RIDE_SLOPE, RIDE_WALL, RIDE_TRACK };

struct RideTerrainSpec {
    RideTerrainKind kind;
    float param;        // slope: degrees, rising ahead (towards -z); wall: distance ahead, ft
    const char *track;  // RIDE_TRACK: the track folder's data name (e.g. "rabbithill")
};

struct RideWorld {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    TerrainField *field = nullptr;  // in-memory terrains; NULL for a loaded track
    bool track_loaded = false;
    TerrainField *saved_terrain = nullptr;
    std::vector<Rider *> riders;
    // Where the first bike goes and which way it faces (a heading turns -z towards
    // -x, as bike_rotate about +y does): the field's middle, or the track's first
    // start gate.
    float start[3] = {0, 0, 0};
    float start_heading = 0;
    // The z of the wall's foot on a wall terrain (0 otherwise).
    float wall_z = 0;
};

// Makes the world, the contact group and the terrain, installs the bike's hooks
// and resets the race clock. 0 with a message in err on failure (unknown track).
int ride_open(RideWorld *w, const RideTerrainSpec *layout, char *err = nullptr, size_t err_size = 0);
// Frees the riders, the terrain (or the track), the group and the world.
void ride_close(RideWorld *w);

// A new rider of the named bike at (x, z) facing heading, dropped onto the ground
// (raised until it no longer touches, as session start places bikes).
Rider *ride_add_rider(RideWorld *w, const char *bike, float x, float z, float heading);
// Places an existing rider the same way (bike_reset first).
void ride_place(RideWorld *w, Rider *r, float x, float z, float heading);
// Sets the bike moving forward at mph: all bodies, the wheels rolling, the engine
// turning with the rear wheel in the current gear.
void ride_launch(Rider *r, float mph);

// One tick: every rider against the terrain and objects, then every pair fastest
// first, the world step, the contact group emptied, bike_step of each rider, and
// race_tick + 1.
void ride_step(RideWorld *w);

// What the CSV prints for a rider.
struct RideSample {
    float speed_mph;   // forward speed
    float rpm;
    int gear;          // 1 = first
    float lean;        // rad, positive to the left
    float heading;     // rad, as ride_add_rider takes it
    float fork;        // compression, fraction of the travel
    float shock;       // swingarm compression, fraction of its travel
    float front_depth, rear_depth;
    int crash_timer;
    int seated;        // the rider joint holds the torso on the frame
    float pos[3];      // frame body
};
void ride_sample(const Rider *r, RideSample *out);
// The CSV header and one row (tick, rider, then the sample's fields), no newline.
const char *ride_csv_header(void);
std::string ride_csv_row(int32_t tick, int rider, const RideSample &s);
// 1 when every body's position and velocity are finite.
int ride_rider_finite(const Rider *r);

// A script of timed controls, one event per line:
//     <seconds> [<rider>|*] <control> <value>
// '#' starts a comment; blank lines are skipped; without a rider the event goes to
// every rider. Controls: throttle clutch front_brake rear_brake brakes steer sit
// back_up lean (the rider's controls), shift (+1 / -1), gear (1..6), launch (mph),
// direct_steering, the options auto_shift arcade dab_stopped front_abs rear_abs
// air_steer (0 / 1) and stop_wheelies (0..3), and the assists in the setup menus'
// units: leveling roll_damping roll_limit_angle (degrees) roll_limit_factor
// steer_damping steer_strength max_steer_force slow_damping_speed
// slow_damping_factor land_damping_falloff land_damping_factor max_dab_speed (mph).
struct RideEvent {
    int32_t tick;  // seconds x 128, rounded
    int rider;     // -1 = every rider
    int control;
    float value;
    int line;
};
struct RideScript {
    std::vector<RideEvent> events;  // in time order (stable)
    size_t next = 0;
    int32_t last_tick = 0;
};
// Parses the text. A bad line makes err "line N: reason" and returns 0. rider_count
// bounds the rider numbers.
int ride_script_parse(RideScript *s, const char *text, char *err, size_t err_size, int rider_count);
// Applies the events due at the current race_tick (and any earlier not yet applied).
void ride_script_apply(RideScript *s, RideWorld *w);

// Race mode: a session on a sample track with a grid of riders, the scripted rider
// in the human slot (script rider 0), robots in the lowest other slots.
struct RideRaceSpec {
    int riders = 1;       // 1..40 in all
    int human_slot = 0;   // -1: robots only
    int laps = 1;
    int level = 0;        // riding-line level of the robots
    int record = 0;       // record the default replay
};
// Installs the race's hooks and opens the track. 0 with a message in err.
int ride_race_open(RideWorld *w, const char *track, char *err = nullptr, size_t err_size = 0);
// session_start with the grid; w->riders then holds the scripted rider. 0 when the
// track did not load.
int ride_race_start(RideWorld *w, const RideRaceSpec *layout);
// ticks race steps (fewer when the race ends first); prints "race,<track>,drop,<tick>", with every > 0 a "ride," +
// CSV row of every rider (by slot) every that many ticks, a "gate,<tick>,<slot>,<gate>,
// <checkpoint>,<gate time>" line per passage, on a track with start gates a
// "start,<slot>,<row>,<farthest>,<ahead>" line per rider at the drop (how far its frame
// came ahead of the line through the gate points while the gates were up, and stands
// at the drop, in feet, negative behind it) and an "across,<tick>,<slot>" line when its
// frame first crosses that line, then "order,<position>,<slot>,<number>,
// <bike>,<gates>,<laps>,<last tick>,<finished>" rows and "results,written" when the
// race ended (and wrote "@results.txt") or "results,not over".
// Race scripts may hold "<seconds> aim <x> <z>" lines: waypoints the scripted rider
// steers for, each taking over once its time has come and the one before is
// within 12 ft or behind the rider. A "<seconds> leave" line has the rider leave its
// grid spot as a player would from then on: facing well away from its gate's straight
// ahead (or stuck so), it backs out turning round, then it rides with the throttle open
// for a point 100 ft ahead of its own gate. They are taken out of text (rest keeps the
// other lines in place); 0 with "line N: reason" in err for a malformed one.
struct RideAim {
    int32_t tick;
    float x, z;
    int leave;  // 1: leave the grid spot (x, z unused)
};
int ride_race_split_script(const char *text, std::vector<RideAim> *aims, std::string *rest, char *err,
                           size_t err_size);
void ride_race_run(RideWorld *w, RideScript *script, const std::vector<RideAim> *aims, int32_t ticks, int every,
                   FILE *out);
void ride_race_close(RideWorld *w);

// Proving a track's riding lines, on a world ride_race_open made: races of robots only
// at one level, with line learning on, so every run scores the line it followed (lines
// the robots cannot ride collect failures). The table carries over from race to race
// (through the home folder, as for any race) until the best chains of cost types 0 and
// 1 hold a proven line for every segment of the lap, or races have run; the lines stay
// in the table. 1, or 0 with a message in err.
struct RideProveSpec {
    const char *track = nullptr;  // data name of the track folder
    int level = 0;
    int races = 1;                // at most
    int riders = 8;
    int laps = 3;
};
struct RideProveResult {
    int races = 0;   // races run
    int proven = 0;  // 1 when every lap segment's best line is proven
};
int ride_prove_races(RideWorld *w, const RideProveSpec *plan, RideProveResult *result = nullptr, char *err = nullptr,
                     size_t err_size = 0);
// 1 when the best chains of cost types 0 and 1 name a line for every segment of the lap.
int ride_lines_lap_proven(void);
