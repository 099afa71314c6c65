// Engine sound: each rider slot's looping stream is filled once per frame with a
// synthesised engine built from firings. Each firing starts four recorded segments
// (a sound table cell per rpm row and load column, blended bilinearly) whose sum
// runs through a sixteen-tap echo line (the exhaust pipe). Distance to the listener
// sets the volume, the relative velocity the pitch, the listener's side the pan.
#pragma once
#include <cstdint>

struct Rider;
struct Sound;
struct Stream;

constexpr float SOUND_SPEED = 1140.63f;  // ft/s
constexpr int ENGSND_RATE = 44100;       // synthesis rate
enum {

    ENGSND_RING = 32768,  // ring and stream samples
    ENGSND_MASK = ENGSND_RING - 1,
    ENGSND_TAPS = 16,
    ENGSND_IRREGULAR = 100,  // bias / scale entries
    ENGSND_VOICES = 4,
    ENGSND_SLOTS = 40,
    ENGSND_AHEAD = 4410,     // the stream stays 0.1 s ahead of the play position
    ENGSND_MAX_FRAME = 8820, // at most 0.2 s per frame
    ENGSND_START_POS = 11025,
    // Limits on sound table files.
    ENGSND_MAX_CELLS = 4096,
    ENGSND_MAX_REMAP = 65536,
    ENGSND_MAX_SAMPLES = (1 << 22) - 1,  // a voice phase in 1/1024 sample fits 32 bits
};

struct SoundCell {
    float *samples;  // -1..1
    int32_t length;
    int32_t segments;  // firings the recording holds, >= 1
    int32_t *remap;    // firing number -> segment, each 0..segments-1; NULL when none
    int32_t remap_count;
    float rpm;
    float load;
};

struct SoundTable {
    SoundTable *next;
    char *name;
    SoundCell *cells;  // rows x columns, row-major
    int32_t rows, columns;
};

struct EngineSoundDesc {
    SoundTable *sound_table;
    float firings_per_rev;
    float low_torque, high_torque;
    float gain_closed, gain_open;
    float min_rpm;
    int32_t tap_delay[ENGSND_TAPS];  // 32768 minus the delay, always 0..32767
    float tap_gain[ENGSND_TAPS];
    float bias[ENGSND_IRREGULAR];
    float scale[ENGSND_IRREGULAR];
    int32_t bias_count, scale_count;
};

struct EngineVoice {
    const SoundCell *cell;  // NULL: silent
    float gain;
    uint32_t phase;  // 1/1024 sample
    uint32_t step;
};

struct EngineSound {
    Sound *sound;  // NULL without an audio driver
    EngineSoundDesc desc;
    float ring[ENGSND_RING];
    float gain;
    float firing_rate;
    float presence;
    float prev_rpm;
    int32_t write_pos;
    uint32_t firing_phase;  // 24-bit
    int32_t firing_count;
    EngineVoice voices[ENGSND_VOICES];
};

// The listener (the camera), set by the main routine before the frame's mixing.
struct EngineListener {
    float position[3];
    float right[3];
    float velocity[3];
};

extern EngineSound engine_sounds[ENGSND_SLOTS];
extern EngineListener engsnd_listener;

// Sets taps first..last of a pipe of length L (L2 shapes the spread) with total gain G.
void engsnd_pipe_setup(EngineSoundDesc *desc, float length, float length2, float gain, int first, int last);
// Built-in description for a bike class ("50", "125", else the four-stroke).
const EngineSoundDesc *engsnd_builtin(const char *class_name);

// Sound tables: the loaded one of that exact name, else read and kept; NULL (with a
// message) when the file cannot be read.
SoundTable *engsnd_table_load(const char *name);
// Reads a "SOUNDTABLE" file from an open stream; NULL with a message when refused.
SoundTable *engsnd_table_read(Stream *stream, const char *name);
// Samples of a raw 16-bit file, read once and shared; NULL when unreadable.
const float *engsnd_sample_load(const char *name, int32_t *length);
// Applies a ".braap" file to desc (the caller has silenced the taps).
void engsnd_desc_read(EngineSoundDesc *desc, Stream *stream);
// The ".braap" names tried for a skin or sound name, in order (caller frees each
// and the array); count in *count.
char **engsnd_braap_candidates(const char *name, int *count);

// Starts the slot's stream and loads the description for a class, with the given
// sound name or skin name (either may be NULL).
void engsnd_start(EngineSound *es, const char *class_name, const char *name);
void engsnd_create(EngineSound *es, Rider *rider, const char *name);
void engsnd_free(EngineSound *es);
// At exit, after every stream is freed: the built-in tables, every loaded table and
// every cached sample. The slots' descriptions point at none of them afterwards.
void engsnd_free_descriptions(void);
// The built-in halves of it (engsnd_pipe.cpp): their tables, made again on next use.
void engsnd_free_builtins(void);

// Synthesises n samples (rpm, engine torque, throttle 0..1) into the ring and as
// bytes into out (n of them, 127 = zero level). No audio calls.
void engsnd_synth(EngineSound *es, float rpm, float torque, float throttle, int n, uint8_t *out);
// Load 0..1 of a torque.
float engsnd_load(const EngineSoundDesc *desc, float torque);

struct EngsndPlacement {
    int rate;    // Hz
    int volume;  // 0..32767
    int pan;     // -32767..32767, positive to the listener's right
};
EngsndPlacement engsnd_place(const float position[3], const float velocity[3], const EngineListener *listener,
                             float volume, float presence);
// One frame with explicit engine values; engsnd_mix takes them from the rider.
void engsnd_mix_values(EngineSound *es, float rpm, float torque, float throttle, const float position[3],
                       const float velocity[3], float volume);
void engsnd_mix(Rider *rider, EngineSound *es, float volume);
