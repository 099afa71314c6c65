// Points series and their standings, replays.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "race/replay.h"
#include "race/series.h"

#include <cstdlib>
#include <cstring>

namespace {

// Feeds input to the readers of series, standings and replays. Each target puts the fixture track
// in place, writes its input under a fixed name, runs the reader on it and resets the caches
// before returning 0. The names here are the tracks that series and replays may refer to; their
// count is passed as a literal 3, so a change to the list must change those calls too.
const char *const kTracks[] = {"fztrack", "oval", "rabbithill"};

} // namespace

int fuzz_series(const uint8_t *data, size_t size)
{
    fuzz_fixture_track("fztrack");
    fuzz_write("fzseries/input.series", data, size);
    SeriesRec rec;
    std::memset(&rec, 0, sizeof rec);
    // The events are freed after a successful parse, as they then belong to the caller.
    if (series_parse("fzseries/input.series", kTracks, 3, &rec))
        std::free(rec.events);
    fuzz_reset_caches();
    return 0;
}

int fuzz_standings(const uint8_t *data, size_t size)
{
    fuzz_fixture_track("fztrack");
    static const char series[] = "\"Fuzz Cup\"\n2 Novice\n20 21\n1\n\"Opener\" \"fztrack\" 0 3\n"
                                 "25 22 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "25 22 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    // The series is fixed and names a listed track, so the input is met by the standings reader
    // alone. The size leaves out the string's terminator.
    fuzz_write("fzseries/cup.series", (const uint8_t *)series, sizeof series - 1);
    SeriesRec rec;
    std::memset(&rec, 0, sizeof rec);
    if (series_parse("fzseries/cup.series", kTracks, 3, &rec)) {
        // The standings file of the series, wherever it points.
        const char *file = rec.standings_file && rec.standings_file[0] == '@' ? rec.standings_file + 1 : nullptr;
        // The input is written under both the data and the home folder, so it is there whichever
        // of the two the reader looks in.
        if (file) {
            fuzz_write(file, data, size);
            fuzz_write_home(file, data, size);
        }
        series_read_standings(&rec);
        std::free(rec.events);
    }
    fuzz_reset_caches();
    return 0;
}

int fuzz_replay(const uint8_t *data, size_t size)
{
    fuzz_fixture_track("fztrack");
    fuzz_write("fzdemo/input.qldemo", data, size);
    DemoClock clock;
    if (demo_play_open("@fzdemo/input.qldemo", kTracks, 3, &clock)) {
        PackedRiderState states[DEMO_MAX_RIDERS];
        int ok[DEMO_MAX_RIDERS];
        // At most 64 frames are read, which bounds the time a long replay can take.
        for (int frame = 0; frame < 64; frame++)
            if (demo_play_read_frame(states, DEMO_MAX_RIDERS, ok) <= 0)
                break;
        demo_play_seek(3);
        demo_play_read_frame(states, DEMO_MAX_RIDERS, ok);
        // These two seeks ask for a frame far ahead and for a negative one; no read follows them.
        demo_play_seek(1000000);
        demo_play_seek(-1);
        demo_play_close();
    }
    fuzz_reset_caches();
    return 0;
}
