// Lines files: the learned lines of a track for one level, as text.
//   "ct03 %d\n" segment count; per segment "%d\n" used lines, then per line
//   "%d %d %d %d %d %d %d %d %d\n" (count, time A, time B, runs, best A, best B,
//   sum A, sum B, failures) and its samples "[%f %f %f] %f %f\n".
// Reading is bounded: sample counts are capped, negative or non-finite values
// refuse the line, times are clamped; a file that ends early keeps what was read.
#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/mem.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "race/lines.h"
#include "terrain/track.h"
#include "terrain/track_file.h"

namespace {

const char *const file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};

const int SUM_CAP = 100000000;
const int COUNT_CAP = 65535;
// Positions beyond this (feet) are no track's.
const float COORD_LIMIT = 1.0e6f;
const float SPEED_LIMIT = 1000.0f;

bool sample_ok(const PathSample &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
           std::isfinite(p.lean) && std::fabs(p.x) < COORD_LIMIT && std::fabs(p.y) < COORD_LIMIT &&
           std::fabs(p.z) < COORD_LIMIT && std::fabs(p.speed) < SPEED_LIMIT && std::fabs(p.lean) <= 8.0f;
}

int clamp_time(int t)
{
    return t < 0 ? 0 : t > LINE_NO_TIME ? LINE_NO_TIME : t;
}

// Old statistics weigh less: halve while they are out of range, keeping the mean.
void halve_statistics(int64_t *runs, int64_t *failures, int64_t *sum_a, int64_t *sum_b)
{
    for (int k = 0; k < 17 && (*sum_b > SUM_CAP || *runs > COUNT_CAP || *failures > COUNT_CAP); k++) {
        int64_t h = *runs / 2;
        if (h != 0) {
            *sum_a = *sum_a / *runs * h;
            *sum_b = *sum_b / *runs * h;
            *runs = h;
        }
        *failures /= 2;
    }
    if (*sum_a > SUM_CAP)
        *sum_a = SUM_CAP;
    if (*sum_b > SUM_CAP)
        *sum_b = SUM_CAP;
    if (*runs > COUNT_CAP)
        *runs = COUNT_CAP;
    if (*failures > COUNT_CAP)
        *failures = COUNT_CAP;
}

}  // namespace

const char *lines_file_name(int level)
{
    return level >= 0 && level < 3 ? file_names[level] : NULL;
}

int lines_read_line(Stream *s, LineSlot *slot)
{
    int v[9];
    if (fs_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                 &v[8]) != 9)
        return 0;
    int count = v[0];
    if (count < 0 || count > LINE_MAX_SAMPLES || v[3] < 0 || v[6] < 0 || v[7] < 0 || v[8] < 0) {
        kobl_log("Warning: lines file '%.900s': a line with bad counts\n", s->name);
        return 0;
    }
    PathSample *samples = NULL;
    if (slot && count > 0)
        samples = (PathSample *)mem_alloc(sizeof(PathSample) * (size_t)count);
    for (int i = 0; i < count; i++) {
        PathSample p;
        if (fs_scanf(s, " [ %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5 || !sample_ok(p)) {
            free(samples);
            return 0;
        }
        if (samples)
            samples[i] = p;
    }
    if (!slot)
        return 1;
    int64_t runs = v[3], failures = v[8], sum_a = v[6], sum_b = v[7];
    halve_statistics(&runs, &failures, &sum_a, &sum_b);
    free(slot->samples);
    slot->samples = samples;
    slot->count = count;
    slot->time_a = clamp_time(v[1]);
    slot->time_b = clamp_time(v[2]);
    slot->runs = (int)runs;
    slot->best_a = clamp_time(v[4]);
    slot->best_b = clamp_time(v[5]);
    slot->sum_a = (int)sum_a;
    slot->sum_b = (int)sum_b;
    slot->failures = (int)failures;
    slot->line_id = ++line_serial;
    if (count == 0) {
        // A line without samples cannot be ridden; the slot stays free.
        lines_slot_clear(slot);
    }
    return 1;
}

int lines_load_from(const char *path)
{
    if (!line_table)
        return 0;
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return 0;
    int segments = 0;
    if (fs_scanf(s, "ct03 %d ", &segments) != 1 || segments != line_table_segments) {
        fs_fclose(s);
        return 0;
    }
    for (int seg = 0; seg < line_table_segments; seg++) {
        int n = 0;
        if (fs_scanf(s, " %d ", &n) != 1 || n < 0)
            break;
        LineSlot *slots = lines_slots(seg);
        int got = 0;
        bool cut = false;
        for (int k = 0; k < n; k++) {
            LineSlot *slot = got < LINE_SLOTS ? &slots[got] : NULL;
            if (!lines_read_line(s, slot)) {
                cut = true;
                break;
            }
            if (slot && slot->count > 0)
                got++;
        }
        if (verbosity >= 1)
            kobl_log("%d: %d\n", seg, got);
        if (cut) {
            kobl_log("Warning: lines file '%.900s' ends early in segment %d\n", path, seg);
            break;
        }
    }
    fs_fclose(s);
    return 1;
}

int lines_load(int level)
{
    const char *name = lines_file_name(level);
    if (!name || !track_dir)
        return 0;
    std::string path = std::string("@") + track_dir + "/" + name;
    return lines_load_from(path.c_str());
}

int lines_save_to(const char *folder, int level)
{
    const char *name = lines_file_name(level);
    if (!learn_lines || !line_table || !name)
        return 0;
    std::string temp;
    Stream *s = track_save_open(folder, name, &temp);
    if (!s)
        return 0;
    int ok = fs_printf(s, "ct03 %d\n", line_table_segments) > 0;
    for (int seg = 0; ok && seg < line_table_segments; seg++) {
        const LineSlot *slots = lines_slots(seg);
        int used = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            used += slots[i].count > 0;
        ok = fs_printf(s, "%d\n", used) > 0;
        for (int i = 0; ok && i < LINE_SLOTS; i++) {
            const LineSlot *l = &slots[i];
            if (l->count <= 0)
                continue;
            ok = fs_printf(s, "%d %d %d %d %d %d %d %d %d\n", l->count, l->time_a, l->time_b, l->runs, l->best_a,
                           l->best_b, l->sum_a, l->sum_b, l->failures) > 0;
            for (int k = 0; ok && k < l->count; k++) {
                const PathSample &p = l->samples[k];
                ok = fs_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) > 0;
            }
        }
    }
    return track_save_commit(s, ok, temp, folder, name);
}

int lines_save(void)
{
    if (lines_level < 0)
        return 0;
    return lines_save_to(track_folder().c_str(), lines_level);
}
