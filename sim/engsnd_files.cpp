// Engine sound files: "SOUNDTABLE" tables, their raw 16-bit samples and ".braap"
// descriptions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/strpool.h"
#include "sim/engsnd.h"

namespace {

// One decoded sample file, shared by the table cells that use it. It stays loaded until
// engsnd_free_descriptions, so cells may keep the bare samples pointer even when the cache array
// itself moves as it grows.
struct CachedSample {
    const char *name;  // interned
    float *samples;
    int32_t length;
};

CachedSample *sample_cache;
int sample_count, sample_capacity;
SoundTable *loaded_tables;

// Frees a table that was refused while being read (its samples stay cached).
void table_discard(SoundTable *t)
{
    // Cells are zeroed on allocation, so a half-read table frees null lists for the cells it did
    // not reach.
    if (t->cells)
        for (int32_t i = 0; i < t->rows * t->columns; i++)
            free(t->cells[i].remap);
    free(t->cells);
    free(t->name);
    free(t);
}

// Reads one remap list ended by -1; 0 when an entry cannot be read or the list is too long.
int read_remap(Stream *stream, SoundCell *cell)
{
    // Counts from zero, so the cell has to arrive with an empty list. On failure the entries read
    // so far stay with the cell and table_discard frees them.
    int capacity = 0;
    for (;;) {
        int v;
        if (fs_scanf(stream, " %d", &v) != 1)
            return 0;
        // A list holding just -1 leaves remap null, and start_voice then uses the firing number
        // itself. Other negative entries are stored and folded later by engsnd_table_read.
        if (v == -1)
            return 1;
        if (cell->remap_count >= ENGSND_MAX_REMAP)
            return 0;
        if (cell->remap_count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            cell->remap = (int32_t *)mem_realloc(cell->remap, (size_t)capacity * sizeof(int32_t));
        }
        cell->remap[cell->remap_count++] = v;
    }
}

// The word must be followed by white space or the line's end, so "scaled 2" does not match
// "scale". rest is written only on a match.
bool keyword(const char *line, const char *word, const char **rest)
{
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0)
        return false;
    if (line[n] && !isspace((unsigned char)line[n]))
        return false;
    *rest = line + n;
    return true;
}

// Stops at the first thing that is not a finite number: "100 -50 x 20" gives 2. out needs room for
// ENGSND_IRREGULAR values.
int read_numbers(const char *text, float *out)
{
    int count = 0;
    while (count < ENGSND_IRREGULAR) {
        char *end;
        float v = strtof(text, &end);
        if (end == text || !std::isfinite(v))
            break;
        out[count++] = v;
        text = end;
    }
    return count;
}

} // namespace

// The cache keeps ownership of the returned samples; length is written only on success. A failed
// load is not remembered, so the next request tries the file again.
const float *engsnd_sample_load(const char *name, int32_t *length)
{
    const char *key = str_intern(name);
    for (int i = 0; i < sample_count; i++)
        if (sample_cache[i].name == key) {
            *length = sample_cache[i].length;
            return sample_cache[i].samples;
        }
    Stream *s = fs_name_is_safe(name) ? fs_fopen(name, "rb") : nullptr;
    if (!s)
        return nullptr;
    int capacity = 0, count = 0;
    float *samples = nullptr;
    unsigned char buffer[4096];
    bool too_long = false;
    for (;;) {
        int got = fs_read(s, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        for (int k = 0; k + 1 < got; k += 2) {
            if (count >= ENGSND_MAX_SAMPLES) {
                too_long = true;
                break;
            }
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 4096;
                samples = (float *)mem_realloc(samples, (size_t)capacity * sizeof(float));
            }
            // Low byte first: 00 80 becomes -32768 and then -1.0, FF 7F becomes just under 1.0.
            int16_t v = (int16_t)(uint16_t)(buffer[k] | (buffer[k + 1] << 8));
            samples[count++] = (float)v / 32768.0f;
        }
        if (too_long || got < (int)sizeof(buffer))
            break;  // an odd byte count ends the read too; its last byte is dropped
    }
    fs_fclose(s);
    // An overlong file is refused whole rather than cut, and an empty one too, so a cached length
    // is at least 1.
    if (too_long || count == 0) {
        free(samples);
        return nullptr;
    }
    samples = (float *)mem_realloc(samples, (size_t)count * sizeof(float));  // exact, so overreads show
    if (sample_count == sample_capacity) {
        sample_capacity = sample_capacity ? sample_capacity * 2 : 16;
        sample_cache = (CachedSample *)mem_realloc(sample_cache, (size_t)sample_capacity * sizeof(CachedSample));
    }
    sample_cache[sample_count++] = CachedSample{key, samples, count};
    *length = count;
    return samples;
}

// Reads the size, the row keys (rpm), the column keys (load), then per cell, row by row, a remap
// list, a segment count and a sample name. The caller owns the result, which is not yet linked
// into loaded_tables.
SoundTable *engsnd_table_read(Stream *stream, const char *name)
{
    int rows = 0, columns = 0;
    // Dividing the limit by rows avoids an overflow in rows * columns; rows is known to be at
    // least 1 by then.
    if (fs_scanf(stream, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > ENGSND_MAX_CELLS || columns > ENGSND_MAX_CELLS / rows) {
        msg_printf("Bad sound table size in '%.512s'", name);
        return nullptr;
    }
    SoundTable *t = (SoundTable *)mem_alloc(sizeof(SoundTable));
    memset(t, 0, sizeof(*t));
    t->name = strdup(name);
    t->rows = rows;
    t->columns = columns;
    size_t cells = (size_t)rows * (size_t)columns;
    t->cells = (SoundCell *)mem_alloc(cells * sizeof(SoundCell));
    memset(t->cells, 0, cells * sizeof(SoundCell));
    // With rows * columns at most ENGSND_MAX_CELLS, rows + columns is at most one more, which
    // fits.
    float keys[2 * ENGSND_MAX_CELLS];
    for (int i = 0; i < rows + columns; i++)
        if (fs_scanf(stream, " %f", &keys[i]) != 1 || !std::isfinite(keys[i])) {
            msg_printf("Bad sound table key in '%.512s'", name);
            table_discard(t);
            return nullptr;
        }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            SoundCell *cell = &t->cells[r * columns + c];
            cell->rpm = keys[r];
            cell->load = keys[rows + c];
            if (!read_remap(stream, cell)) {
                msg_printf("(%d, %d) Bad remap entry", r, c);
                table_discard(t);
                return nullptr;
            }
            float segments = 0.0f;
            char file[1024];
            file[0] = 0;
            int got = fs_scanf(stream, " %f %1023s", &segments, file);
            int32_t length = 0;
            const float *samples = got == 2 ? engsnd_sample_load(file, &length) : nullptr;
            if (!samples) {
                msg_printf("(%d, %d) Error reading '%.512s'", r, c, file);
                table_discard(t);
                return nullptr;
            }
            // The segment count divides the sample; at least 1, at most one per sample.
            if (!(segments >= 1.0f) || segments > (float)length) {
                msg_printf("(%d, %d) Bad segment count", r, c);
                table_discard(t);
                return nullptr;
            }
            // The samples still belong to the cache; table_discard frees the remap lists but not
            // these.
            cell->samples = (float *)samples;
            cell->length = length;
            cell->segments = (int32_t)segments;
            // Folds entries into 0 to segments - 1: with 4 segments, 5 becomes 1 and -2 becomes 2.
            for (int32_t k = 0; k < cell->remap_count; k++) {
                int32_t v = cell->remap[k] % cell->segments;
                cell->remap[k] = v < 0 ? v + cell->segments : v;
            }
        }
    return t;
}

// Looks among the built-in tables, then the loaded ones, then on disk. A file sharing a built-in
// table's name is therefore not opened, and descriptions naming the same file share one table.
SoundTable *engsnd_table_load(const char *name)
{
    // The built-in tables answer to their names too.
    for (const char *cls : {"250f", "125"}) {
        SoundTable *t = engsnd_builtin(cls)->sound_table;
        if (t && strcmp(t->name, name) == 0)
            return t;
    }
    for (SoundTable *t = loaded_tables; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return t;
    SoundTable *t = nullptr;
    Stream *s = fs_name_is_safe(name) ? fs_fopen(name, "r") : nullptr;
    if (s) {
        t = engsnd_table_read(s, name);
        fs_fclose(s);
    }
    if (!t) {
        msg_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    t->next = loaded_tables;
    loaded_tables = t;
    return t;
}

// Changes just the fields its lines name, so desc must already hold usable values. Later lines
// override earlier ones, unknown words are skipped, and several pipe lines can fill different tap
// ranges.
void engsnd_desc_read(EngineSoundDesc *desc, Stream *stream)
{
    char line[4096];
    while (fs_gets(stream, line, sizeof(line))) {
        size_t len = strlen(line);
        // A full buffer without a newline; unskipped, the tail would be parsed as a line of its
        // own.
        if (len && line[len - 1] != '\n' && len + 1 == sizeof(line)) {
            // Overlong line: the rest is skipped.
            int c;
            while ((c = fs_getc(stream)) >= 0 && c != '\n') {
            }
        }
        char *hash = strchr(line, '#');
        if (hash)
            *hash = 0;
        const char *p = line;
        while (isspace((unsigned char)*p))
            p++;
        const char *rest;
        if (keyword(p, "pipe", &rest)) {
            // Numbers the line omits keep these values: "pipe 1.75" changes the length alone.
            float l = 5.0f, l2 = 0.9182072f, g = -0.85f;
            int first = 0, last = 15;
            float v[3];
            char *end;
            int got = 0;
            for (; got < 3; got++) {
                v[got] = strtof(rest, &end);
                if (end == rest)
                    break;
                rest = end;
            }
            if (got > 0) l = v[0];
            if (got > 1) l2 = v[1];
            if (got > 2) {
                g = v[2];
                long a = strtol(rest, &end, 10);
                if (end != rest) {
                    // Held to a range that fits an int before the cast; engsnd_pipe_setup narrows
                    // it to 0 to 15.
                    first = a < -1000 ? -1000 : a > 1000 ? 1000 : (int)a;
                    rest = end;
                    long b = strtol(rest, &end, 10);
                    if (end != rest)
                        last = b < -1000 ? -1000 : b > 1000 ? 1000 : (int)b;
                }
            }
            engsnd_pipe_setup(desc, l, l2, g, first, last);
        } else if (keyword(p, "minrpm", &rest)) {
            float tmp[ENGSND_IRREGULAR];
            if (read_numbers(rest, tmp) >= 1)
                desc->min_rpm = tmp[0];
        } else if (keyword(p, "lowtorque", &rest)) {
            float tmp[ENGSND_IRREGULAR];
            if (read_numbers(rest, tmp) >= 1)
                desc->low_torque = tmp[0];
        } else if (keyword(p, "hightorque", &rest)) {
            float tmp[ENGSND_IRREGULAR];
            if (read_numbers(rest, tmp) >= 1)
                desc->high_torque = tmp[0];
        } else if (keyword(p, "bias", &rest)) {
            // May become 0, which engsnd_start replaces with a single neutral entry.
            desc->bias_count = read_numbers(rest, desc->bias);
        } else if (keyword(p, "scale", &rest)) {
            desc->scale_count = read_numbers(rest, desc->scale);
        } else if (keyword(p, "soundtable", &rest)) {
            while (isspace((unsigned char)*rest))
                rest++;
            char name[1024];
            snprintf(name, sizeof(name), "%s", rest);
            size_t n = strlen(name);
            // Drops the newline and trailing blanks, which would otherwise be part of the file
            // name.
            while (n && isspace((unsigned char)name[n - 1]))
                name[--n] = 0;
            SoundTable *t = engsnd_table_load(name);
            if (t)
                desc->sound_table = t;
        }
    }
}

// Names to try, from most to least specific: "skins/@a-b-c.png" gives "@a-b-c.braap", "@a-b.braap"
// and "@a.braap". The caller frees the strings and the array; without a name or a dot the result
// is null and count is 0.
char **engsnd_braap_candidates(const char *name, int *count)
{
    *count = 0;
    if (!name)
        return nullptr;
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    if (*base == '@')
        base++;
    const char *dot = strrchr(base, '.');
    if (!dot)
        return nullptr;
    size_t stem = (size_t)(dot - base);
    char **out = nullptr;
    int capacity = 0;
    for (;;) {
        if (*count == capacity) {
            capacity = capacity ? capacity * 2 : 4;
            out = (char **)mem_realloc(out, (size_t)capacity * sizeof(char *));
        }
        // Room for '@', the stem, the six characters of ".braap" and the terminator: stem + 8.
        char *candidate = (char *)mem_alloc(stem + 8);
        candidate[0] = '@';
        memcpy(candidate + 1, base, stem);
        memcpy(candidate + 1 + stem, ".braap", 7);
        out[(*count)++] = candidate;
        // Searches within the current stem, so the stem shrinks each round and the loop ends when
        // no dash is left.
        const char *dash = (const char *)memrchr(base, '-', stem);
        if (!dash)
            break;
        stem = (size_t)(dash - base);
    }
    return out;
}

void engsnd_free_descriptions(void)
{
    while (loaded_tables) {
        SoundTable *t = loaded_tables;
        loaded_tables = t->next;
        table_discard(t);
    }
    for (int i = 0; i < sample_count; i++)
        free(sample_cache[i].samples);
    free(sample_cache);
    sample_cache = nullptr;
    sample_count = sample_capacity = 0;
    engsnd_free_builtins();
    for (EngineSound &es : engine_sounds)
        es.desc.sound_table = nullptr;
}
