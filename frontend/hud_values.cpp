// What the HUD shows, computed without drawing: times, the needle, the shifter cell,
// positions, gaps, best laps, the lapping warning and the caption.
#include "frontend/hud.h"

#include "race/race.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int32_t hud_int32(double value)
{
    // Tested before the cast because converting an unfit double is undefined in C++. The negation
    // catches NaN as well.
    if (!(value >= -2147483648.0 && value < 2147483648.0))
        return INT32_MIN;
    return (int32_t)value;
}

int32_t hud_fps(double frame_dt_max)
{
    if (!(frame_dt_max > 0))
        return 0;
    // Truncated: a longest frame of 0.125 s gives 8.
    return hud_int32(1.0 / frame_dt_max);
}

namespace {

int32_t milliseconds(double seconds)
{
    int32_t ms = hud_int32(seconds * 1000.0);
    return ms == INT32_MIN ? 0 : ms;
}

} // namespace

void hud_time_tenths(char *out, size_t size, double seconds)
{
    int32_t ms = milliseconds(seconds);
    // Digits are cut, not rounded: 75.25 s is 75250 ms and shows as 1:15.2.
    std::snprintf(out, size, "%d:%02d.%d", ms / 60000, (ms / 1000) % 60, (ms / 100) % 10);
}

void hud_time_ms(char *out, size_t size, double seconds)
{
    int32_t ms = milliseconds(seconds);
    std::snprintf(out, size, "%d:%02d.%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

float hud_needle_degrees(float rpm)
{
    // Zero rpm is -135 degrees, 8000 is straight up and 16000 is 135.
    return (rpm * 4.6875e-05f - 0.375f) * 360.0f;
}

void hud_shifter_cell(int gear, int *column, int *row)
{
    if (gear < 0)
        gear = 0;
    *column = gear % 3;
    *row = (gear / 3) % 3;
}

float hud_best_lap(const Rider *rider, int *lap)
{
    int32_t best = rider ? timing_best_lap(rider) : 0;
    // Written even without a best lap, so the caller's variable is then 0.
    if (lap)
        *lap = best;
    return best > 0 ? timing_lap_time(rider, best) : 0.0f;
}

int hud_position(const RunningOrderEntry *order, int count, int slot)
{
    for (int i = 0; i < count; i++)
        if (order[i].slot == slot)
            return i;
    return count;
}

namespace {

// The tick at which a slot's rider passed a gate, or -1 for an invalid or empty slot.
int32_t gate_time(int slot, int32_t gate)
{
    const Rider *r = slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot] : nullptr;
    return r ? rider_gate_time_at(r, gate) : -1;
}

} // namespace

int32_t hud_gap_ticks(const RunningOrderEntry *order, int count, int p)
{
    if (count < 2 || p < 0 || p >= count)
        return 0;
    const RunningOrderEntry &self = order[p];
    const RunningOrderEntry &other = order[p == 0 ? 1 : p - 1];
    int32_t mine, theirs;
    // With equal gate counts the last times belong to the same gate and compare directly.
    if (self.gates == other.gates) {
        mine = self.last_tick;
        theirs = other.last_tick;
    } else {
        // Otherwise both are compared at the last gate they have in common: counts of 12 and 10
        // give index 9.
        int32_t g = (self.gates < other.gates ? self.gates : other.gates) - 1;
        if (g < 0)
            return 0;
        mine = gate_time(self.slot, g);
        theirs = gate_time(other.slot, g);
    }
    if (mine <= 0 || theirs <= 0)
        return 0;
    // Passing at tick 500 when the rider ahead passed at 480 gives -20.
    return theirs - mine;
}

// Looks through the riders ahead for those who recently came through a gate soon after this rider
// did, at least a lap up, and lists each with the seconds between them.
void hud_lapping_text(const RunningOrderEntry *order, int count, int p, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    int L = normallap_count;
    // Without lap gates nobody can be a lap ahead.
    if (count < 2 || p < 0 || p >= count || L <= 0)
        return;
    const RunningOrderEntry &self = order[p];
    int m = self.gates;
    // Nobody is warned before finishing the first lap.
    if (m < firstlap_count)
        return;
    size_t used = 0;
    for (int j = 0; j < p; j++) {
        int o = order[j].gates;
        if (o <= m)
            continue;
        // The other rider's latest gate, taken back by whole laps until this rider has passed it
        // too. With L = 10, m = 25 and o = 32 the latest index is 31, and g is 21.
        int g = o - ((o - m - 1) / L) * L - L - 1;
        int32_t t = gate_time(self.slot, g);
        int32_t jt = order[j].last_tick;
        // Drops gates this rider passed more than 15 s before its own latest one, and followers
        // more than 3 s behind.
        if (t < 0 || t > jt || (double)(self.last_tick - t) * SIM_STEP > 15.0 || (double)(jt - t) * SIM_STEP > 3.0)
            continue;
        const Rider *r = rider_slots[order[j].slot];
        const char *number = r ? rider_get_number(r) : "";
        char piece[64];
        int n = std::snprintf(piece, sizeof piece, " %.5s (%.1f) ", number ? number : "", (jt - t) * SIM_STEP);
        // Only whole pieces are added, with room kept for the terminator.
        if (n <= 0 || used + (size_t)n >= size || used + (size_t)n >= 1024)
            break;
        std::memcpy(out + used, piece, (size_t)n + 1);
        used += (size_t)n;
    }
}

float hud_caption_alpha(double t)
{
    double a = 3.0 - t;
    if (!(a > 0))
        return 0.0f;
    return a > 1 ? 1.0f : (float)a;
}

int hud_laps_of_gates(int gates)
{
    if (gates < firstlap_count)
        return 0;
    // With 8 first-lap gates and 10 per lap, 17 gates are one lap and 18 are two.
    return normallap_count > 0 ? (gates - firstlap_count) / normallap_count + 1 : 1;
}

void hud_race_length_text(char *buffer, size_t size)
{
    if (race_length_ticks > 0) {
        // Adding 0.5 rounds to the nearest minute, so 90 s reads as 2.
        int minutes = hud_int32(race_length_ticks * SIM_STEP / 60 + 0.5);
        if (race_laps > 0)
            std::snprintf(buffer, size, "%d minutes + %d laps", minutes, race_laps);
        else
            std::snprintf(buffer, size, "%d minutes", minutes);
    } else {
        std::snprintf(buffer, size, "%d laps", race_laps);
    }
}
