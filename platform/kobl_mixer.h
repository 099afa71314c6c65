// The layer's software mixer: any number of voices of unsigned 8-bit samples mixed
// into fragments of 8-bit output, mono or stereo. Voices sit in 32 lists per side by
// loudness, so a voice limit keeps the loudest audible; level changes wait for a
// zero crossing. No lock here: callers serialise every call on one mixer.
#pragma once
#include <cstdint>

#include "platform/kobl_audio.h"

// Samples already at the output rate, shared by a voice and its clones.
struct SampleBuffer {
    int32_t refcount;
    int32_t length;
    uint8_t *samples; // 128 = zero level
};

struct MixVoice;

struct MixNode {
    MixVoice *voice;
    MixNode *next;
    MixNode **prev_link; // the previous node's next field, or the list head
    int32_t position;    // sample index into the buffer
    uint32_t fraction;   // units of 2^-32 sample
    uint8_t level;       // 0..31
    uint8_t last_level;  // level used in the last fragment
};

enum : uint8_t {
    MIX_LOOP = 0x01,
    MIX_LINKED = 0x02,
    MIX_STEREO = 0x04,
    MIX_RESTART = 0x08,
    MIX_FINISHED = 0x10,
    // Stopped by a call (not by reaching the end): both sides fall silent, while
    // a voice that ends in a fragment is heard to its end on both sides.
    MIX_STOPPING = 0x20,
};

struct KoblMixer;

struct MixVoice {
    Sound sound; // first: the handle the audio interface hands out
    MixNode node[2]; // mono or left, right
    int32_t output_rate;
    int32_t playback_rate;
    int32_t volume; // 0..0x7fff
    int32_t pan;    // -0x8000 (left) .. 0x7fff (right)
    uint8_t flags;
    SampleBuffer *buffer;
    // Every voice of a mixer, so closing the mixer can orphan them (mixer NULL).
    KoblMixer *mixer;
    MixVoice *all_next;
    MixVoice **all_prev_link;
};

enum { MIX_LEVELS = 32 };

struct KoblMixer {
    uint8_t *output;       // fragment_length bytes, twice that in stereo
    int32_t *accum_left;   // mono or left
    int32_t *accum_right;  // stereo only
    int32_t voice_limit;
    int32_t stereo;
    int32_t output_rate;
    int32_t fragment_length;
    int32_t out16; // always 0: 8-bit output
    MixNode *lists[2][MIX_LEVELS];
    MixVoice *voices;
    const AudioDriver *driver; // stamped into each voice's Sound
};

// Longest sound, in output samples.
constexpr int32_t MIX_MAX_LENGTH = 1 << 26;
// Longest fragment.
constexpr int32_t MIX_MAX_FRAGMENT = 1 << 20;

// Sets up a mixer with its buffers (one block). 1, or 0 for bad sizes or no memory.
int kobl_mix_init(KoblMixer *mixer, int output_rate, int stereo, int fragment_length, int voice_limit,
                  const AudioDriver *driver);
// Frees the buffers; the mixer's voices stay valid for free only (orphaned).
void kobl_mix_release(KoblMixer *mixer);

// NULL for no memory, a count below 1, a negative rate or a sound too long.
MixVoice *kobl_mix_create(KoblMixer *mixer, int count, const uint8_t *samples, int source_rate);
MixVoice *kobl_mix_clone(MixVoice *voice);
void kobl_mix_free(MixVoice *voice);
int kobl_mix_play(MixVoice *voice);
int kobl_mix_stop(MixVoice *voice);
// 0 (rate kept) for a negative rate.
int kobl_mix_set_rate(MixVoice *voice, int hz);
int kobl_mix_set_volume(MixVoice *voice, int volume);
int kobl_mix_set_pan(MixVoice *voice, int pan);
int kobl_mix_set_loop(MixVoice *voice, int flag);
int kobl_mix_get_pos(MixVoice *voice);
// The position wraps by a true modulo; more samples than the sound holds write the last ones.
int kobl_mix_write(MixVoice *voice, int count, const uint8_t *samples, int position);

void kobl_mix_fragment(KoblMixer *mixer);

// Level 1..31 of sample byte u (level 0 is silence).
int kobl_mix_table(int level, int u);

// Inside the mixer.
const int8_t *kobl_mix_levels(int level);
void kobl_mix_voice(MixNode *node, int32_t *accum, int count, int audible);
void kobl_mix_link(MixVoice *voice);
void kobl_mix_unlink(MixVoice *voice);
void kobl_mix_list_push(MixNode **head, MixNode *node);
void kobl_mix_list_remove(MixNode *node);
