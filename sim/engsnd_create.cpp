// Engine sound per rider slot: the stream, the description search and the
// once-per-frame mix.
#include <cstdlib>
#include <cstring>

#include "assets/fs.h"
#include "assets/stream.h"
#include "platform/kobl_audio.h"
#include "sim/drivetrain.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"

// Keeps one looping stream per slot filled with synthesised engine sound. Starting a slot copies
// the built-in description, lets a description file overwrite parts of it and primes the voices. A
// mix then has engsnd_synth make the samples that playback has used up and places the stream
// relative to engsnd_listener. A slot has to be started before it is mixed, since its ring,
// counters and description are set there.
EngineSound engine_sounds[ENGSND_SLOTS];
EngineListener engsnd_listener;

namespace {

Stream *open_braap(const char *name)
{
    return fs_name_is_safe(name) ? fs_fopen(name, "r") : nullptr;
}

const char *class_default(const char *class_name)
{
    if (!class_name)
        return nullptr;
    if (strcmp(class_name, "50") == 0)
        return "@default50.braap";
    if (strcmp(class_name, "125") == 0)
        return "@default125.braap";
    if (strcmp(class_name, "250f") == 0)
        return "@default250f.braap";
    return nullptr;
}

} // namespace

void engsnd_start(EngineSound *es, const char *class_name, const char *name)
{
    static uint8_t silence[ENGSND_RING];
    // 128 is the rest level of unsigned 8-bit audio; zeros would be a full negative swing.
    memset(silence, 128, sizeof(silence));
    // At the output rate (source rate 0): the stream plays at ENGSND_RATE through its rate.
    es->sound = kobl_sound_create(kobl_audio_current_handle(), ENGSND_RING, silence, 0);
    if (es->sound) {
        kobl_sound_set_loop(es->sound, 1);
        kobl_sound_set_volume(es->sound, 0);
        kobl_sound_play(es->sound);
    }
    memset(es->ring, 0, sizeof(es->ring));
    es->write_pos = ENGSND_START_POS;
    es->gain = 0.0f;
    es->firing_rate = 10.0f;
    es->presence = 1.0f;
    es->prev_rpm = 1000.0f;
    es->firing_phase = 0;
    es->firing_count = 0;
    // A copy, so a file changes this slot's settings alone; the sound table behind the pointer
    // stays shared.
    es->desc = *engsnd_builtin(class_name);

    Stream *file = nullptr;
    int count = 0;
    char **candidates = engsnd_braap_candidates(name, &count);
    // The first candidate that opens wins, but the loop runs on to free the remaining names.
    for (int i = 0; i < count; i++) {
        if (!file)
            file = open_braap(candidates[i]);
        free(candidates[i]);
    }
    free(candidates);
    if (!file) {
        const char *fallback = class_default(class_name);
        if (fallback)
            file = fs_fopen(fallback, "r");
    }
    if (file) {
        // Zero gain on taps 0 to 15 removes the built-in echo, so a file without a pipe line plays
        // without one.
        engsnd_pipe_setup(&es->desc, 1.0f, 1.0f, 0.0f, 0, 15);
        engsnd_desc_read(&es->desc, file);
        fs_fclose(file);
    }
    // A scale line without a readable number leaves the count at 0, and fire() takes the firing
    // number modulo this count.
    if (es->desc.scale_count == 0) {
        es->desc.scale[0] = 1.0f;
        es->desc.scale_count = 1;
    }
    if (es->desc.bias_count == 0) {
        es->desc.bias[0] = 0.0f;
        es->desc.bias_count = 1;
    }
    const SoundTable *t = es->desc.sound_table;
    for (int v = 0; v < ENGSND_VOICES; v++)
        es->voices[v] = EngineVoice{t ? &t->cells[0] : nullptr, 0.0f, 0, 0};
}

void engsnd_create(EngineSound *es, Rider *rider, const char *name)
{
    engsnd_start(es, rider_get_bike_class(rider), name ? name : rider_get_bike_skin(rider));
}

void engsnd_free(EngineSound *es)
{
    if (es->sound)
        kobl_sound_free(es->sound);
    es->sound = nullptr;
}

void engsnd_mix_values(EngineSound *es, float rpm, float torque, float throttle, const float position[3],
                       const float velocity[3], float volume)
{
    int play = es->sound ? kobl_sound_get_pos(es->sound) : 0;
    // Samples needed to bring write_pos to ENGSND_AHEAD past the play position: 0 when it is
    // already there, 400 once playback has moved on by 400.
    int n = (play - es->write_pos + ENGSND_RING + ENGSND_AHEAD) % ENGSND_RING;
    if (n < 0)
        n += ENGSND_RING;
    // The bytes buffer holds no more than this; the rest stays due at the next call.
    if (n > ENGSND_MAX_FRAME)
        n = ENGSND_MAX_FRAME;
    if (n > 0) {
        static uint8_t bytes[ENGSND_MAX_FRAME];
        engsnd_synth(es, rpm, torque, throttle, n, bytes);
        // engsnd_synth has already moved write_pos on by n, so the block starts n back, wrapped at
        // the ring's end.
        if (es->sound)
            kobl_sound_write(es->sound, n, bytes, (es->write_pos - n) & ENGSND_MASK);
    }
    EngsndPlacement p = engsnd_place(position, velocity, &engsnd_listener, volume, es->presence);
    if (es->sound) {
        kobl_sound_set_rate(es->sound, p.rate);
        kobl_sound_set_volume(es->sound, p.volume);
        kobl_sound_set_pan(es->sound, p.pan);
    }
}

void engsnd_mix(Rider *rider, EngineSound *es, float volume)
{
    const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(rider->body[RIDER_BODY_FRAME]);
    float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
    engsnd_mix_values(es, engine_rpm(rider), engine_torque(rider), rider->throttle, position, velocity, volume);
}
