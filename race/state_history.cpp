// The per-slot ring of packed states and the lookups over it.
#include "race/state_history.h"

#include <cmath>
#include <cstring>

// Keeps the latest packed states of each slot in a ring and answers what a slot looked like at a
// given tick. hist_store moves the head forward and writes there; hist_state_at walks back from
// the head and copies a state or blends two neighbours through hist_interp_packed. An entry's tick
// of -1 marks it empty, so hist_reset must run before the first store. The lookup relies on ticks
// being stored in rising order.
StateHistory state_history;

void hist_reset(void)
{
    memset(state_history.states, 0, sizeof state_history.states);
    for (int s = 0; s < HIST_SLOTS; s++) {
        state_history.head[s] = 0;
        for (int i = 0; i < HIST_LENGTH; i++)
            state_history.ticks[s][i] = -1;
    }
}

int hist_store(int slot, int32_t tick, const PackedRiderState *state)
{
    if (slot < 0 || slot >= HIST_SLOTS || tick < 0 || !state)
        return 0;
    int32_t head = state_history.head[slot];
    if (head < 0 || head >= HIST_LENGTH)
        head = 0;
    // Only the newest entry is compared, so a repeated tick is refused and the first state stored
    // for it stays.
    if (state_history.ticks[slot][head] == tick)
        return 0;
    head = (head + 1) % HIST_LENGTH;
    state_history.head[slot] = head;
    state_history.ticks[slot][head] = tick;
    state_history.states[slot][head] = *state;
    return 1;
}

int hist_state_at(int slot, int32_t t, PackedRiderState *out, const PackedRiderState *live)
{
    if (slot < 0 || slot >= HIST_SLOTS) {
        memset(out, 0, sizeof *out);
        return 0;
    }
    const int32_t *ticks = state_history.ticks[slot];
    int i = state_history.head[slot];
    if (i < 0 || i >= HIST_LENGTH)
        i = 0;
    int steps = 0;
    // Ends with i on the newest entry before t and j on the one after it in the ring. When t is
    // past the newest tick, i stays at the head and j wraps round to the oldest.
    while (steps < HIST_LENGTH && ticks[i] >= t) {
        i = (i + HIST_LENGTH - 1) % HIST_LENGTH;
        steps++;
    }
    int j = (i + 1) % HIST_LENGTH;
    // t is the oldest entry of a full ring (an empty entry's -1 is no tick to match).
    if (steps == HIST_LENGTH && t >= 0 && ticks[j] == t) {
        *out = state_history.states[slot][j];
        return 1;
    }
    int32_t d = ticks[i], e = ticks[j];
    // Either every entry is later than t or both neighbours are empty, so there is nothing to
    // blend; the caller gets the live state or zeros, and 0.
    if (steps == HIST_LENGTH || (d < 0 && e < 0)) {
        if (live)
            *out = *live;
        else
            memset(out, 0, sizeof *out);
        return 0;
    }
    const PackedRiderState *si = &state_history.states[slot][i];
    const PackedRiderState *sj = &state_history.states[slot][j];
    // With ticks 10 and 14, t = 11 blends at 0.25. An empty i or an exact hit copies j unblended.
    // When e is not above d, t lies past the newest entry, which is returned without
    // extrapolating.
    if (e > d) {
        if (d < 0 || e == t)
            *out = *sj;
        else
            hist_interp_packed(out, si, sj, (float)(t - d) / (float)(e - d));
    } else {
        *out = *si;
    }
    return 1;
}

namespace {

double clamp01(double v)
{
    if (!(v > 0.0)) // NaN too
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

double max_of(int size)
{
    // The largest value of a field of that many bytes: 3 bytes give 16777215. The 64-bit shift
    // also holds for 4 bytes.
    return (double)((1ull << (8 * size)) - 1);
}

double fraction_at(const PackedRiderState *s, int offset, int size)
{
    return bikestate_get_field(s->bytes, offset, size) / max_of(size);
}

void put_fraction(PackedRiderState *out, int offset, int size, double v)
{
    bikestate_put_field(out->bytes, offset, size, (uint32_t)std::floor(clamp01(v) * max_of(size)));
}

void lerp_field(PackedRiderState *out, const PackedRiderState *a, const PackedRiderState *b, double f, int offset,
                int size)
{
    double fa = fraction_at(a, offset, size), fb = fraction_at(b, offset, size);
    put_fraction(out, offset, size, fa + (fb - fa) * f);
}

void lerp_quat(PackedRiderState *out, const PackedRiderState *a, const PackedRiderState *b, double f, int offset)
{
    double qa[4], qb[4], q[4], dot = 0.0;
    for (int k = 0; k < 4; k++) {
        qa[k] = 2.0 * fraction_at(a, offset + 2 * k, 2) - 1.0;
        qb[k] = 2.0 * fraction_at(b, offset + 2 * k, 2) - 1.0;
        dot += qa[k] * qb[k];
    }
    // q and -q are the same rotation; turning one round makes the blend take the shorter way.
    if (dot < 0.0)
        for (double &c : qa)
            c = -c;
    double len = 0.0;
    for (int k = 0; k < 4; k++) {
        q[k] = qa[k] + (qb[k] - qa[k]) * f;
        len += q[k] * q[k];
    }
    len = std::sqrt(len);
    for (int k = 0; k < 4; k++) {
        // Opposite inputs can blend to length zero, so the division is skipped then. The clamp
        // keeps rounding from pushing the 16-bit value out of range.
        double c = len > 0.0 ? q[k] / len : q[k];
        if (!(c > -1.0))
            c = -1.0;
        else if (c > 1.0)
            c = 1.0;
        bikestate_put_field(out->bytes, offset + 2 * k, 2, (uint32_t)std::floor((c + 1.0) / 2.0 * 65535.0));
    }
}

void lerp_wheel(PackedRiderState *out, const PackedRiderState *a, const PackedRiderState *b, double f, int offset)
{
    double fa = fraction_at(a, offset, 1), fb = fraction_at(b, offset, 1);
    // Wheel angles wrap at 1, and the step is taken as lying between -0.125 and +0.875 turn. From
    // 0.9 to 0.1, fa becomes -0.1; at f = 0.25 that gives -0.05, stored as 0.95.
    if (fb > fa + 0.875)
        fb -= 1.0;
    else if (fb < fa - 0.125)
        fa -= 1.0;
    double v = fa + (fb - fa) * f;
    if (v < 0.0)
        v += 1.0;
    put_fraction(out, offset, 1, v);
}

} // namespace

void hist_interp_packed(PackedRiderState *out, const PackedRiderState *a, const PackedRiderState *b, float f)
{
    // Starting from a means that fields not blended below keep a's values.
    PackedRiderState r = *a; // a and b may alias out
    double ff = f;
    lerp_field(&r, a, b, ff, BIKESTATE_POS_X, 3);
    lerp_field(&r, a, b, ff, BIKESTATE_POS_Y, 3);
    lerp_field(&r, a, b, ff, BIKESTATE_POS_Z, 3);
    for (int k = 0; k < 3; k++)
        lerp_field(&r, a, b, ff, BIKESTATE_TORSO_OFFSET + 2 * k, 2);
    lerp_field(&r, a, b, ff, BIKESTATE_STEER, 1);
    lerp_field(&r, a, b, ff, BIKESTATE_SWINGARM, 1);
    lerp_field(&r, a, b, ff, BIKESTATE_FORK, 1);
    lerp_field(&r, a, b, ff, BIKESTATE_RPM, 2);
    lerp_quat(&r, a, b, ff, BIKESTATE_QUAT);
    lerp_quat(&r, a, b, ff, BIKESTATE_TORSO_QUAT);
    lerp_wheel(&r, a, b, ff, BIKESTATE_FRONT_WHEEL);
    lerp_wheel(&r, a, b, ff, BIKESTATE_REAR_WHEEL);
    int sa = a->bytes[BIKESTATE_STATE], sb = b->bytes[BIKESTATE_STATE];
    // Only the low four bits are blended, 2 and 6 giving 4 at the middle; the high four come from
    // a.
    double low = (sa & 15) + ((sb & 15) - (sa & 15)) * ff;
    int lo = low > 0.0 ? (low < 15.0 ? (int)low : 15) : 0;
    r.bytes[BIKESTATE_STATE] = (uint8_t)((sa & 0xf0) | lo);
    *out = r;
}
