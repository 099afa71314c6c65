// "@results.txt" from the final order, and the series event from the race's order.
#include "race/race.h"

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "race/series.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Milliseconds as the results show them: truncated, never negative.
int32_t to_ms(float seconds)
{
    float ms = seconds * 1000.0f;
    // Written as a negation so that NaN also gives 0.
    if (!(ms > 0.0f))
        return 0;
    // The largest float below 2^31; converting anything larger to int32_t would be undefined.
    return ms >= 2147483520.0f ? INT32_MAX : (int32_t)ms;
}

// 83456 ms prints as 1:23.456, the minutes padded to three places. The value must not be negative,
// which to_ms ensures.
void put_time(Stream *s, int32_t ms)
{
    fs_printf(s, "%3d:%02d.%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

// Lap of gate i: 0 on the first lap, then (i - firstlap_count) / normallap_count + 1.
int32_t lap_of_gate(int32_t i)
{
    if (i < firstlap_count)
        return 0;
    return normallap_count > 0 ? (i - firstlap_count) / normallap_count + 1 : 1;
}

// Writes a header, one line for each finished rider in final order, then a block of gate times for
// each of them in the same order.
void write_body(Stream *s)
{
    fs_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race_length_ticks * SIM_STEP, race_laps,
              track_dir ? track_dir : "", (long)std::time(nullptr));
    fs_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
              "Best Time");
    for (int k = 0; k < running_order_count; k++) {
        const RunningOrderEntry &e = final_order[k];
        Rider *r = rider_slots[e.slot];
        if (!r || !rider_is_finished(r))
            continue;
        // Laps and total time come from the final_order entry and so include the cut penalty; the
        // best lap and the gate list below come from the rider's own times and do not.
        fs_printf(s, "%4s | %12s | %4d | ", r->number, rider_get_bike_name(r), timing_laps_for_gates(e.gates));
        put_time(s, to_ms((float)(e.last_tick - race_start_tick) * (float)SIM_STEP));
        int32_t b = timing_best_lap(r);
        fs_printf(s, " | %4d | ", b);
        put_time(s, b ? to_ms(timing_lap_time(r, b)) : 0);
        fs_puts(s, "\r\n");
    }
    for (int k = 0; k < running_order_count; k++) {
        Rider *r = rider_slots[final_order[k].slot];
        if (!r || !rider_is_finished(r))
            continue;
        fs_puts(s, "\r\n");
        fs_printf(s, "%d\r\n", r->gates_passed);
        for (int32_t i = 0; i < r->gates_passed; i++) {
            int32_t t = rider_gate_time_at(r, i);
            if (t == -1)
                fs_printf(s, "%8d", -1);
            else
                fs_printf(s, "%8.3f", (float)(t - race_start_tick) * (float)SIM_STEP);
            // A row ends with its lap: with firstlap_count 3 and normallap_count 4, gates 0 to 2
            // fill the first row and 3 to 6 the second.
            bool last = i + 1 == r->gates_passed;
            fs_puts(s, last || lap_of_gate(i + 1) != lap_of_gate(i) ? "\r\n" : " ");
        }
    }
}

} // namespace

int race_write_results(void)
{
    // Through a temporary file, so a failed write keeps the last results.
    Stream *s = fs_fopen("@results.txt.tmp", "wb");
    if (!s)
        return 0;
    write_body(s);
    // Buffered data may fail to reach the disk only at the close, so its result decides whether
    // the old file is replaced.
    int ok = fs_fclose(s) == 0;
    if (!ok || !fs_replace("@results.txt.tmp", "@results.txt")) {
        if (const char *home = fs_home_folder())
            std::remove((std::string(home) + "results.txt.tmp").c_str());
        msg_print("Can't write 'results.txt'\n");
        return 0;
    }
    return 1;
}

// Before the results are final the running order is sent instead, with results_final telling the
// series which one it gets. Slots emptied since the order was built are skipped.
void race_record_series_event(void)
{
    SeriesOrderEntry order[RACE_SLOTS];
    const RunningOrderEntry *src = results_final ? final_order : running_order;
    int n = 0;
    for (int k = 0; k < running_order_count; k++) {
        Rider *r = rider_slots[src[k].slot];
        if (!r)
            continue;
        order[n].number = r->number;
        order[n].local_human = slot_control[src[k].slot] == SLOT_HUMAN;
        order[n].finished = rider_is_finished(r);
        order[n].cut_penalty = race_cut_penalty(r);
        n++;
    }
    series_record_event(order, n, results_final);
}
