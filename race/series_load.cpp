// Reading ".series" files and their standings at start-up.
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/stream.h"
#include "assets/strpool.h"
#include "platform/kobl_log.h"
#include "race/series.h"

// Builds the series list from the ".series" names in the file index. series_load_all counts the
// matches, allocates one record for each and has series_parse fill the next free slot; a refused
// file leaves its slot to the one after it, so the list has no gaps. Each accepted series then
// gets its standings, from which the round positions are computed. The records own their event
// arrays, while names are interned. The two active indices point into this list, so loading and
// freeing both reset them to -1.
SeriesRec *series_list = nullptr;
int series_count = 0;
int series_active = -1;
int series_active_event = -1;

namespace {

const char SERIES_SUFFIX[] = ".series";

bool ends_with(const char *name, const char *suffix)
{
    size_t n = strlen(name), k = strlen(suffix);
    // The length test comes first, since otherwise name + n - k could point before the start of a
    // short name.
    return n >= k && memcmp(name + n - k, suffix, k) == 0;
}

// A name: a text between double quotes (spaces allowed), or else one word.
bool read_text(Stream *s, char out[SERIES_TEXT_MAX + 1])
{
    char c = 0;
    // The leading space skips white space and line breaks; the first character after them decides
    // between the quoted and the plain form.
    if (fs_scanf(s, " %c", &c) != 1)
        return false;
    if (c == '"') {
        // A scan set must match at least one character, so an empty name \"\" fails here and is
        // stored as "". The closing quote is read next, and a text longer than 1023 characters
        // fails there.
        if (fs_scanf(s, "%1023[^\"]", out) != 1)
            out[0] = '\0';
        char q = 0;
        return fs_scanf(s, "%c", &q) == 1 && q == '"';
    }
    out[0] = c;
    // One character is stored already, so 1022 more and the terminator fill the buffer. A
    // one-letter word leaves this scan nothing to match.
    if (fs_scanf(s, "%1022[^ \t\n\v\f\r]", out + 1) != 1)
        out[1] = '\0';
    return true;
}

bool read_int(Stream *s, int *v)
{
    return fs_scanf(s, "%d", v) == 1;
}

// All 40 numbers must be present, even when the series has fewer riders.
bool read_table(Stream *s, int table[SERIES_RIDERS])
{
    for (int i = 0; i < SERIES_RIDERS; i++)
        if (!read_int(s, &table[i]))
            return false;
    return true;
}

// The comparison is case-sensitive, and a word that is neither of the two gives SERIES_EXPERT
// instead of refusing the file.
int class_of(const char *word)
{
    if (strcmp(word, "Novice") == 0)
        return SERIES_NOVICE;
    if (strcmp(word, "Amateur") == 0)
        return SERIES_AMATEUR;
    return SERIES_EXPERT;
}

// Folder names must match exactly. A missing list gives -1, like an unknown folder.
int find_track(const char *folder, const char *const *track_dirs, int track_count)
{
    for (int i = 0; track_dirs && i < track_count; i++)
        if (track_dirs[i] && strcmp(track_dirs[i], folder) == 0)
            return i;
    return -1;
}

// Reads the fields in their fixed file order. On failure the record is left half filled, and
// series_parse cleans it up.
bool parse_body(Stream *s, const char *const *track_dirs, int track_count, SeriesRec *out)
{
    // One shared buffer for every text, so each must be interned or looked up before the next
    // read. Being static, it also rules out two parses at once.
    static char text[SERIES_TEXT_MAX + 1];
    if (!read_text(s, text))
        return false;
    out->name = str_intern(text);
    int n = 0;
    // At most 39 robots, because the player is rider N and the per-rider arrays have 40 entries.
    if (fs_scanf(s, "%d %1023s", &n, text) != 2 || n < 0 || n > SERIES_RIDERS - 1)
        return false;
    out->robot_count = n;
    out->robot_class = class_of(text);
    for (int i = 0; i < n; i++)
        if (!read_int(s, &out->robot_numbers[i]))
            return false;
    int e = 0;
    if (!read_int(s, &e) || e < 0 || e > SERIES_EVENTS_MAX)
        return false;
    out->events = (SeriesEvent *)mem_alloc(sizeof(SeriesEvent) * (size_t)e);
    // Zeroed because the file holds no positions or round positions; they stay 0 until standings
    // are read or a race is recorded.
    memset(out->events, 0, sizeof(SeriesEvent) * (size_t)e);
    out->event_count = e;
    for (int i = 0; i < e; i++) {
        SeriesEvent *ev = &out->events[i];
        if (!read_text(s, text))
            return false;
        ev->name = str_intern(text);
        if (!read_text(s, text))
            return false;
        ev->track = find_track(text, track_dirs, track_count);
        // One event on an unknown track refuses the whole series, so a stored track index can be
        // used without a check.
        if (ev->track < 0)
            return false;
        if (fs_scanf(s, "%d %d", &ev->minutes, &ev->laps) != 2)
            return false;
        // Out-of-range lengths are pulled in, not refused: 2000 minutes become 1440 and -5 become
        // 0.
        ev->minutes = ev->minutes < 0 ? 0 : ev->minutes > SERIES_MAX_MINUTES ? SERIES_MAX_MINUTES : ev->minutes;
        ev->laps = ev->laps < 0 ? 0 : ev->laps > SERIES_MAX_LAPS ? SERIES_MAX_LAPS : ev->laps;
        if (!read_table(s, ev->points) || !read_table(s, ev->round_points))
            return false;
    }
    return true;
}

// Clearing the pointer makes a second call harmless, since free does nothing with a null pointer.
// Interned names are left alone.
void free_record(SeriesRec *series)
{
    std::free(series->events);
    series->events = nullptr;
    series->event_count = 0;
}

} // namespace

int series_parse(const char *name, const char *const *track_dirs, int track_count, SeriesRec *out)
{
    // Zeroed before the first return, so that failures leave an empty record and free_record finds
    // either null or a real array.
    memset(out, 0, sizeof *out);
    if (!name || !fs_name_is_safe(name))
        return 0;
    std::string data_name = std::string("@") + name;
    std::string standings = data_name + "_standings";
    // The standings name is the longer of the two, so this check covers both.
    if (standings.size() > FS_NAME_MAX)
        return 0;
    Stream *s = fs_fopen(data_name.c_str(), "rb");
    if (!s)
        return 0;
    bool ok = parse_body(s, track_dirs, track_count, out);
    fs_fclose(s);
    if (!ok) {
        free_record(out);
        memset(out, 0, sizeof *out);
        return 0;
    }
    out->standings_file = str_intern(standings.c_str());
    return 1;
}

void series_read_standings(SeriesRec *series)
{
    series->completed = 0;
    Stream *s = series->standings_file ? fs_fopen(series->standings_file, "rb") : nullptr;
    if (s) {
        int riders = series->robot_count + 1;
        int row[SERIES_RIDERS];
        // A row is N + 1 numbers with the player last; "%d" skips line breaks like spaces. With 3
        // robots, 10 numbers give two completed events and the two left over are ignored.
        for (int e = 0; e < series->event_count; e++) {
            int i = 0;
            while (i < riders && read_int(s, &row[i]))
                i++;
            // Numbers wait in row until all are there, so a cut-off row leaves the event's
            // positions unchanged.
            if (i < riders)
                break;
            for (i = 0; i < riders; i++) {
                // finishing position + 1 in the file; clamped so the points tables stay in bounds
                int v = row[i] < 1 ? 1 : row[i] > riders ? riders : row[i];
                // With 4 riders, a 9 in the file is clamped to 4 and stored as position 3.
                series->events[e].positions[i] = v - 1;
            }
            series->completed = e + 1;
        }
        fs_fclose(s);
    }
    // Rounds are not in the file and are derived each time. Without a standings file completed is
    // 0 and this changes nothing.
    series_compute_rounds(series);
}

int series_load_all(const char *const *track_dirs, int track_count, int verbose)
{
    series_free_all();
    const char **names = fs_list_names();
    // The first pass only counts, so the array can be allocated once at its largest possible size.
    int wanted = 0;
    for (const char **p = names; p && *p; p++)
        if (ends_with(*p, SERIES_SUFFIX))
            wanted++;
    if (wanted > 0)
        series_list = (SeriesRec *)mem_alloc(sizeof(SeriesRec) * (size_t)wanted);
    for (const char **p = names; p && *p && series_count < wanted; p++) {
        if (!ends_with(*p, SERIES_SUFFIX))
            continue;
        SeriesRec *series = &series_list[series_count];
        if (!series_parse(*p, track_dirs, track_count, series))
            continue;
        if (verbose) {
            kobl_log("series %s (%s)\n", *p, series->name);
            for (int e = 0; e < series->event_count; e++)
                kobl_log("  event %s (%s)\n", track_dirs[series->events[e].track], series->events[e].name);
        }
        series_read_standings(series);
        series_count++;
    }
    // When no file was accepted the array is released, so an empty list is a null pointer.
    if (series_count == 0) {
        std::free(series_list);
        series_list = nullptr;
    }
    series_active = series_active_event = -1;
    return series_count;
}

void series_free_all(void)
{
    // The event arrays go first, as they can be reached only through the list.
    for (int i = 0; i < series_count; i++)
        free_record(&series_list[i]);
    std::free(series_list);
    series_list = nullptr;
    series_count = 0;
    series_active = series_active_event = -1;
}
