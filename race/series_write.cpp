// Writing ".series" files (the data builder makes the game's series with it).
#include <cstring>

#include "assets/stream.h"
#include "race/series.h"

namespace {

// Writes a series record as text: the quoted name, the robot count with a class word, the robot
// numbers, then three lines for each event. The whole record is checked before the first write, so
// a rejected series leaves the stream untouched, while later write failures are gathered in ok.
// The words are indexed by robot_class, so their order must follow SERIES_NOVICE to SERIES_EXPERT.
const char *const class_words[] = {"Novice", "Amateur", "Expert"};

// Names are written between double quotes, so they may hold spaces but no quote.
bool writable_text(const char *text)
{
    if (!text || strlen(text) > SERIES_TEXT_MAX)
        return false;
    // The cast lets bytes from 0x80 up pass where char is signed.
    for (const char *p = text; *p; p++)
        if (*p == '"' || (unsigned char)*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

bool write_table(Stream *s, const int table[SERIES_RIDERS])
{
    bool ok = true;
    // The write stands before && ok, so the remaining values still go out after a failure.
    for (int i = 0; i < SERIES_RIDERS; i++)
        ok = fs_printf(s, i + 1 < SERIES_RIDERS ? "%d " : "%d\n", table[i]) > 0 && ok;
    return ok;
}

} // namespace

int series_write(Stream *s, const SeriesRec *series, const char *const *track_dirs, int track_count)
{
    int n = series->robot_count, e = series->event_count;
    if (!s || !writable_text(series->name) || n < 0 || n + 1 > SERIES_RIDERS || e < 0 || e > SERIES_EVENTS_MAX ||
        (e > 0 && !series->events) || series->robot_class < SERIES_NOVICE || series->robot_class > SERIES_EXPERT)
        return 0;
    for (int i = 0; i < e; i++) {
        const SeriesEvent *ev = &series->events[i];
        if (!writable_text(ev->name) || ev->track < 0 || ev->track >= track_count || !track_dirs ||
            !writable_text(track_dirs[ev->track]))
            return 0;
    }
    bool ok = fs_printf(s, "\"%s\"\n%d %s\n", series->name, n, class_words[series->robot_class]) > 0;
    // With no robots this writes nothing, not even a line end.
    for (int i = 0; i < n; i++)
        ok = fs_printf(s, i + 1 < n ? "%d " : "%d\n", series->robot_numbers[i]) > 0 && ok;
    ok = fs_printf(s, "%d\n", e) > 0 && ok;
    for (int i = 0; i < e; i++) {
        const SeriesEvent *ev = &series->events[i];
        ok = fs_printf(s, "\"%s\" \"%s\" %d %d\n", ev->name, track_dirs[ev->track], ev->minutes, ev->laps) > 0 && ok;
        ok = write_table(s, ev->points) && ok;
        ok = write_table(s, ev->round_points) && ok;
    }
    return ok;
}
