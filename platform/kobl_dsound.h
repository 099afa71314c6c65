// Inside the platform layer: the system-mixer driver (OpenAL, two sources per sound,
// one per side) and its volume and pan law in hundredths of a decibel.
#pragma once
#include <cstdint>

#include "platform/kobl_audio.h"
#include "platform/kobl_mixer.h"

struct DsState;

// Blocks of the kept samples queued on a sound's two sources. The queue holds
// "sound-mixahead" milliseconds plus one slow frame (DS_SLOW_FRAME_MS) of playing time,
// so a frame that comes late does not run it dry; a looping sound queues at most half
// its length.
// The position a sound reports is where the queue has taken the kept samples up to,
// as the software mixer reports the sample it mixes next, so a stream written ahead
// of that position is always queued fresh.
constexpr int DS_BLOCKS = 32;
constexpr int DS_BLOCK_LENGTH = 1024;
constexpr int DS_SLOW_FRAME_MS = 125;

// Each sound plays as two sources, one per output side, over stereo blocks whose other
// channel is silent. OpenAL leaves direct-channel sources unpanned, so each source's gain
// is that side's level by the volume and pan law; both sources change and play together.
enum { DS_LEFT = 0, DS_RIGHT = 1 };

struct DsSound {
    Sound sound;
    DsState *state; // NULL once the driver has closed
    unsigned int sources[2]; // DS_LEFT, DS_RIGHT
    SampleBuffer *kept; // shared with clones
    int32_t volume;     // 0..0x7fff
    int32_t pan;        // -0x7fff..0x7fff
    uint8_t flags;      // bit 0 loop
    // The two sources' buffers and how the kept samples stream through them.
    int32_t base_rate;   // the buffers' sample rate
    int32_t rate_control; // made with source rate 0: the rate may change
    unsigned int blocks[2][DS_BLOCKS];
    int32_t block_length[DS_BLOCKS];
    int32_t first_queued; // ring index of the oldest queued block
    int32_t queued;
    int32_t queued_samples; // kept samples in the queued blocks
    float pitch;            // playback rate / base rate
    int32_t head;     // kept-sample position of the oldest queued sample
    int32_t feed;     // next kept sample to queue
    int32_t playing;
    int32_t looping;  // the loop flag as it was at play
    int32_t fed_all;  // not looping and the end is queued
    DsSound *next;
    DsSound **prev_link;
};

// -10000 for v below 0, 0 above 0x7fff, else interpolated in the decibel table.
int kobl_ds_volume_db(int v);
// The buffer volume and pan (hundredths of a decibel) of volume V and pan P.
void kobl_ds_volume_pan_db(int volume, int pan, int *volume_db, int *pan_db);
// The amplitude factors of the two sides, left and right, for volume V and pan P.
void kobl_ds_side_gains(int volume, int pan, float *left, float *right);

// Tests: while a rate is set, the driver opens OpenAL Soft's loopback device (stereo
// float samples at that rate) instead of the default output; 0 goes back to it.
void kobl_ds_loopback_for_test(int rate);
// Mixes count stereo frames of an open loopback driver into frames; 1 or 0.
int kobl_ds_render_for_test(void *handle, float *frames, int count);
