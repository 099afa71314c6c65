// Timing gates: the starting gate, the checkpoints and the lap order, and the
// "timing_gates" file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/mem.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

// Allocated by gates_load and released by gates_free. This pointer and lap_gates are either both
// set or both NULL.
Checkpoint *checkpoints = NULL;
int checkpoint_count = 0;
// Both laps share one array: firstlap_count entries for the first lap, then normallap_count for
// the normal lap.
int *lap_gates = NULL;
int firstlap_count = 0, normallap_count = 0;
// Lap entries below LAP_NO_SEGMENT, counted for each lap.
int firstlap_segments = 0, normallap_segments = 0;
float start_gates[TRACK_MAX_START_GATES][3];
float start_gate_angle[TRACK_MAX_START_GATES];
int start_gate_statue[TRACK_MAX_START_GATES];
int start_gate_count = 0;
// Either hook may stay NULL; it is tested before each call.
GateHooks gate_hooks = {NULL, NULL};

namespace {

// The width of 80 leaves room for the terminator. Clearing the word first means a failed read does
// not leave the previous title in place.
int read_word(Stream *s, char word[81])
{
    word[0] = '\0';
    return fs_scanf(s, " %80s ", word) == 1;
}

// Up to TRACK_MAX_LAP_ENTRIES integers; the count of entries below the marker.
int read_lap(Stream *s, int *out, int *segments)
{
    int n = 0;
    *segments = 0;
    // Reading ends at the first text that is no integer, which is how the title "normallap:"
    // closes the first lap.
    while (n < TRACK_MAX_LAP_ENTRIES && fs_scanf(s, "%d", &out[n]) == 1) {
        if (out[n] < LAP_NO_SEGMENT)
            (*segments)++;
        n++;
    }
    return n;
}

float wrap_angle(float a)
{
    if (a >= (float)-M_PI && a <= (float)M_PI)
        return a;
    double t = (a + M_PI) / (2 * M_PI);
    return (float)((t - floor(t)) * 2 * M_PI - M_PI);
}

// Forces an entry onto an existing checkpoint while keeping its LAP_NO_SEGMENT marker. With a
// count of 0 the result can be -1, but gates_load then discards the laps.
int fix_lap_entry(int v, int count)
{
    if (v < 0)
        return 0;
    int at = v % LAP_NO_SEGMENT;
    if (at > count - 1)
        at = count - 1;
    return v >= LAP_NO_SEGMENT ? at + LAP_NO_SEGMENT : at;
}

}  // namespace

// Can be called repeatedly, since the pointers are cleared and free(NULL) does nothing. The start
// gate arrays keep old values; start_gate_count tells what is valid.
void gates_free(void)
{
    free(checkpoints);
    free(lap_gates);
    checkpoints = NULL;
    lap_gates = NULL;
    checkpoint_count = 0;
    firstlap_count = normallap_count = 0;
    firstlap_segments = normallap_segments = 0;
    start_gate_count = 0;
    if (gate_hooks.lines_free)
        gate_hooks.lines_free();
}

// The old gates are dropped before the file is opened, so a failed open leaves none. Once it opens
// the result is 1, even if the checkpoints or laps are incomplete.
int gates_load(const char *path)
{
    gates_free();
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return 0;
    char word[81];
    int have_word = read_word(s, word);
    if (have_word && strcmp(word, "startinggate:") == 0) {
        float v[4];
        while (start_gate_count < TRACK_MAX_START_GATES &&
               fs_scanf(s, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
            // The record's numbers are already consumed, so the loop goes on with the next one and
            // the gate slot stays free.
            if (!track_record_finite(v, 4, "timing_gates"))
                continue;
            float x = v[0], y = v[1], z = v[2], a = wrap_angle(v[3]);
            int g = start_gate_count++;
            start_gates[g][0] = x;
            start_gates[g][1] = y;
            start_gates[g][2] = z;
            start_gate_angle[g] = a;
            // The statue stands 3 units behind the gate along its heading: at angle 0 it is placed
            // at z - 3.
            start_gate_statue[g] = statue_add(x - 3 * sinf(a), y, z - 3 * cosf(a), a, "@startgate.km",
                                              "@startgate.ppm", "@startgate.shp");
        }
        have_word = read_word(s, word);
    }
    // Sized for the maximum, so reading needs no growth. Both blocks end up in the globals or are
    // freed below.
    Checkpoint *cps = (Checkpoint *)mem_alloc(sizeof(Checkpoint) * TRACK_MAX_CHECKPOINTS);
    int *laps = (int *)mem_alloc(sizeof(int) * 2 * TRACK_MAX_LAP_ENTRIES);
    int ncp = 0, nfirst = 0, nnormal = 0, seg_first = 0, seg_normal = 0;
    if (have_word && strcmp(word, "checkpoints:") == 0) {
        Checkpoint c;
        memset(&c, 0, sizeof c);
        while (ncp < TRACK_MAX_CHECKPOINTS &&
               fs_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.point[0], &c.point[1], &c.point[2],
                        &c.direction[0], &c.direction[1], &c.direction[2]) == 7) {
            const float v[7] = {c.radius, c.point[0], c.point[1], c.point[2], c.direction[0], c.direction[1],
                                c.direction[2]};
            if (track_record_finite(v, 7, "timing_gates"))
                cps[ncp++] = c;
        }
        if (read_word(s, word) && strcmp(word, "firstlap:") == 0) {
            nfirst = read_lap(s, laps, &seg_first);
            // The normal lap goes right behind the entries actually read for the first lap, which
            // gives the layout lap_gates needs.
            if (read_word(s, word) && strcmp(word, "normallap:") == 0)
                nnormal = read_lap(s, laps + nfirst, &seg_normal);
        }
    }
    fs_fclose(s);
    // Done after reading, when the number of checkpoints kept is final.
    for (int k = 0; k < nfirst + nnormal; k++)
        laps[k] = fix_lap_entry(laps[k], ncp);
    // All or nothing: both laps need at least one entry that counts as a segment, otherwise no
    // checkpoints are installed. Start gates read earlier stay.
    if (ncp && nfirst && nnormal && seg_first && seg_normal) {
        checkpoints = cps;
        checkpoint_count = ncp;
        lap_gates = laps;
        firstlap_count = nfirst;
        normallap_count = nnormal;
        firstlap_segments = seg_first;
        normallap_segments = seg_normal;
        if (gate_hooks.lines_alloc)
            gate_hooks.lines_alloc(seg_first + seg_normal);
    } else {
        free(cps);
        free(laps);
    }
    if (verbosity >= 1)
        kobl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", checkpoint_count,
                 firstlap_count, normallap_count);
    return 1;
}

// Writes the sections in the order gates_load expects them. After the first failed write nothing
// more is written, but the commit still runs to close the stream and remove the temporary file.
int gates_save_to(const char *folder)
{
    std::string temp;
    Stream *s = track_save_open(folder, "timing_gates", &temp);
    if (!s)
        return 0;
    int ok = 1;
    if (start_gate_count > 0) {
        ok = fs_printf(s, "startinggate:\n") > 0;
        for (int g = 0; ok && g < start_gate_count; g++)
            ok = fs_printf(s, "[%f %f %f]", start_gates[g][0], start_gates[g][1], start_gates[g][2]) > 0 &&
                 fs_printf(s, " %f\n", start_gate_angle[g]) > 0;
    }
    if (ok && checkpoint_count > 0) {
        ok = fs_printf(s, "checkpoints:\n") > 0;
        for (int k = 0; ok && k < checkpoint_count; k++) {
            const Checkpoint *c = &checkpoints[k];
            ok = fs_printf(s, "%f ", c->radius) > 0 &&
                 fs_printf(s, "[%f %f %f]", c->point[0], c->point[1], c->point[2]) > 0 && fs_printf(s, " ") > 0 &&
                 fs_printf(s, "[%f %f %f]", c->direction[0], c->direction[1], c->direction[2]) > 0 &&
                 fs_printf(s, "\n") > 0;
        }
    }
    const char *titles[2] = {"firstlap:\n", "normallap:\n"};
    const int counts[2] = {firstlap_count, normallap_count};
    const int *part = lap_gates;
    for (int p = 0; p < 2; p++) {
        if (ok && counts[p] > 0 && part) {
            ok = fs_printf(s, "%s", titles[p]) > 0;
            for (int k = 0; ok && k < counts[p]; k++)
                ok = fs_printf(s, "%d ", part[k]) > 0;
            ok = ok && fs_printf(s, "\n") > 0;
        }
        // Moves on by the count even when the section was not written, so the second pass starts
        // at the normal lap.
        if (part)
            part += counts[p];
    }
    return track_save_commit(s, ok, temp, folder, "timing_gates");
}

// With no track chosen the folder is an empty string, which track_save_open refuses, so the result
// is 0.
int gates_save(void)
{
    return gates_save_to(track_folder().c_str());
}
