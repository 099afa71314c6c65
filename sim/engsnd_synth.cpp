// Engine sound synthesis: firings start table segments, the pipe echoes them.
// Pure: samples go into the ring and a byte buffer.
#include <cmath>
#include <cstdint>

#include "sim/engsnd.h"

namespace {

// NaN goes to lo.
float clampf(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Phase per output sample, where 2^24 is one whole firing.
uint32_t firing_step(float rate)
{
    return (uint32_t)std::rint((double)rate / (double)ENGSND_RATE * 16777216.0);
}

const SoundCell *cell_at(const SoundTable *t, int row, int column)
{
    return &t->cells[row * t->columns + column];
}

// Bracketing keys: lower and upper index and the fraction between them.
void bracket(const SoundTable *t, bool by_row, float value, int *lo, int *hi, float *frac)
{
    int count = by_row ? t->rows : t->columns;
    auto key = [&](int i) { return by_row ? cell_at(t, i, 0)->rpm : cell_at(t, 0, i)->load; };
    // i ends at the first key above value, so keys are expected in rising order. Keys 1000, 2000,
    // 4000 and value 2500 give lo 1, hi 2, fraction 0.25; a value outside the keys gives lo == hi.
    int i = 0;
    while (i < count && !(key(i) > value))
        i++;
    *lo = i - 1 < 0 ? 0 : i - 1 > count - 1 ? count - 1 : i - 1;
    *hi = i > count - 1 ? count - 1 : i;
    float span = key(*hi) - key(*lo);
    // Equal keys (or one key) play the upper cell whole.
    *frac = (*lo == *hi || !(span != 0.0f)) ? 1.0f : clampf((value - key(*lo)) / span, 0.0f, 1.0f);
}

void start_voice(EngineVoice *v, const SoundCell *cell, float gain, int32_t firing, float rate)
{
    v->cell = cell;
    v->gain = gain;
    int32_t q = firing;
    if (cell->remap && cell->remap_count > 0)
        q = cell->remap[q % cell->remap_count];
    // Positions are fixed point with 10 fraction bits. With 1000 samples in 3 segments, q = 4
    // starts at sample 333, phase 340992. The step covers one segment per firing interval; the
    // voice does not stop at the segment's end but plays on until restarted or out of samples.
    double seg = (double)cell->length / cell->segments;
    double limit = (double)cell->length * 1024.0;
    double phase = std::trunc(seg * (q % cell->segments)) * 1024.0;
    double step = std::trunc((double)rate / (double)ENGSND_RATE * seg * 1024.0);
    v->phase = (uint32_t)(phase < limit ? phase : limit);
    v->step = (uint32_t)(step < limit ? step : limit);
}

void fire(EngineSound *es, int k, int n, float rpm, float load, float throttle)
{
    EngineSoundDesc *d = &es->desc;
    // Scale and bias cycle separately, so 2 scales and 3 biases repeat after 6 firings. The rpm is
    // interpolated to sample k of the block, which avoids a jump between blocks.
    int32_t c = es->firing_count;
    float r = d->scale[c % d->scale_count] *
              (d->bias[c % d->bias_count] + es->prev_rpm + ((float)k / (float)n) * (rpm - es->prev_rpm));
    r = clampf(r, d->min_rpm, 1.0e6f);
    es->gain = d->gain_closed + (d->gain_open - d->gain_closed) * throttle;
    es->firing_count = c == INT32_MAX ? 0 : c + 1;
    // 3000 rpm at 0.5 firings per turn gives 25 a second. The upper limit allows at most one
    // firing per sample, so one subtraction in engsnd_synth is enough.
    es->firing_rate = clampf(r * d->firings_per_rev / 60.0f, 5.0f, (float)ENGSND_RATE);
    const SoundTable *t = d->sound_table;
    if (!t)
        return;
    int f, g, i, j;
    float u, tt;
    bracket(t, true, r, &f, &g, &u);
    bracket(t, false, load, &i, &j, &tt);
    // Weights follow the order of the cells and add up to 1. The firing count passed on is already
    // one past the index used for scale and bias.
    const SoundCell *cells[4] = {cell_at(t, f, i), cell_at(t, g, i), cell_at(t, f, j), cell_at(t, g, j)};
    float weights[4] = {(1 - u) * (1 - tt), u * (1 - tt), (1 - u) * tt, u * tt};
    for (int v = 0; v < ENGSND_VOICES; v++)
        start_voice(&es->voices[v], cells[v], weights[v] * es->gain, es->firing_count, es->firing_rate);
}

} // namespace

// With limits -2.5 and 2.5, torque 0 gives 0.5. Equal limits turn the load into a switch at that
// torque.
float engsnd_load(const EngineSoundDesc *desc, float torque)
{
    float span = desc->high_torque - desc->low_torque;
    if (!(std::fabs(span) > 0.0f))
        return torque > desc->low_torque ? 1.0f : 0.0f;
    return clampf((torque - desc->low_torque) / span, 0.0f, 1.0f);
}

void engsnd_synth(EngineSound *es, float rpm, float torque, float throttle, int n, uint8_t *out)
{
    EngineSoundDesc *d = &es->desc;
    if (n <= 0)
        return;
    if (!std::isfinite(rpm))
        rpm = es->prev_rpm;
    float load = engsnd_load(d, torque);
    throttle = clampf(throttle, 0.0f, 1.0f);
    if (d->scale_count < 1 || d->scale_count > ENGSND_IRREGULAR)
        d->scale[0] = 1.0f, d->scale_count = 1;
    if (d->bias_count < 1 || d->bias_count > ENGSND_IRREGULAR)
        d->bias[0] = 0.0f, d->bias_count = 1;
    uint32_t a = firing_step(clampf(es->firing_rate, 5.0f, (float)ENGSND_RATE));
    int32_t pos = es->write_pos & ENGSND_MASK;
    for (int k = 0; k < n; k++) {
        float s = 0.0f;
        // Echoes are read before this slot is overwritten and are stored back with the new sound,
        // so they echo again.
        for (int i = 0; i < ENGSND_TAPS; i++)
            s += d->tap_gain[i] * es->ring[(pos + d->tap_delay[i]) & ENGSND_MASK];
        for (int v = 0; v < ENGSND_VOICES; v++) {
            EngineVoice *voice = &es->voices[v];
            if (!voice->cell)
                continue;
            uint32_t limit = (uint32_t)voice->cell->length * 1024u;
            if (voice->phase >= limit)
                continue;  // past its segment's sample: silent until the next firing
            s += voice->gain * voice->cell->samples[voice->phase >> 10];
            // Compares with what is left, so the sum cannot overflow and stops exactly at limit.
            voice->phase = voice->step < limit - voice->phase ? voice->phase + voice->step : limit;
        }
        // A NaN or runaway value would otherwise keep circulating through the taps.
        es->ring[pos] = std::isnan(s) ? 0.0f : clampf(s, -16.0f, 16.0f);
        es->firing_phase += a;
        // Restarted voices sound from the next sample. Keeping the phase remainder stops the
        // firing times from drifting.
        if (es->firing_phase > 0xffffffu) {
            fire(es, k, n, rpm, load, throttle);
            a = firing_step(es->firing_rate);
            es->firing_phase -= 0x1000000u;
        }
        pos = (pos + 1) & ENGSND_MASK;
    }
    es->write_pos = pos;
    // Set after the loop, because fire() interpolates from the old value.
    es->prev_rpm = rpm;
    if (!out)
        return;
    int32_t from = (pos - n) & ENGSND_MASK;
    for (int k = 0; k < n; k++) {
        float v = es->ring[(from + k) & ENGSND_MASK];
        // A ring value of -1 becomes 0, 0 becomes 127 and 1 becomes 254; louder values clip here.
        out[k] = (uint8_t)clampf(std::rint(v * 127.0f + 127.0f), 0.0f, 255.0f);
    }
}

EngsndPlacement engsnd_place(const float position[3], const float velocity[3], const EngineListener *listener,
                             float volume, float presence)
{
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = listener->position[i] - position[i];
    float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float factor = 1.0f, pan = 0.0f, r = 0.0f;
    // Closer than 1/32 unit there is no usable direction, so pitch stays unshifted and pan
    // centred.
    if (r2 >= 1.0f / 1024.0f) {
        r = std::sqrt(r2);
        float nv = 0.0f, nc = 0.0f, nr = 0.0f;
        for (int i = 0; i < 3; i++) {
            float ni = d[i] / r;
            nv += ni * velocity[i];
            nc += ni * listener->velocity[i];
            nr += ni * listener->right[i];
        }
        float a = 1.0f - nv / SOUND_SPEED;
        float b = 1.0f - nc / SOUND_SPEED;
        // Motion towards the listener raises the pitch: at half the speed of sound a is 0.5, and a
        // still listener's b of 1 gives a factor of 2.
        factor = 8.0f * a >= b ? b / a : 0.125f;
        // d points from the sound to the listener, so the sign is flipped: a sound on the right
        // gets a positive pan.
        pan = -nr * 32767.0f;
    } else if (std::isfinite(r2)) {
        r = std::sqrt(r2);
    }
    // Full volume up to distance 1, half at 49.
    float attenuation = std::fmax(1.0f, 1.0f + (r - 1.0f) / 48.0f);
    EngsndPlacement p;
    p.rate = (int)clampf(factor * (float)ENGSND_RATE, 100.0f, 1000000.0f);
    p.volume = (int)clampf(volume * presence / attenuation * 32767.0f, 0.0f, 32767.0f);
    p.pan = (int)clampf(pan, -32767.0f, 32767.0f);
    return p;
}
