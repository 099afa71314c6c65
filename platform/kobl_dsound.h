// Inside the platform layer: the system-mixer driver (OpenAL, one source per sound)
// and its volume and pan law in hundredths of a decibel.
#pragma once
#include <cstdint>

#include "platform/kobl_audio.h"
#include "platform/kobl_mixer.h"

struct DsState;

// Blocks of the kept samples queued on a source at once. The engine sound writes
// about 4410 samples ahead of the play position, so the queue stays well short of that.
constexpr int DS_BLOCKS = 4;
constexpr int DS_BLOCK_LENGTH = 512;

struct DsSound {
    Sound sound;
    DsState *state; // NULL once the driver has closed
    unsigned int source;
    SampleBuffer *kept; // shared with clones
    int32_t volume;     // 0..0x7fff
    int32_t pan;        // -0x7fff..0x7fff
    uint8_t flags;      // bit 0 loop
    // The source's buffers and how the kept samples stream through them.
    int32_t base_rate;   // the buffers' sample rate
    int32_t rate_control; // made with source rate 0: the rate may change
    unsigned int blocks[DS_BLOCKS];
    int32_t block_length[DS_BLOCKS];
    int32_t first_queued; // ring index of the oldest queued block
    int32_t queued;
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
