// Recording a series event's result: finishing positions, round positions and the
// standings file.
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "race/series.h"

namespace {

// Turns a race's order into a series result. series_record_event fills the finishing positions of
// the active event, counts it as completed, has the rounds ranked again and saves the standings.
// The completed count is also the index of the next event to record, and the active event must
// equal it. Resetting the active pair after a recording or a refusal makes a repeated call for the
// same race do nothing.
void clear_active(void)
{
    series_active = series_active_event = -1;
}

// n is the last place, equal to the robot count, so the result is a valid index into the points
// tables.
int clamp_position(int p, int n)
{
    return p < 0 ? 0 : p > n ? n : p;
}

} // namespace

void series_compute_rounds(SeriesRec *series)
{
    // Works from the stored positions alone, starting at the first event, so it can be called
    // again at any time with the same result.
    int riders = series->robot_count + 1;
    long long sum[SERIES_RIDERS] = {};
    for (int e = 0; e < series->completed && e < series->event_count; e++) {
        SeriesEvent *ev = &series->events[e];
        for (int r = 0; r < riders; r++)
            sum[r] += ev->points[clamp_position(ev->positions[r], riders - 1)];
        // A zero here means the round goes on, and the sums carry over to the next event.
        if (ev->round_points[0] == 0)
            continue;
        bool ranked[SERIES_RIDERS] = {};
        for (int place = 0; place < riders; place++) {
            int best = -1;
            for (int r = 0; r < riders; r++) {
                if (ranked[r])
                    continue;
                // Equal sums are decided by the closing event: if two riders have 25 + 22 and 22 +
                // 25 points, the one with 25 in the later event ranks first. If that ties too, the
                // lower rider index stays ahead.
                if (best < 0 || sum[r] > sum[best] || (sum[r] == sum[best] && ev->positions[r] < ev->positions[best]))
                    best = r;
            }
            ranked[best] = true;
            ev->round_positions[best] = place;
        }
        // All riders restart from the same value, so the floor favours nobody in the next round.
        for (int r = 0; r < riders; r++)
            sum[r] = SERIES_SUM_FLOOR;
    }
}

int series_save_standings(const SeriesRec *series)
{
    const char *name = series->standings_file;
    const char *home = fs_home_folder();
    if (!name || name[0] != '@' || !fs_name_is_safe(name + 1) || !home) {
        msg_printf("Can't open '%s'\n", name ? name : "");
        return 0;
    }
    std::string temp = std::string(name) + ".tmp";
    std::string temp_path = std::string(home) + (temp.c_str() + 1);
    // The stream is opened by full path, while fs_replace below takes the "@" form of the same
    // file.
    Stream *s = fs_fopen(temp_path.c_str(), "wb");
    if (!s) {
        msg_printf("Can't open '%s'\n", name + 1);
        return 0;
    }
    int riders = series->robot_count + 1;
    bool ok = true;
    for (int e = 0; e < series->completed && e < series->event_count; e++) {
        // The call stands before "&& ok", so the remaining numbers are still printed after a
        // failure, which ok remembers. Positions are stored from 1, as series_read_standings
        // expects.
        for (int r = 0; r < riders; r++)
            ok = fs_printf(s, "%d ", series->events[e].positions[r] + 1) > 0 && ok;
        ok = fs_printf(s, "\n") > 0 && ok;
    }
    if (fs_fclose(s) != 0)
        ok = false;
    if (!ok || !fs_replace(temp.c_str(), name)) {
        std::remove(temp_path.c_str());
        msg_printf("Can't write '%s'\n", name + 1);
        return 0;
    }
    return 1;
}

int series_record_event(const SeriesOrderEntry *order, int count, int results_final)
{
    if (series_active < 0)
        return 0;
    if (series_active >= series_count) {
        clear_active();
        return 0;
    }
    SeriesRec *series = &series_list[series_active];
    // Events are recorded strictly in order: with two completed, only event index 2 is accepted.
    if (series->completed != series_active_event || series->completed >= series->event_count) {
        clear_active();
        return 0;
    }
    SeriesEvent *ev = &series->events[series->completed];
    int n = series->robot_count;
    // Riders who do not turn up in the order keep the last place, n, and may share it.
    for (int r = 0; r <= n; r++)
        ev->positions[r] = n;
    // Counts series riders only: in the order stranger, robot, player, the robot gets 0 and the
    // player 1.
    int p = 0;
    for (int i = 0; order && i < count; i++) {
        const SeriesOrderEntry *entry = &order[i];
        // Before the results are final, a player who has not finished or has a cut penalty keeps
        // the last place and uses up no position.
        if (entry->local_human && (results_final || (entry->finished && entry->cut_penalty == 0))) {
            ev->positions[n] = clamp_position(p, n);
            p++;
        }
        if (!entry->number)
            continue;
        for (int r = 0; r < n; r++) {
            char text[16];
            snprintf(text, sizeof text, "%d", series->robot_numbers[r]);
            // Compared as text, so robot 7 matches "7" but not "07".
            if (strcmp(text, entry->number) == 0) {
                ev->positions[r] = clamp_position(p, n);
                p++;
                break;
            }
        }
    }
    // Must come before the two calls below, which stop at completed and would otherwise leave this
    // event out.
    series->completed++;
    series_compute_rounds(series);
    clear_active();
    series_save_standings(series);
    return 1;
}
