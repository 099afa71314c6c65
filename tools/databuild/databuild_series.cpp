// The sample series: two rounds of two motos, first at "rabbithill", then at "oval".
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/stream.h"
#include "race/series.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_series.h"

// Builds the whole series record in local arrays, hands it to series_write together with the track
// names, and reports success as 1. The bytes go to a temporary file beside the target, which takes
// the final name only after both the write and the close have succeeded, so a half-written series
// never carries that name.
const char DB_SERIES_FILE[] = "dirtcup.series";

namespace {

const char *const series_tracks[] = {"rabbithill", "oval"};
// Points by place, twentieth and on scoring nothing.
const int moto_points[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void fill_points(int table[SERIES_RIDERS])
{
    for (int i = 0; i < SERIES_RIDERS; i++)
        table[i] = i < 20 ? moto_points[i] : 0;
}

} // namespace

int databuild_series(const char *data_dir)
{
    SeriesEvent events[4];
    memset(events, 0, sizeof events);
    const char *names[4] = {"Rabbit Hill Moto 1", "Rabbit Hill Moto 2", "Practice Oval Moto 1",
                            "Practice Oval Moto 2"};
    for (int e = 0; e < 4; e++) {
        events[e].name = names[e];
        // Index into series_tracks: events 0 and 1 give 0, events 2 and 3 give 1, so the order of
        // that array matters.
        events[e].track = e / 2;
        events[e].minutes = 0;
        events[e].laps = e < 2 ? 3 : 6;
        fill_points(events[e].points);
        // Events 0 and 2 keep the zeroed round_points from the memset.
        if (e % 2 == 1)
            fill_points(events[e].round_points); // the second moto closes the round
    }
    SeriesRec series;
    memset(&series, 0, sizeof series);
    series.name = "Quellix Dirt Cup";
    series.robot_class = SERIES_AMATEUR;
    series.robot_count = 19;
    // Nineteen robots get the numbers 20 to 38.
    for (int i = 0; i < series.robot_count; i++)
        series.robot_numbers[i] = 20 + i;
    series.event_count = 4;
    series.events = events;

    std::string path = std::string(data_dir) + DB_SERIES_FILE;
    std::string temp = path + ".tmp";
    Stream *s = fs_fopen(temp.c_str(), "wb");
    if (!s) {
        fprintf(stderr, "databuild: can't open '%s'\n", temp.c_str());
        return 0;
    }
    int ok = series_write(s, &series, series_tracks, 2);
    // The stream is closed even after a failed write, and a failing close counts as a failure
    // because buffered bytes may be written only then.
    if (fs_fclose(s) != 0)
        ok = 0;
    if (!ok || !fs_replace(temp.c_str(), path.c_str())) {
        std::remove(temp.c_str());
        fprintf(stderr, "databuild: can't write '%s'\n", path.c_str());
        return 0;
    }
    return 1;
}

int db_step_series(DbContext *ctx)
{
    return databuild_series(ctx->out_dir.c_str());
}
