// The system-mixer driver over OpenAL: each sound is mixed by the system, as two
// sources, one per side. The driver keeps its own copy of each sound's samples and
// streams it through blocks queued on the sources (a playing buffer cannot be
// rewritten), keeping the mix-ahead time plus a slow frame queued. Volume and pan
// follow the decibel law of the original system mixer as the two sides' gains; the
// sources play direct channels, so OpenAL's own panning never applies. No thread and
// no lock: every call is the game thread's.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/kobl_dsound.h"
#include "platform/kobl_log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Plays each sound through two OpenAL sources fed from a private copy of its samples. ds_open
// makes the context and this state, whose list links the sounds; ds_create and ds_clone add a
// sound with its sources and blocks. ds_play fills the queue from the first sample. After that
// service, run by ds_update and also by ds_get_pos and ds_write, takes back played blocks and
// queues new ones. A sound that outlives ds_close has a null state, which the sound calls test
// before they touch OpenAL.
struct DsState {
    ALCdevice *device;
    ALCcontext *context;
    DsSound *sounds;
    int32_t ahead_ms;  // playing time kept queued
    int loopback; // renders on demand (tests)
};

namespace {

constexpr int DEFAULT_RATE = 22050;
// Above 0, the next ds_open renders into memory at this rate instead of opening a device.
int loopback_rate = 0;

// Hundredths of a decibel for i / 1024 of full amplitude: e[512] is 2000 * log10(0.5) cut to -602,
// and e[1] is -6020. The 1025th entry lets kobl_ds_volume_db read e[k + 1] when k is 1023.
const int16_t *decibel_table(void)
{
    struct Table {
        int16_t e[1025];
        Table()
        {
            // The logarithm of 0 is not finite, so silence is set to -100 dB.
            e[0] = -10000;
            for (int i = 1; i < 1024; i++)
                e[i] = (int16_t)(2000.0 * std::log10(i / 1024.0));
            e[1024] = 0;
        }
    };
    static const Table table;
    return table.e;
}

DsSound *of(Sound *sound)
{
    return (DsSound *)sound;
}

// prev_link points at the pointer that leads to this sound, either the list head or the previous
// sound's next, so removal needs no search.
void list_push(DsState *st, DsSound *s)
{
    s->state = st;
    s->next = st->sounds;
    if (st->sounds)
        st->sounds->prev_link = &s->next;
    st->sounds = s;
    s->prev_link = &st->sounds;
}

void list_remove(DsSound *s)
{
    // ds_close has already unlinked the sounds it leaves behind, and ds_free calls this again for
    // them.
    if (!s->prev_link)
        return;
    *s->prev_link = s->next;
    if (s->next)
        s->next->prev_link = s->prev_link;
    s->next = nullptr;
    s->prev_link = nullptr;
}

// Also cleans up after a make_source that failed halfway: a side whose blocks were not made holds
// zeros and is skipped.
void release_source(DsSound *s)
{
    if (!s->sources[DS_LEFT])
        return;
    // OpenAL will not delete a buffer that is attached to a source, hence the order stop, detach,
    // delete.
    alSourceStopv(2, s->sources);
    for (int side = 0; side < 2; side++) {
        alSourcei(s->sources[side], AL_BUFFER, 0);
        if (s->blocks[side][0])
            alDeleteBuffers(DS_BLOCKS, s->blocks[side]);
    }
    alDeleteSources(2, s->sources);
    std::memset(s->sources, 0, sizeof s->sources);
    std::memset(s->blocks, 0, sizeof s->blocks);
}

// Clones share one SampleBuffer, and the last sound to let go frees it.
void drop_kept(SampleBuffer *kept)
{
    if (--kept->refcount <= 0) {
        std::free(kept->samples);
        std::free(kept);
    }
}

// Both sources' values change in one step of the system mixer, so the sides stay together.
void set_both(DsSound *s, ALenum param, float left, float right)
{
    alDeferUpdatesSOFT();
    alSourcef(s->sources[DS_LEFT], param, left);
    alSourcef(s->sources[DS_RIGHT], param, right);
    alProcessUpdatesSOFT();
}

int apply_volume_pan(DsSound *s)
{
    float left, right;
    kobl_ds_side_gains(s->volume, s->pan, &left, &right);
    // OpenAL holds an error until it is read, so an older one is cleared here to keep it out of
    // the result.
    alGetError();
    set_both(s, AL_GAIN, left, right);
    return alGetError() == AL_NO_ERROR;
}

// The two sources with their blocks, relative to the listener and unpanned.
int make_source(DsSound *s)
{
    alGetError();
    alGenSources(2, s->sources);
    if (alGetError() != AL_NO_ERROR) {
        std::memset(s->sources, 0, sizeof s->sources);
        return 0;
    }
    for (int side = 0; side < 2; side++) {
        alGenBuffers(DS_BLOCKS, s->blocks[side]);
        if (alGetError() != AL_NO_ERROR) {
            // release_source, which new_sound calls after a failure, takes zero names to mean
            // there is nothing to delete.
            std::memset(s->blocks[side], 0, sizeof s->blocks[side]);
            return 0;
        }
        alSourcei(s->sources[side], AL_SOURCE_RELATIVE, AL_TRUE);
        // Looping is done by queue_block starting over in the samples; a looping source would just
        // repeat its own queue.
        alSourcei(s->sources[side], AL_LOOPING, AL_FALSE);
        alSourcei(s->sources[side], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    return apply_volume_pan(s);
}

// Fills the free slot behind the queued blocks, so the caller must make sure that queued is below
// DS_BLOCKS. A block stops at the end of the samples and may be short; block_length keeps its size
// for service.
void queue_block(DsSound *s)
{
    int length = s->kept->length;
    int n = length - s->feed < DS_BLOCK_LENGTH ? length - s->feed : DS_BLOCK_LENGTH;
    int slot = (s->first_queued + s->queued) % DS_BLOCKS;
    const uint8_t *from = s->kept->samples + s->feed;
    uint8_t frames[2 * DS_BLOCK_LENGTH];
    for (int side = 0; side < 2; side++) {
        // The sound on this side's channel, silence (128) on the other.
        for (int k = 0; k < n; k++) {
            frames[2 * k + side] = from[k];
            frames[2 * k + 1 - side] = 128;
        }
        // The size is in bytes, two channels of one byte each. alBufferData copies the frames, so
        // the array can be reused for the other side.
        alBufferData(s->blocks[side][slot], AL_FORMAT_STEREO8, frames, 2 * n, s->base_rate);
        alSourceQueueBuffers(s->sources[side], 1, &s->blocks[side][slot]);
    }
    s->block_length[slot] = n;
    s->queued++;
    s->queued_samples += n;
    s->feed += n;
    if (s->feed >= length) {
        // A looping sound goes on from its first sample; any other is marked so that fill_queue
        // adds nothing more.
        s->feed = 0;
        if (!s->looping)
            s->fed_all = 1;
    }
}

// Kept samples to hold queued: the driver's playing time at the sound's pitch.
int queue_target(const DsSound *s)
{
    // A higher pitch uses up samples faster: 200 ms at 22050 Hz and pitch 2 needs 0.2 * 22050 * 2
    // = 8820.
    double samples = (double)s->state->ahead_ms * 0.001 * s->base_rate * s->pitch;
    double cap = (double)DS_BLOCKS * DS_BLOCK_LENGTH;
    // Without this a short loop would have several passes queued, and samples changed by ds_write
    // would be heard only after them.
    if (s->looping && s->kept->length / 2 < cap)
        cap = s->kept->length / 2;
    if (!(samples <= cap))
        samples = cap;
    // At least 1, so that a loop of one sample, whose half is 0, still gets a block.
    return samples < 1 ? 1 : (int)samples;
}

// Queues whole blocks, so the target may be passed by part of one.
void fill_queue(DsSound *s)
{
    int target = queue_target(s);
    while (s->queued < DS_BLOCKS && !s->fed_all && s->queued_samples < target)
        queue_block(s);
}

// Takes back the blocks both sources have played and queues the next ones.
void service(DsSound *s)
{
    if (!s->state || !s->playing)
        return;
    // The system mixer may run between the two reads: take what both have played.
    ALint processed = 0, right_processed = 0;
    alGetSourcei(s->sources[DS_LEFT], AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(s->sources[DS_RIGHT], AL_BUFFERS_PROCESSED, &right_processed);
    if (right_processed < processed)
        processed = right_processed;
    while (processed-- > 0 && s->queued > 0) {
        ALuint block;
        alSourceUnqueueBuffers(s->sources[DS_LEFT], 1, &block);
        alSourceUnqueueBuffers(s->sources[DS_RIGHT], 1, &block);
        // Blocks come back in the order they were queued, so first_queued is the slot just
        // returned.
        s->head = (s->head + s->block_length[s->first_queued]) % s->kept->length;
        s->queued_samples -= s->block_length[s->first_queued];
        s->first_queued = (s->first_queued + 1) % DS_BLOCKS;
        s->queued--;
    }
    // Refilling comes before the state check, so that a source which stopped for lack of blocks
    // has something to play when it is restarted.
    fill_queue(s);
    ALint left = AL_STOPPED, right = AL_STOPPED;
    alGetSourcei(s->sources[DS_LEFT], AL_SOURCE_STATE, &left);
    alGetSourcei(s->sources[DS_RIGHT], AL_SOURCE_STATE, &right);
    // Both stop together; until the second has, wait for the next update.
    if (left != AL_PLAYING && right != AL_PLAYING) {
        if (s->queued > 0)
            alSourcePlayv(2, s->sources); // ran dry between two calls: carry on
        else
            s->playing = 0;
    }
}

void *ds_open(KoblWindow *)
{
    DsState *st = (DsState *)std::calloc(1, sizeof(DsState));
    if (!st)
        return nullptr;
    const ALCint *attributes = nullptr;
    // Pairs of name and value ended by 0. A loopback device has no output format of its own, so
    // the context is told to render stereo floats at the test rate.
    ALCint loopback[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                         ALC_FREQUENCY, loopback_rate, 0};
    if (loopback_rate > 0) {
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            st->device = alcLoopbackOpenDeviceSOFT(nullptr);
        st->loopback = 1;
        attributes = loopback;
    } else {
        st->device = alcOpenDevice(nullptr);
    }
    if (st->device)
        st->context = alcCreateContext(st->device, attributes);
    // Without unpanned sources and joint updates the law cannot hold: the software
    // mixer's driver takes over.
    if (!st->context || !alcMakeContextCurrent(st->context) || !alIsExtensionPresent("AL_SOFT_direct_channels") ||
        !alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        // A context must not be current when it is destroyed.
        alcMakeContextCurrent(nullptr);
        if (st->context)
            alcDestroyContext(st->context);
        if (st->device)
            alcCloseDevice(st->device);
        std::free(st);
        return nullptr;
    }
    alDistanceModel(AL_NONE);
    // The queue has to last from one ds_update to the next; after a longer gap the sources run dry
    // and service restarts them.
    st->ahead_ms = kobl_option_int("sound-mixahead", 125) + DS_SLOW_FRAME_MS;
    decibel_table();
    return st;
}

void *ds_open_readback(KoblWindow *, int, int)
{
    return nullptr;
}

void ds_close(void *handle)
{
    DsState *st = (DsState *)handle;
    if (!st)
        return;
    // Each pass unlinks the head, which ends the loop. The sources go while the context is still
    // current, but the sounds stay allocated until their owners call ds_free.
    while (DsSound *s = st->sounds) {
        release_source(s);
        list_remove(s);
        s->state = nullptr;
        s->playing = 0;
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(st->context);
    alcCloseDevice(st->device);
    std::free(st);
}

int ds_update(void *handle)
{
    DsState *st = (DsState *)handle;
    for (DsSound *s = st ? st->sounds : nullptr; s; s = s->next)
        service(s);
    return 1;
}

const uint8_t *ds_render(void *)
{
    return nullptr;
}

// Takes no reference on kept: when this returns null, the caller still has to drop the one it
// holds.
DsSound *new_sound(DsState *st, SampleBuffer *kept, int base_rate, int rate_control)
{
    DsSound *s = (DsSound *)std::calloc(1, sizeof(DsSound));
    if (!s)
        return nullptr;
    s->sound.driver = &kobl_dsound_driver;
    s->kept = kept;
    // Set before make_source, which turns volume and pan into gains; pan is 0 from calloc.
    s->volume = 0x7fff;
    s->pitch = 1.0f;
    s->base_rate = base_rate;
    s->rate_control = rate_control;
    if (!make_source(s)) {
        release_source(s);
        std::free(s);
        return nullptr;
    }
    list_push(st, s);
    return s;
}

Sound *ds_create(void *handle, int count, const uint8_t *samples, int source_rate)
{
    DsState *st = (DsState *)handle;
    if (!st || count < 1 || count > MIX_MAX_LENGTH || !samples || source_rate < 0)
        return nullptr;
    SampleBuffer *kept = (SampleBuffer *)std::malloc(sizeof(SampleBuffer));
    uint8_t *copy = (uint8_t *)std::malloc((size_t)count);
    if (!kept || !copy) {
        std::free(kept);
        std::free(copy);
        return nullptr;
    }
    std::memcpy(copy, samples, (size_t)count);
    kept->refcount = 1;
    kept->length = count;
    kept->samples = copy;
    // A source_rate of 0 means 22050 Hz and lets ds_set_rate work; any other rate stays fixed.
    DsSound *s = new_sound(st, kept, source_rate ? source_rate : DEFAULT_RATE, source_rate == 0);
    if (!s) {
        drop_kept(kept);
        return nullptr;
    }
    return &s->sound;
}

// The samples are shared, so a ds_write to one sound changes the other too. The loop flag is
// copied, while volume, pan and pitch start at their defaults.
Sound *ds_clone(Sound *sound)
{
    DsSound *from = of(sound);
    if (!from || !from->state)
        return nullptr;
    from->kept->refcount++;
    DsSound *s = new_sound(from->state, from->kept, from->base_rate, from->rate_control);
    if (!s) {
        drop_kept(from->kept);
        return nullptr;
    }
    s->flags = from->flags;
    return &s->sound;
}

void ds_free(Sound *sound)
{
    DsSound *s = of(sound);
    if (!s)
        return;
    if (s->state)
        release_source(s);
    list_remove(s);
    drop_kept(s->kept);
    std::free(s);
}

int ds_play(Sound *sound)
{
    DsSound *s = of(sound);
    if (!s || !s->state)
        return 0;
    alGetError();
    // Detaching the buffers from the stopped sources empties both queues, so every block can be
    // filled again.
    alSourceStopv(2, s->sources);
    alSourcei(s->sources[DS_LEFT], AL_BUFFER, 0);
    alSourcei(s->sources[DS_RIGHT], AL_BUFFER, 0);
    s->first_queued = s->queued = s->queued_samples = 0;
    s->head = s->feed = 0;
    s->fed_all = 0;
    // The flag is read here, so a ds_set_loop during play takes effect at the next ds_play.
    s->looping = s->flags & 1;
    fill_queue(s);
    alSourcePlayv(2, s->sources);
    s->playing = 1;
    return alGetError() == AL_NO_ERROR;
}

int ds_stop(Sound *sound)
{
    DsSound *s = of(sound);
    if (!s || !s->state)
        return 0;
    alSourceStopv(2, s->sources);
    s->playing = 0;
    return 1;
}

int ds_set_rate(Sound *sound, int hz)
{
    DsSound *s = of(sound);
    if (!s || !s->state || !s->rate_control || hz <= 0)
        return 0;
    // 44100 Hz on a 22050 Hz sound is pitch 2. It is stored only after OpenAL has accepted it,
    // because queue_target sizes the queue by it.
    float pitch = (float)hz / (float)s->base_rate;
    if (pitch > 255.0f)
        pitch = 255.0f;
    alGetError();
    set_both(s, AL_PITCH, pitch, pitch);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    s->pitch = pitch;
    return 1;
}

int ds_set_volume(Sound *sound, int volume)
{
    DsSound *s = of(sound);
    if (!s || !s->state)
        return 0;
    s->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    return apply_volume_pan(s);
}

int ds_set_pan(Sound *sound, int pan)
{
    DsSound *s = of(sound);
    if (!s || !s->state)
        return 0;
    s->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return apply_volume_pan(s);
}

int ds_set_loop(Sound *sound, int flag)
{
    DsSound *s = of(sound);
    if (!s)
        return 0;
    s->flags = flag ? 1 : 0;
    return 1;
}

int ds_get_pos(Sound *sound)
{
    DsSound *s = of(sound);
    if (!s || !s->state)
        return 0;
    // Brings the queue up to date first, so that a sound which has just run out reports 0 like a
    // stopped one.
    service(s);
    if (!s->playing)
        return 0;
    return s->feed % s->kept->length;
}

// Treats the kept samples as a ring. Blocks already queued hold their own copies, so a change is
// heard only in blocks queued later.
int ds_write(Sound *sound, int count, const uint8_t *samples, int position)
{
    DsSound *s = of(sound);
    if (!s || count < 0 || (count > 0 && !samples))
        return 0;
    int64_t length = s->kept->length;
    int64_t at = position;
    // Of a write longer than the ring, the last part survives. With length 100, count 250 and
    // position 10, 150 samples are skipped and at becomes 160, then 60; 40 samples go to 60-99 and
    // the other 60 to 0-59.
    if (count > length) {
        samples += count - length;
        at += count - length;
        count = (int)length;
    }
    at %= length;
    // The remainder of a negative position is negative: -10 in a ring of 100 becomes 90.
    if (at < 0)
        at += length;
    int64_t first = count < length - at ? count : length - at;
    std::memcpy(s->kept->samples + at, samples, (size_t)first);
    std::memcpy(s->kept->samples, samples + first, (size_t)(count - first));
    service(s);
    return 1;
}

} // namespace

// Interpolates between table entries 32 steps apart. For v = 16, halfway from -10000 to -6020,
// 3980 * 16 >> 5 is 1990, which gives -8010.
int kobl_ds_volume_db(int v)
{
    if (v < 0)
        return -10000;
    if (v > 0x7fff)
        return 0;
    const int16_t *e = decibel_table();
    int k = v / 32, f = v % 32;
    return e[k] + (((e[k + 1] - e[k]) * f) >> 5);
}

// At full volume a centred sound scales to 0x4000 * 0x7fff / 0x8000 = 16383, which is -603 (about
// -6 dB). Panned fully to one side it scales to 32766, which is 0.
void kobl_ds_volume_pan_db(int volume, int pan, int *volume_db, int *pan_db)
{
    int64_t p = pan, v = volume;
    *pan_db = p < 0 ? kobl_ds_volume_db((int)(0x7fff + p)) : -kobl_ds_volume_db((int)(0x7fff - p));
    int64_t magnitude = p < 0 ? -p : p;
    *volume_db = kobl_ds_volume_db((int)((magnitude / 2 + 0x4000) * v / 0x8000));
}

// Dividing by 2000 turns hundredths of a decibel into a power of ten: -603 gives a gain of about
// 0.499. Panned fully right, pan_db is 10000 and the left gain is multiplied by 0.00001.
void kobl_ds_side_gains(int volume, int pan, float *left, float *right)
{
    int volume_db, pan_db;
    kobl_ds_volume_pan_db(volume, pan, &volume_db, &pan_db);
    // The volume sets both sides; the pan attenuates the side away from it.
    float gain = std::pow(10.0f, volume_db / 2000.0f);
    *left = pan_db > 0 ? gain * std::pow(10.0f, -pan_db / 2000.0f) : gain;
    *right = pan_db < 0 ? gain * std::pow(10.0f, pan_db / 2000.0f) : gain;
}

void kobl_ds_loopback_for_test(int rate)
{
    loopback_rate = rate > 0 ? rate : 0;
}

// frames must have room for 2 * count floats, since the loopback context renders stereo.
int kobl_ds_render_for_test(void *handle, float *frames, int count)
{
    DsState *st = (DsState *)handle;
    if (!st || !st->loopback || count < 0)
        return 0;
    alcRenderSamplesSOFT(st->device, frames, count);
    return 1;
}

// Entries match the members of AudioDriver by position, so their order must follow that type.
const AudioDriver kobl_dsound_driver = {
    ds_open,    ds_open_readback, ds_close,   ds_update,     ds_render,     ds_create,  ds_clone,
    ds_free,    ds_play,          ds_stop,    ds_set_rate,   ds_set_volume, ds_set_pan, ds_set_loop,
    ds_get_pos, ds_write,
};
