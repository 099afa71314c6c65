// Replays (".qldemo"): a text header naming the track, the race clock and each
// recorded rider's bike and skins, then one frame of packed rider states per race
// tick. Writing (begin, one frame per race step, end with an optional new name) and
// reading (the header; seeking to and reading a tick's frame).
//
// The race step decides which slots are recorded (demo_slot_recorded) and hands in
// their states in slot order; online it takes them from the state history
// (demo_record_frame_history).
#pragma once
#include <cstdint>

#include "assets/stream.h"
#include "sim/packed_state.h"

enum {
    DEMO_MAX_RIDERS = 40,
    DEMO_VERSION = 5,
    DEMO_LINE_MAX = 1024,
    DEMO_NUMBER_MAX = 3,
    DEMO_SAVE_NAME_MAX = 256,
    DEMO_DEFAULT_START_TICK = 1792, // 14 s
    DEMO_MAX_LAPS = 999,
};

#define DEMO_DEFAULT_NAME "@demos/default.qldemo"

// One recorded rider: interned names ("" = none) and the number text.
struct DemoRiderInfo {
    const char *bike;
    const char *body;
    const char *head;
    const char *bike_skin;
    const char *wheel_skin;
    char number[DEMO_NUMBER_MAX + 1];
};

// The race clock a replay carries.
struct DemoClock {
    int32_t length_ticks;
    int32_t laps;
    int32_t start_tick;
};

// Writer state.
extern Stream *demo_rec_file;           // NULL = not recording
extern char demo_save_name[DEMO_SAVE_NAME_MAX]; // "" = keep the default name
extern int32_t demo_rec_riders;         // riders per frame of the open recording

// Reader state.
extern Stream *demo_play_file;          // NULL = none
extern int32_t demo_play_riders;        // riders per frame as the header says
extern int32_t demo_play_version;
extern const char *demo_play_track;     // interned, NULL = none
extern int64_t demo_play_header_bytes;
extern DemoRiderInfo demo_rider_info[DEMO_MAX_RIDERS]; // the first 40 riders

// 26 for version 4, 39 for version 5, else 0.
int demo_state_size(int version);

// The recorded-slot rule: offline controls 0 and 2 (humans, robots); online while
// the own rider races every occupied slot; online otherwise controls 1 and 2.
int demo_slot_recorded(int control, int occupied, int online, int racing);

// Opens name (mode "wb"; closing any open recording first) and writes the header of
// riders (count 0..40) on track_dir with the clock. A file that cannot be created
// leaves nothing recording. 1 or 0.
int demo_record_begin(const char *name, const char *track_dir, const DemoClock *clock, const DemoRiderInfo *riders,
                      int count);
// Appends one frame of count states (the recording's rider count) and flushes. 1 or 0.
int demo_record_frame(const PackedRiderState *states, int count);
// Online frame: from tick 127 on, each slot's history state at tick - 127 (live[i]
// for slot slots[i] when the history has nothing; live may be NULL). Nothing before.
int demo_record_frame_history(const int *slots, const PackedRiderState *live, int count, int32_t tick);
// Closes the recording; with demo_save_name set, moves "@demos/default.qldemo" to
// "@demos/" + the name (never over an existing file) and clears the name.
void demo_record_end(void);

// Opens name (mode "rb"), reads the header and stores the clock. The track folder
// must be one of track_dirs. 1, or 0 with a message and nothing open.
int demo_play_open(const char *name, const char *const *track_dirs, int track_count, DemoClock *clock);
void demo_play_close(void);
// File offset of frame k (64-bit), -1 for a negative k.
int64_t demo_frame_offset(int64_t k);
// Moves the reader to frame k. 1 or 0 (no replay, past the stream's reach).
int demo_play_seek(int64_t k);
// Reads the next frame: the first count riders into out (a version-4 record fills
// the first 26 bytes, the rest zero); surplus riders are skipped by their record
// size. ok[i] (may be NULL) tells whether rider i was read whole. The number of
// riders read whole.
int demo_play_read_frame(PackedRiderState *out, int count, int *ok);

// The replay to play (for_play) or to write: a named playback_path (play only),
// in a time trial "@" + track_dir + "/fastlap.qldemo" (play) or "/lastlap.qldemo"
// (write), else DEMO_DEFAULT_NAME. 1, or 0 when it does not fit size.
int demo_file_name(char *out, int size, int for_play, const char *playback_path, int time_trial,
                   const char *track_dir);

// Copies one replay over another through a temporary file (the time-trial ghost). 1 or 0.
int demo_copy_replace(const char *from, const char *to);
