// Points series: championships of several motos against a fixed field of robots,
// read from ".series" files at start-up, with the player's results kept in a
// "_standings" file beside each (written into the home folder).
#pragma once

struct Stream;

enum {
    SERIES_RIDERS = 40,      // series robots plus the player
    SERIES_EVENTS_MAX = 256, // events a series may hold
    SERIES_TEXT_MAX = 1023,  // names in a ".series" file
    SERIES_SUM_FLOOR = -1000000,
    // Race lengths an event may ask for: a day of minutes (the tick count stays far
    // inside 32 bits) and the laps a replay header can carry.
    SERIES_MAX_MINUTES = 1440,
    SERIES_MAX_LAPS = 999,
};

enum { SERIES_NOVICE = 0, SERIES_AMATEUR = 1, SERIES_EXPERT = 2 };

struct SeriesEvent {
    const char *name;              // interned
    int track;                     // index into the track list
    int minutes, laps;             // race length; 0 minutes = a race by laps
    int points[SERIES_RIDERS];     // by finishing position (0-based)
    int round_points[SERIES_RIDERS]; // by round position; [0] != 0 closes a round
    int positions[SERIES_RIDERS];  // finishing position of each series rider, 0..N
    int round_positions[SERIES_RIDERS]; // set for round-closing events
};

struct SeriesRec {
    const char *name;           // interned display name
    const char *standings_file; // interned "@" + file + "_standings"
    int event_count;            // E, 0..SERIES_EVENTS_MAX
    SeriesEvent *events;
    int completed;              // events with a recorded result, 0..E
    int robot_class;            // SERIES_NOVICE, SERIES_AMATEUR, SERIES_EXPERT
    int robot_count;            // N, 0..39; the player is series rider N
    int robot_numbers[SERIES_RIDERS];
};

extern SeriesRec *series_list;
extern int series_count;
// The series and event the running race records (-1 none); set by the series screen.
extern int series_active;
extern int series_active_event;

// One entry of the race's order, front first, as the race hands it in: the final
// order when the results are final, else the running order.
struct SeriesOrderEntry {
    const char *number; // the rider's number text (NULL: none)
    int local_human;    // the local human (control 0)
    int finished;       // crossed the finish
    int cut_penalty;    // cut-track penalty under the race's rule; 0 = none
};

// Reads every ".series" data name of the file index and its standings. track_dirs are
// the discovered track folders; an event's folder must be one of them. With verbose,
// logs each series and event read. Returns series_count.
int series_load_all(const char *const *track_dirs, int track_count, int verbose);
// Parses one ".series" data name (without "@") into out; 1, or 0 when malformed
// (nothing is kept). Standings are not read.
int series_parse(const char *name, const char *const *track_dirs, int track_count, SeriesRec *out);
// Reads out's standings file when it exists: positions and completed, then the rounds.
void series_read_standings(SeriesRec *series);
void series_free_all(void);

// Records the active event from the race's order, at most once per started event,
// recomputes the rounds and rewrites the standings file. Clears the active event.
// Returns 1 when a result was recorded (even if the file could not be written).
int series_record_event(const SeriesOrderEntry *order, int count, int results_final);
// Round positions over the completed events.
void series_compute_rounds(SeriesRec *series);
// Writes the standings through a temporary file and a rename; 1, or 0 (reported)
// when the old file stays.
int series_save_standings(const SeriesRec *series);

// Writes series as a ".series" file that series_parse reads back the same; track
// indices name track_dirs. 1, or 0 for a record the format cannot hold (a name with a
// double quote or a control character, counts out of range) or a failed write.
int series_write(Stream *stream, const SeriesRec *series, const char *const *track_dirs, int track_count);
