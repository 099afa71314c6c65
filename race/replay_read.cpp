// Reading replays: the header, seeking to a tick's frame, reading a frame.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/strpool.h"
#include "race/replay.h"

// Reads a replay in two stages: a text header, then fixed-size binary frames. demo_play_open walks
// the header line by line while counting its bytes, and hands the stream, rider count, version and
// header length to the globals once the whole header has parsed. demo_frame_offset works out a
// frame's place from those numbers, so seeking and reading need a successful open first. After an
// open the stream stands at frame 0, and reading whole frames one after another needs no seek in
// between.
Stream *demo_play_file;
int32_t demo_play_riders;
int32_t demo_play_version;
const char *demo_play_track;
int64_t demo_play_header_bytes;
DemoRiderInfo demo_rider_info[DEMO_MAX_RIDERS];

// The 0 for other versions doubles as the version test in demo_play_open and makes
// demo_play_read_frame read nothing.
int demo_state_size(int version)
{
    return version == 4 ? BIKESTATE_V4_SIZE : version == 5 ? BIKESTATE_SIZE : 0;
}

namespace {

// Names are reset to the interned empty string, not NULL, so a rider the header leaves out still
// has printable text.
void clear_riders(void)
{
    const char *none = str_intern("");
    for (DemoRiderInfo &r : demo_rider_info) {
        r.bike = r.body = r.head = r.bike_skin = r.wheel_skin = none;
        memset(r.number, 0, sizeof r.number);
    }
}

// One line of at most DEMO_LINE_MAX - 1 bytes into buffer, the newline removed.
// bytes counts what was consumed. 1 only when the line ended in "\n".
int read_line(Stream *s, char *buffer, int64_t *bytes)
{
    int n = 0;
    for (;;) {
        // The test comes before the read and keeps the last byte for the terminator: after 1023
        // characters the line is refused without looking for its newline, so the longest accepted
        // line has 1022.
        if (n >= DEMO_LINE_MAX - 1) {
            buffer[n] = 0;
            return 0;
        }
        int c = fs_getc(s);
        // A last line cut off before its newline counts as a failure, though the buffer is
        // terminated.
        if (c < 0) {
            buffer[n] = 0;
            return 0;
        }
        // The newline is counted too, so the sum over all header lines is the file offset of the
        // first frame.
        ++*bytes;
        if (c == '\n') {
            buffer[n] = 0;
            return 1;
        }
        buffer[n++] = (char)c;
    }
}

// "QL%d %d %d %d %d": the number of values read (stops at the first that is not one).
int parse_version_line(const char *line, int32_t values[5])
{
    if (line[0] != 'Q' || line[1] != 'L')
        return 0;
    const char *p = line + 2;
    int count = 0;
    // Base 10 keeps the leading zero from meaning octal: "QL05 8 14080 5 1792" gives 5, 8, 14080,
    // 5, 1792. Entries after the last number read keep the caller's defaults.
    while (count < 5) {
        char *end;
        errno = 0;
        long long v = strtoll(p, &end, 10);
        if (end == p)
            break;
        // Clamped instead of cast, so 3000000000 becomes 2147483647 and does not wrap to a
        // negative count.
        if (v > INT32_MAX)
            v = INT32_MAX;
        else if (v < INT32_MIN)
            v = INT32_MIN;
        values[count++] = (int32_t)v;
        p = end;
    }
    return count;
}

// Text for a message: control characters shown as "?", cut to 64 characters.
std::string printable(const char *text)
{
    std::string out;
    // The cast keeps bytes above 127, negative where char is signed, from being taken for control
    // characters.
    for (const char *p = text; *p && out.size() < 64; p++)
        out += (unsigned char)*p < 32 || *p == 127 ? '?' : *p;
    return out;
}

// bike|body|bike skin|wheel skin|head; missing trailing fields stay empty.
void split_rider(char *line, DemoRiderInfo *r)
{
    // File order, which differs from the struct: the head comes last. It must match the line
    // demo_record_begin prints.
    const char **fields[5] = {&r->bike, &r->body, &r->bike_skin, &r->wheel_skin, &r->head};
    char *p = line;
    // Each bar is overwritten with a terminator, cutting the line in place. "a|b" sets bike and
    // body and then ends the loop, while text after a fifth bar is dropped.
    for (int f = 0; f < 5 && p; f++) {
        char *bar = strchr(p, '|');
        if (bar)
            *bar = 0;
        *fields[f] = str_intern(p);
        p = bar ? bar + 1 : NULL;
    }
}

// Shared exit of demo_play_open once the stream is open: it closes the stream and wipes rider
// entries filled so far. Returning 0 lets callers write "return fail(...)".
int fail(Stream *s, const char *name, const char *why)
{
    msg_printf("Replay '%s': %s\n", printable(name).c_str(), why);
    demo_play_track = NULL;
    clear_riders();
    fs_fclose(s);
    return 0;
}

} // namespace

// Only the stream goes; the track, rider infos and counts stay until the next open. Setting NULL
// makes a second call harmless.
void demo_play_close(void)
{
    if (demo_play_file)
        fs_fclose(demo_play_file);
    demo_play_file = NULL;
}

int demo_play_open(const char *name, const char *const *track_dirs, int track_count, DemoClock *clock)
{
    // The old replay is given up first, so a failed open leaves no replay instead of the previous
    // one.
    demo_play_close();
    demo_play_track = NULL;
    clear_riders();
    demo_play_riders = 0;
    Stream *s = name ? fs_fopen(name, "rb") : NULL;
    if (!s)
        return 0;

    char line[DEMO_LINE_MAX];
    int64_t bytes = 0;
    int32_t v[5] = {0, 0, 0, 0, DEMO_DEFAULT_START_TICK};
    // Version, rider count and length are required. "QL04 2 7680" passes with 0 laps and the
    // default start tick of 1792.
    if (!read_line(s, line, &bytes) || parse_version_line(line, v) < 3 || demo_state_size(v[0]) == 0)
        return fail(s, name, "not a replay of version 4 or 5");
    if (v[1] < 0)
        return fail(s, name, "negative rider count");

    if (!read_line(s, line, &bytes))
        return fail(s, name, "no track line");
    int known = 0;
    for (int i = 0; i < track_count && track_dirs && !known; i++)
        known = track_dirs[i] && strcmp(track_dirs[i], line) == 0;
    if (!known) {
        msg_printf("Replay's track '%s' is not installed\n", printable(line).c_str());
        return fail(s, name, "refused");
    }
    // Interned now because the rider loop reuses the line buffer.
    const char *track = str_intern(line);

    // Riders past the first 40 are read over to find where the frames begin.
    for (int64_t i = 0; i < v[1]; i++) {
        // Each rider takes two lines, the names and then the number.
        if (!read_line(s, line, &bytes))
            return fail(s, name, "fewer rider lines than announced");
        char number[DEMO_LINE_MAX];
        if (!read_line(s, number, &bytes))
            return fail(s, name, "fewer rider lines than announced");
        if (i < DEMO_MAX_RIDERS) {
            split_rider(line, &demo_rider_info[i]);
            // Three bytes are copied whatever the text's length: "1234" is cut to "123", while "7"
            // brings its own terminator along.
            memcpy(demo_rider_info[i].number, number, DEMO_NUMBER_MAX);
            demo_rider_info[i].number[DEMO_NUMBER_MAX] = 0;
        }
    }

    // Nothing can fail from here on, so ownership of the stream passes to demo_play_file and
    // demo_play_close has to close it.
    demo_play_file = s;
    demo_play_track = track;
    demo_play_riders = v[1];
    demo_play_version = v[0];
    demo_play_header_bytes = bytes;
    if (clock) {
        clock->length_ticks = v[2] < 0 ? 0 : v[2];
        clock->laps = v[3] < 0 ? 0 : v[3] > DEMO_MAX_LAPS ? DEMO_MAX_LAPS : v[3];
        clock->start_tick = v[4] < 0 ? 0 : v[4];
    }
    return 1;
}

int64_t demo_frame_offset(int64_t k)
{
    // Widened before multiplying, since the header's rider count has no upper limit but the 32-bit
    // range and times 39 could overflow an int.
    int64_t stride = (int64_t)demo_play_riders * demo_state_size(demo_play_version);
    if (k < 0 || stride < 0)
        return -1;
    // Checks by division that k * stride plus the header still fits 64 bits. A replay without
    // riders has stride 0 and skips the division.
    if (stride > 0 && k > (INT64_MAX - demo_play_header_bytes) / stride)
        return -1;
    // With 10 riders in version 5 the stride is 390, so after a 200-byte header frame 3 starts at
    // 200 + 1170 = 1370.
    return demo_play_header_bytes + k * stride;
}

int demo_play_seek(int64_t k)
{
    if (!demo_play_file)
        return 0;
    int64_t offset = demo_frame_offset(k);
    // Catches the -1 of demo_frame_offset as well as offsets beyond a 32-bit seek.
    if (offset < 0 || offset >= INT32_MAX)
        return 0;
    // The whole frame must be in the file; otherwise the replay stays where it was.
    int64_t stride = (int64_t)demo_play_riders * demo_state_size(demo_play_version);
    return fs_seek_within(demo_play_file, offset, stride);
}

namespace {

// Moves the reader count bytes on: a seek where the member allows it, else reading.
void skip_bytes(Stream *s, int64_t count)
{
    if (count <= 0)
        return;
    // The seek takes an absolute position, so the bytes delivered so far are added to the
    // distance.
    int64_t target = (int64_t)s->delivered + count;
    if (target < INT32_MAX && fs_seek(s, (int32_t)target))
        return;
    unsigned char scratch[4096];
    // Reads and discards in blocks: 5000 bytes go as 4096 and 904. The end of the data stops the
    // loop early.
    while (count > 0) {
        int want = count < (int64_t)sizeof scratch ? (int)count : (int)sizeof scratch;
        int got = fs_read(s, scratch, want);
        if (got <= 0)
            return;
        count -= got;
    }
}

} // namespace

int demo_play_read_frame(PackedRiderState *out, int count, int *ok)
{
    int size = demo_state_size(demo_play_version);
    if (count < 0)
        count = 0;
    // Asked for 12 riders with 8 recorded, it reads 8 and reports the other four as not read.
    // Asked for 8 with 12 recorded, it reads 8 and skips 4 * 39 = 156 bytes in version 5.
    int take = count < demo_play_riders ? count : demo_play_riders;
    int whole = 0;
    for (int i = 0; i < count; i++) {
        if (ok)
            ok[i] = 0;
        // The loop goes on instead of stopping, so that every ok entry gets a value.
        if (i >= take || !demo_play_file || size == 0)
            continue;
        // Read into a zeroed copy first: the tail a version-4 record lacks stays zero, and a short
        // read leaves the caller's old state in out[i] untouched.
        PackedRiderState record;
        memset(&record, 0, sizeof record);
        if (fs_read(demo_play_file, record.bytes, size) != size)
            continue;
        out[i] = record;
        if (ok)
            ok[i] = 1;
        whole++;
    }
    // Moves past the riders not asked for, so that the next call begins at the next frame.
    if (demo_play_file && size > 0)
        skip_bytes(demo_play_file, ((int64_t)demo_play_riders - take) * size);
    return whole;
}
