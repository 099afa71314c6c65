// The exhaust pipe taps and the built-in descriptions.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "sim/engsnd.h"

namespace {

// A delay in samples as a ring offset: 32768 minus it, masked. NaN and
// out-of-range delays are held to the ring.
int32_t tap_offset(float delay)
{
    if (!(delay >= 0.0f))
        delay = 0.0f;
    if (delay > (float)ENGSND_MASK)
        delay = (float)ENGSND_MASK;
    // A delay of 100 gives 32668. A delay of 0 gives offset 0, the slot about to be overwritten,
    // so it reads the value from a whole ring ago.
    return (ENGSND_RING - (int32_t)delay) & ENGSND_MASK;
}

// A rectified sine hum of at most 0.25 either way runs throughout. On top comes a two-cycle burst
// over the first quarter that fades to zero at x = 0.25, so it ends without a step.
float wave_four(float x)
{
    float w = (std::fabs(std::sin(3.0f * (float)M_PI * x + 0.5246f)) - 0.5f) * 0.5f;
    if (x < 0.25f)
        w += std::sin(16.0f * (float)M_PI * x) * (1.0f - 4.0f * x);
    return w;
}

float wave_two(float x)
{
    return x < 0.25f ? std::sin(8.0f * (float)M_PI * x) * (1.0f - 4.0f * x) : 0.0f;
}

// One rpm row and two load columns: the quarter-level wave at load 0 and the full one at load 1,
// blended between by fire(). Unlike loaded tables it owns its samples, which engsnd_free_builtins
// frees.
SoundTable *builtin_table(const char *name, float (*wave)(float))
{
    enum { N = 1024 };
    float *full = (float *)mem_alloc(N * sizeof(float));
    float *quiet = (float *)mem_alloc(N * sizeof(float));
    for (int k = 0; k < N; k++) {
        full[k] = wave((float)k / 1023.0f);
        quiet[k] = full[k] * 0.25f;
    }
    SoundTable *t = (SoundTable *)mem_alloc(sizeof(SoundTable));
    memset(t, 0, sizeof(*t));
    t->name = strdup(name);
    t->rows = 1;
    t->columns = 2;
    t->cells = (SoundCell *)mem_alloc(2 * sizeof(SoundCell));
    memset(t->cells, 0, 2 * sizeof(SoundCell));
    t->cells[0] = SoundCell{quiet, N, 1, nullptr, 0, 0.0f, 0.0f};
    t->cells[1] = SoundCell{full, N, 1, nullptr, 0, 0.0f, 1.0f};
    return t;
}

EngineSoundDesc builtins[3];  // four-stroke, "125", "50"
bool builtins_made;

void make_desc(EngineSoundDesc *d, SoundTable *table, float fpr, float low, float high, float closed, float open,
               float pipe_l, float pipe_l2, float pipe_g)
{
    memset(d, 0, sizeof(*d));
    d->sound_table = table;
    d->firings_per_rev = fpr;
    d->low_torque = low;
    d->high_torque = high;
    d->gain_closed = closed;
    d->gain_open = open;
    d->min_rpm = 1000.0f;
    d->bias[0] = 0.0f;
    d->scale[0] = 1.0f;
    d->bias_count = d->scale_count = 1;
    for (int i = 0; i < ENGSND_TAPS; i++)
        d->tap_delay[i] = tap_offset(0.0f);
    engsnd_pipe_setup(d, pipe_l, pipe_l2, pipe_g, 0, 15);
}

} // namespace

// Spreads one reflection over taps first to last; taps outside that range keep their values.
// Arguments that are not finite leave the description untouched.
void engsnd_pipe_setup(EngineSoundDesc *desc, float length, float length2, float gain, int first, int last)
{
    if (!std::isfinite(length) || !std::isfinite(length2) || !std::isfinite(gain))
        return;
    int f = first < 0 ? 0 : first > 15 ? 15 : first;
    int e = last < f ? f : last > 15 ? 15 : last;
    float m = std::fmin(length, length2);
    // A single tap takes the whole gain; the spread below would divide by e - f, which is 0 here.
    if (f == e) {
        desc->tap_gain[f] = gain;
        desc->tap_delay[f] = tap_offset(std::trunc(length / SOUND_SPEED * (float)ENGSND_RATE * 2.0f));
        return;
    }
    int n = e - f + 1;
    for (int i = f; i <= e; i++) {
        float x = (float)(i - f);
        float r = x / (float)(e - f);
        desc->tap_gain[i] = gain / (float)n;
        // The first tap lies at length and the last at length - m, because r * r + x reaches n
        // there: 5 and 0.9182072 over 16 taps run from 5 to about 4.08. The gain is split evenly,
        // so the taps add up to gain.
        float distance = length - (r * r + x) * m / (float)n;
        desc->tap_delay[i] = tap_offset(std::trunc(distance / SOUND_SPEED * (float)ENGSND_RATE * 2.0f));
    }
}

// Builds the descriptions on first use, and again after engsnd_free_builtins. An unknown or null
// class gets the four-stroke one. The result is shared, so copy it before changing anything.
const EngineSoundDesc *engsnd_builtin(const char *class_name)
{
    if (!builtins_made) {
        builtins_made = true;
        SoundTable *four = builtin_table("default_four_stroke", wave_four);
        SoundTable *two = builtin_table("default_two_stroke", wave_two);
        make_desc(&builtins[0], four, 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, 5.0f, 0.9182072f, -0.85f);
        make_desc(&builtins[1], two, 1.0f, -3.5f, 3.5f, 0.75f, 1.0f, 1.75f, 0.3f, -0.75f);
        make_desc(&builtins[2], two, 1.0f, -3.5f, 1.5f, 0.75f, 1.0f, 1.75f, 0.3f, -0.75f);
    }
    if (class_name && strcmp(class_name, "50") == 0)
        return &builtins[2];
    if (class_name && strcmp(class_name, "125") == 0)
        return &builtins[1];
    return &builtins[0];
}

void engsnd_free_builtins(void)
{
    if (!builtins_made)
        return;
    // The two-stroke table is shared by "125" and "50".
    SoundTable *tables[2] = {builtins[0].sound_table, builtins[1].sound_table};
    for (SoundTable *t : tables) {
        if (!t)
            continue;
        for (int32_t i = 0; i < t->rows * t->columns; i++)
            free(t->cells[i].samples);
        free(t->cells);
        free(t->name);
        free(t);
    }
    // Clears the freed table pointers; with the flag down the next engsnd_builtin call builds
    // anew.
    memset(builtins, 0, sizeof builtins);
    builtins_made = false;
}
