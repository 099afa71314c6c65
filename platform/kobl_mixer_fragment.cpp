// Software mixer: one fragment of output from the loudness lists.
#include "platform/kobl_mixer.h"

#include <cstring>

namespace {

// Fixed-point stepping of one node: playback rate / output rate samples per output sample.
struct Stepper {
    int64_t whole;
    uint32_t increment;
};

Stepper stepper_of(const MixVoice *v)
{
    int64_t rate = v->playback_rate, out = v->output_rate;
    Stepper s;
    s.whole = rate / out;
    s.increment = (uint32_t)((((uint64_t)(rate % out)) << 31) / (uint64_t)out * 2);
    return s;
}

// Moves the node on by one output sample; true while still inside the buffer.
inline bool step(MixNode *n, const Stepper &s, int64_t *position)
{
    uint32_t fraction = n->fraction + s.increment;
    *position += s.whole + (fraction < n->fraction ? 1 : 0);
    n->fraction = fraction;
    return *position < n->voice->buffer->length;
}

// Past the end: a looping voice wraps, any other finishes at the start. False when finished.
inline bool wrap(MixVoice *v, int64_t *position, bool *ended)
{
    if (v->flags & MIX_LOOP) {
        *position %= v->buffer->length;
        return true;
    }
    v->flags |= MIX_FINISHED;
    *ended = true;
    *position = 0;
    return false;
}

} // namespace

void kobl_mix_voice(MixNode *node, int32_t *accum, int count, int audible)
{
    MixVoice *v = node->voice;
    const uint8_t *data = v->buffer->samples;
    const int64_t length = v->buffer->length;
    const Stepper s = stepper_of(v);
    // Only a stop silences the node; reaching the end is each node's own, so the
    // right side of a sound that ends here is not lost after the left side ended it.
    int a = audible && !(v->flags & MIX_STOPPING) ? node->level : 0;
    int b = node->last_level;
    int64_t position = node->position;
    int i = 0;
    bool ended = false;

    // The old level goes on up to the waveform's next zero crossing.
    if ((a != b || (v->flags & MIX_RESTART)) && b > 0) {
        const int8_t *table = kobl_mix_levels(b);
        uint8_t start = data[position] & 0x80;
        while (i < count && (data[position] & 0x80) == start) {
            accum[i++] += table[data[position]];
            if (!step(node, s, &position)) {
                position = 0;
                // A pending restart plays the sound again, so it does not finish here.
                if (!(v->flags & (MIX_LOOP | MIX_RESTART))) {
                    v->flags |= MIX_FINISHED;
                    ended = true;
                }
                break;
            }
        }
    }
    node->last_level = (uint8_t)a;
    if (v->flags & MIX_RESTART) {
        position = 0;
        node->fraction = 0;
    }
    if ((v->flags & MIX_STOPPING) || ended || i >= count) {
        node->position = (int32_t)position;
        return;
    }

    if (a > 0) {
        const int8_t *table = kobl_mix_levels(a);
        while (i < count) {
            accum[i++] += table[data[position]];
            if (!step(node, s, &position) && !wrap(v, &position, &ended))
                break;
        }
    } else {
        position += (int64_t)(count - i) * v->playback_rate / v->output_rate;
        if (position >= length)
            wrap(v, &position, &ended);
        node->fraction = 0;
    }
    node->position = (int32_t)position;
}

void kobl_mix_fragment(KoblMixer *m)
{
    if (!m || !m->output)
        return;
    const int n = m->fragment_length;
    std::memset(m->accum_left, 0, sizeof(int32_t) * (size_t)n);
    if (m->stereo)
        std::memset(m->accum_right, 0, sizeof(int32_t) * (size_t)n);

    int room = m->voice_limit;
    for (int level = MIX_LEVELS - 1; level >= 0; level--) {
        MixNode *left = m->lists[0][level];
        MixNode *right = m->lists[1][level];
        while (left || right) {
            if (left) {
                MixNode *next = left->next;
                int audible = room > 0 && level > 0;
                room -= audible;
                kobl_mix_voice(left, m->accum_left, n, audible);
                left = next;
            }
            if (right) {
                MixNode *next = right->next;
                int audible = room > 0 && level > 0;
                room -= audible;
                kobl_mix_voice(right, m->accum_right, n, audible);
                right = next;
            }
        }
    }

    // Both sides follow the left node; finished voices leave the lists.
    for (int level = 0; level < MIX_LEVELS; level++) {
        MixNode *node = m->lists[0][level];
        while (node) {
            MixNode *next = node->next;
            MixVoice *v = node->voice;
            v->flags &= (uint8_t)~MIX_RESTART;
            v->node[1].position = node->position;
            v->node[1].fraction = node->fraction;
            if (v->flags & MIX_FINISHED) {
                v->flags &= (uint8_t) ~(MIX_FINISHED | MIX_STOPPING | MIX_LINKED);
                kobl_mix_unlink(v);
            }
            node = next;
        }
    }

    for (int i = 0; i < n; i++) {
        int l = m->accum_left[i];
        l = l < -128 ? -128 : l > 127 ? 127 : l;
        if (m->stereo) {
            int r = m->accum_right[i];
            r = r < -128 ? -128 : r > 127 ? 127 : r;
            m->output[2 * i] = (uint8_t)(l + 128);
            m->output[2 * i + 1] = (uint8_t)(r + 128);
        } else {
            m->output[i] = (uint8_t)(l + 128);
        }
    }
}
