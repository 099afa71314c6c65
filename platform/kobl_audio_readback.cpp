// Readback driver: the software mixer run on demand by the game thread, one
// stereo chunk per render (recording the game's sound to a file). No device, no lock.
#include "platform/kobl_audio.h"
#include "platform/kobl_log.h"
#include "platform/kobl_mixer.h"

#include <new>

namespace {

// Mixes sound only when asked: rb_open_readback makes a mixer, rb_render mixes one chunk and
// returns the mixer's own buffer, and rb_close releases it. The sound calls turn the Sound back
// into its MixVoice and hand over to the mixer on the caller's thread. rb_open returns null, so
// this driver cannot serve as live output.
KoblMixer *mixer_of(void *handle)
{
    return (KoblMixer *)handle;
}

void *rb_open(KoblWindow *)
{
    return nullptr;
}

void *rb_open_readback(KoblWindow *, int rate, int chunk)
{
    kobl_log("Opening readback audio...\n");
    if (rate <= 0 || chunk <= 0 || chunk > MIX_MAX_FRAGMENT) {
        kobl_log("Bad readback rate %d or chunk %d\n", rate, chunk);
        return nullptr;
    }
    KoblMixer *m = new (std::nothrow) KoblMixer;
    // The 1 asks for stereo. If the allocation itself failed, delete gets a null pointer and does
    // nothing.
    if (!m || !kobl_mix_init(m, rate, 1, chunk, kobl_option_int("sound-channels", 16), &kobl_readback_driver)) {
        delete m;
        kobl_log("Malloc failed\n");
        return nullptr;
    }
    kobl_log("Audio opened!\n");
    return m;
}

void rb_close(void *handle)
{
    KoblMixer *m = mixer_of(handle);
    kobl_mix_release(m);
    delete m;
}

// Nothing needs attention between renders, as there is no queue to refill.
int rb_update(void *)
{
    return 1;
}

// The result points into the mixer, so the caller must use or copy the chunk before the next
// render or rb_close.
const uint8_t *rb_render(void *handle)
{
    KoblMixer *m = mixer_of(handle);
    kobl_mix_fragment(m);
    return m->output;
}

Sound *rb_create(void *handle, int count, const uint8_t *samples, int source_rate)
{
    MixVoice *v = kobl_mix_create(mixer_of(handle), count, samples, source_rate);
    return v ? &v->sound : nullptr;
}

// The cast relies on sound lying at the start of MixVoice; rb_create and rb_clone give out that
// member's address.
MixVoice *voice_of(Sound *sound)
{
    return (MixVoice *)sound;
}

Sound *rb_clone(Sound *sound)
{
    MixVoice *v = kobl_mix_clone(voice_of(sound));
    return v ? &v->sound : nullptr;
}

void rb_free(Sound *sound)
{
    kobl_mix_free(voice_of(sound));
}

int rb_play(Sound *sound)
{
    return kobl_mix_play(voice_of(sound));
}

int rb_stop(Sound *sound)
{
    return kobl_mix_stop(voice_of(sound));
}

int rb_set_rate(Sound *sound, int hz)
{
    return kobl_mix_set_rate(voice_of(sound), hz);
}

int rb_set_volume(Sound *sound, int volume)
{
    return kobl_mix_set_volume(voice_of(sound), volume);
}

int rb_set_pan(Sound *sound, int pan)
{
    return kobl_mix_set_pan(voice_of(sound), pan);
}

int rb_set_loop(Sound *sound, int flag)
{
    return kobl_mix_set_loop(voice_of(sound), flag);
}

int rb_get_pos(Sound *sound)
{
    return kobl_mix_get_pos(voice_of(sound));
}

int rb_write(Sound *sound, int count, const uint8_t *samples, int position)
{
    return kobl_mix_write(voice_of(sound), count, samples, position);
}

} // namespace

const AudioDriver kobl_readback_driver = {
    rb_open,   rb_open_readback, rb_close,   rb_update,     rb_render,     rb_create,   rb_clone,
    rb_free,   rb_play,          rb_stop,    rb_set_rate,   rb_set_volume, rb_set_pan,  rb_set_loop,
    rb_get_pos, rb_write,
};
