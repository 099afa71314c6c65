// Software mixer: voices, their levels and their places in the loudness lists.
#include "platform/kobl_mixer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Level n of signed sample s, truncated towards zero from one step inside the peak.
int table_value(int n, int s)
{
    if (s == 0)
        return 0;
    if (s == -128)
        return -(127 * n / 32);
    // The magnitude is scaled and then signed, so both halves match: at level 16, sample 100 gives
    // 99 * 16 / 32 = 49 and sample -100 gives -49. Samples 1 and -1 both give 0.
    if (s > 0)
        return (s - 1) * n / 32;
    return -((-s - 1) * n / 32);
}

struct VolumeTables {
    int8_t level[MIX_LEVELS][256];
    VolumeTables()
    {
        for (int n = 0; n < MIX_LEVELS; n++)
            for (int u = 0; u < 256; u++)
                level[n][u] = (int8_t)table_value(n, u - 128);
    }
};

int64_t true_mod(int64_t a, int64_t m)
{
    // The % operator keeps the sign of a: -3 with m = 10 gives -3, which becomes 7.
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

void set_levels(MixVoice *v)
{
    // The shift brings the product down to 0..31. Full volume panned hard left gives 0xffff *
    // 0x7fff >> 26 = 31 on the left and 0 on the right; centred, each side gets 15.
    int64_t vol = v->volume, pan = v->pan;
    v->node[0].level = (uint8_t)(((0x7fff - pan) * vol) >> 26);
    v->node[1].level = (uint8_t)((vol * (pan + 0x8000)) >> 26);
}

void all_push(KoblMixer *m, MixVoice *v)
{
    v->mixer = m;
    v->all_next = m->voices;
    if (m->voices)
        m->voices->all_prev_link = &v->all_next;
    m->voices = v;
    // The first voice points back into the mixer itself, so a KoblMixer must stay at one address
    // while it has voices. The loudness lists hold the same kind of link.
    v->all_prev_link = &m->voices;
}

void all_remove(MixVoice *v)
{
    if (!v->all_prev_link)
        return;
    *v->all_prev_link = v->all_next;
    if (v->all_next)
        v->all_next->all_prev_link = v->all_prev_link;
    v->all_next = nullptr;
    v->all_prev_link = nullptr;
}

} // namespace

const int8_t *kobl_mix_levels(int level)
{
    // Built once, on the first call. The mask below keeps a stray level inside the table instead
    // of rejecting it.
    static const VolumeTables tables;
    return tables.level[level & (MIX_LEVELS - 1)];
}

int kobl_mix_table(int level, int u)
{
    if (level < 0 || level >= MIX_LEVELS || u < 0 || u > 255)
        return 0;
    return kobl_mix_levels(level)[u];
}

int kobl_mix_init(KoblMixer *mixer, int output_rate, int stereo, int fragment_length, int voice_limit,
                  const AudioDriver *driver)
{
    // Clearing first means a failed init leaves output null, which kobl_mix_create and
    // kobl_mix_fragment both test. It also forgets old pointers without freeing them, so a mixer
    // in use must be released before it is set up again.
    std::memset(mixer, 0, sizeof *mixer);
    if (output_rate <= 0 || fragment_length <= 0 || fragment_length > MIX_MAX_FRAGMENT)
        return 0;
    size_t sides = stereo ? 2 : 1;
    size_t n = (size_t)fragment_length;
    // The 32-bit accumulators come first to keep them aligned, with the output bytes behind them.
    // Stereo with 1024 samples takes 8192 + 2048 bytes, all freed through accum_left.
    void *block = std::calloc(1, sides * n * sizeof(int32_t) + sides * n);
    if (!block)
        return 0;
    mixer->accum_left = (int32_t *)block;
    mixer->accum_right = stereo ? mixer->accum_left + n : nullptr;
    mixer->output = (uint8_t *)(mixer->accum_left + sides * n);
    mixer->voice_limit = voice_limit < 0 ? 0 : voice_limit;
    mixer->stereo = stereo ? 1 : 0;
    mixer->output_rate = output_rate;
    mixer->fragment_length = fragment_length;
    mixer->driver = driver;
    kobl_mix_levels(0);
    return 1;
}

void kobl_mix_release(KoblMixer *mixer)
{
    // all_remove takes the head off the list, which is what moves this loop on. The null mixer
    // then makes kobl_mix_play refuse the voice, while kobl_mix_free still works because the voice
    // and its buffer are separate allocations.
    while (MixVoice *v = mixer->voices) {
        kobl_mix_unlink(v);
        all_remove(v);
        v->mixer = nullptr;
        // Orphaned: not playing, so its position reads 0 from now on.
        v->flags &= (uint8_t)~(MIX_LINKED | MIX_RESTART | MIX_FINISHED);
    }
    std::free(mixer->accum_left);
    std::memset(mixer, 0, sizeof *mixer);
}

void kobl_mix_list_push(MixNode **head, MixNode *node)
{
    node->next = *head;
    if (*head)
        (*head)->prev_link = &node->next;
    *head = node;
    node->prev_link = head;
}

void kobl_mix_list_remove(MixNode *node)
{
    // A null prev_link marks a node that is in no list, so removing twice, or removing the unused
    // right node of a mono voice, does nothing.
    if (!node->prev_link)
        return;
    *node->prev_link = node->next;
    if (node->next)
        node->next->prev_link = node->prev_link;
    node->next = nullptr;
    node->prev_link = nullptr;
}

void kobl_mix_link(MixVoice *v)
{
    KoblMixer *m = v->mixer;
    if (!m)
        return;
    // The node's level picks its list, so a level changed while linked needs an unlink and a new
    // link. The node must not already be in a list, or its old neighbours would keep pointing at
    // it.
    kobl_mix_list_push(&m->lists[0][v->node[0].level & (MIX_LEVELS - 1)], &v->node[0]);
    if (v->flags & MIX_STEREO)
        kobl_mix_list_push(&m->lists[1][v->node[1].level & (MIX_LEVELS - 1)], &v->node[1]);
}

void kobl_mix_unlink(MixVoice *v)
{
    kobl_mix_list_remove(&v->node[0]);
    kobl_mix_list_remove(&v->node[1]);
}

MixVoice *kobl_mix_create(KoblMixer *mixer, int count, const uint8_t *samples, int source_rate)
{
    if (!mixer || !mixer->output || count < 1 || !samples || source_rate < 0)
        return nullptr;
    int64_t length = count;
    // Samples are converted to the output rate here, once: 1000 samples at 11025 Hz become 2000 at
    // 22050 Hz. A source rate of 0 means they already match.
    if (source_rate > 0)
        length = (int64_t)count * mixer->output_rate / source_rate;
    if (length < 1)
        length = 1;
    if (length > MIX_MAX_LENGTH)
        return nullptr;
    SampleBuffer *buffer = (SampleBuffer *)std::malloc(sizeof(SampleBuffer));
    uint8_t *data = (uint8_t *)std::malloc((size_t)length);
    MixVoice *v = (MixVoice *)std::calloc(1, sizeof(MixVoice));
    if (!buffer || !data || !v) {
        std::free(buffer);
        std::free(data);
        std::free(v);
        return nullptr;
    }
    // Nearest neighbour: output i takes input floor(i * count / length).
    int64_t step = count / length, remainder = count % length;
    int64_t in = 0, carry = 0;
    for (int64_t i = 0; i < length; i++) {
        data[i] = samples[in];
        in += step;
        carry += remainder;
        if (carry >= length) {
            carry -= length;
            in++;
        }
    }
    buffer->refcount = 1;
    buffer->length = (int32_t)length;
    buffer->samples = data;
    v->sound.driver = mixer->driver;
    v->node[0].voice = v;
    v->node[1].voice = v;
    v->output_rate = mixer->output_rate;
    v->playback_rate = mixer->output_rate;
    v->volume = 0x7fff;
    // Mono is held hard left, so the one node in use gets the full level.
    v->pan = mixer->stereo ? 0 : -0x8000;
    v->flags = mixer->stereo ? MIX_STEREO : 0;
    v->buffer = buffer;
    set_levels(v);
    all_push(mixer, v);
    return v;
}

MixVoice *kobl_mix_clone(MixVoice *voice)
{
    if (!voice || !voice->mixer)
        return nullptr;
    MixVoice *v = (MixVoice *)std::malloc(sizeof(MixVoice));
    if (!v)
        return nullptr;
    *v = *voice;
    // The copy keeps volume, pan, rate and loop but starts out not playing. Its links are cleared
    // because they still name the original's neighbours. The samples are shared, so a
    // kobl_mix_write through either voice changes both.
    v->flags &= (uint8_t) ~(MIX_LINKED | MIX_RESTART | MIX_FINISHED | MIX_STOPPING);
    for (MixNode &n : v->node) {
        n.voice = v;
        n.next = nullptr;
        n.prev_link = nullptr;
        n.last_level = 0;
    }
    v->buffer->refcount++;
    all_push(voice->mixer, v);
    return v;
}

void kobl_mix_free(MixVoice *voice)
{
    if (!voice)
        return;
    kobl_mix_unlink(voice);
    all_remove(voice);
    // The last voice sharing the buffer frees it.
    if (--voice->buffer->refcount <= 0) {
        std::free(voice->buffer->samples);
        std::free(voice->buffer);
    }
    std::free(voice);
}

int kobl_mix_play(MixVoice *voice)
{
    if (!voice || !voice->mixer)
        return 0;
    // Clearing these flags lets a play cancel a stop that no fragment has handled yet.
    voice->flags &= (uint8_t) ~(MIX_FINISHED | MIX_STOPPING);
    voice->flags |= MIX_RESTART;
    // A voice already in the lists only restarts; pushing its nodes again would corrupt the links.
    if (!(voice->flags & MIX_LINKED)) {
        voice->flags |= MIX_LINKED;
        kobl_mix_link(voice);
    }
    return 1;
}

int kobl_mix_stop(MixVoice *voice)
{
    if (!voice)
        return 0;
    // Only marks the voice. The next fragment lets the old level run to a zero crossing, then
    // unlinks it.
    if (voice->flags & MIX_LINKED)
        voice->flags |= MIX_FINISHED | MIX_STOPPING;
    return 1;
}

int kobl_mix_set_rate(MixVoice *voice, int hz)
{
    if (!voice || hz < 0)
        return 0;
    voice->playback_rate = hz;
    return 1;
}

int kobl_mix_set_volume(MixVoice *voice, int volume)
{
    if (!voice)
        return 0;
    voice->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    bool linked = (voice->flags & MIX_LINKED) && voice->mixer;
    // MIX_LINKED stays set during the move between lists. last_level is left alone too, so the
    // next fragment still knows the level to fade from.
    if (linked)
        kobl_mix_unlink(voice);
    set_levels(voice);
    if (linked)
        kobl_mix_link(voice);
    return 1;
}

int kobl_mix_set_pan(MixVoice *voice, int pan)
{
    if (!voice)
        return 0;
    if (!(voice->flags & MIX_STEREO) || pan < -0x8000)
        pan = -0x8000;
    else if (pan > 0x7fff)
        pan = 0x7fff;
    voice->pan = pan;
    // Setting the same volume again recomputes both levels and moves the nodes to their new lists.
    return kobl_mix_set_volume(voice, voice->volume);
}

int kobl_mix_set_loop(MixVoice *voice, int flag)
{
    if (!voice)
        return 0;
    if (flag)
        voice->flags |= MIX_LOOP;
    else
        voice->flags &= (uint8_t)~MIX_LOOP;
    return 1;
}

int kobl_mix_get_pos(MixVoice *voice)
{
    if (!voice || !voice->mixer || !(voice->flags & MIX_LINKED) || (voice->flags & MIX_RESTART))
        return 0;
    return voice->node[0].position;
}

int kobl_mix_write(MixVoice *voice, int count, const uint8_t *samples, int position)
{
    if (!voice || count < 0 || (count > 0 && !samples))
        return 0;
    int64_t length = voice->buffer->length;
    int64_t at = position;
    // Skipping leading samples moves the position by the same amount: 10 samples at position 6 of
    // an 8-sample sound leave the last 8, starting at 8, which wraps to 0.
    if (count > length) {
        samples += count - length;
        at += count - length;
        count = (int)length;
    }
    at = true_mod(at, length);
    uint8_t *data = voice->buffer->samples;
    // Splits the write at the buffer's end: 5 samples at position 7 of 10 put 3 at the end and 2
    // at the start.
    int64_t first = count < length - at ? count : length - at;
    std::memcpy(data + at, samples, (size_t)first);
    std::memcpy(data, samples + first, (size_t)(count - first));
    return 1;
}
