/*
 * Builds the track and replay lists from a null-terminated array of data names. Track folders are
 * picked out by their terrain file, reduced to one entry each, given a display name by the
 * caller's reader and sorted; replays keep the order of the input. Each list owns two parallel
 * arrays of separately allocated strings, so one index serves both, and the matching free function
 * releases them and leaves the list empty.
 */
#include "frontend/discovery.h"

#include "assets/mem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes a length so that part of a longer string can be copied. The list that receives the copy
// releases it with std::free.
char *copy_text(const char *text, size_t length)
{
    char *s = (char *)mem_alloc(length + 1);
    std::memcpy(s, text, length);
    s[length] = '\0';
    return s;
}

int ends_with(const char *s, size_t n, const char *suffix)
{
    size_t k = std::strlen(suffix);
    return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

} // namespace

// The casts matter because tolower is undefined for negative char values. The end of a string
// counts as 0, which puts "ab" before "abc".
int tracks_name_compare(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = std::tolower((unsigned char)*a);
        int cb = std::tolower((unsigned char)*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

void desc_first_line(const char *text, int length, char *out, int size)
{
    int n = 0;
    // Stops at size - 1 to leave room for the NUL: a 1024-byte buffer takes 1023 characters. With
    // size 0 nothing is written.
    while (n < length && n < size - 1 && text[n] != '\r' && text[n] != '\n' && text[n] != '\0')
        n++;
    if (size > 0) {
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
}

void tracks_discover(const char *const *names, DescReader read_desc, void *ctx, TrackList *out)
{
    std::vector<std::string> dirs;
    for (const char *const *p = names; p && *p; p++) {
        const char *name = *p;
        // Ends up as the length of the folder part: 1 for "x/terrain.hf". The suffixes include the
        // slash, so a bare "terrain.hf" is no track.
        size_t n = std::strlen(name);
        size_t k;
        if (ends_with(name, n, "/terrain.hf"))
            k = n - std::strlen("/terrain.hf");
        else if (ends_with(name, n, "/terrain.hf.gz"))
            k = n - std::strlen("/terrain.hf.gz");
        else
            continue;
        std::string dir(name, k);
        // "x/terrain.hf" and "x/terrain.hf.gz" are one track.
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    struct Entry {
        char *dir;
        char *name;
    };
    std::vector<Entry> entries;
    for (const std::string &dir : dirs) {
        char line[1024];
        Entry e;
        e.dir = copy_text(dir.data(), dir.size());
        // Without a reader, or when it returns 0, the folder serves as the display name.
        if (read_desc && read_desc(ctx, e.dir, line, (int)sizeof line))
            e.name = copy_text(line, std::strlen(line));
        else
            e.name = copy_text(dir.data(), dir.size());
        entries.push_back(e);
    }
    // Stable, so tracks whose names differ only in case keep the order in which they were found.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return tracks_name_compare(a.name, b.name) < 0; });
    out->count = (int)entries.size();
    // The extra element holds the closing null, so an empty list still gets valid arrays.
    out->dirs = (char **)mem_alloc(sizeof(char *) * (entries.size() + 1));
    out->names = (char **)mem_alloc(sizeof(char *) * (entries.size() + 1));
    for (size_t i = 0; i < entries.size(); i++) {
        out->dirs[i] = entries[i].dir;
        out->names[i] = entries[i].name;
    }
    out->dirs[entries.size()] = nullptr;
    out->names[entries.size()] = nullptr;
}

// The reset at the end makes a second call harmless: the count is 0 and both arrays are null.
void tracks_free(TrackList *list)
{
    for (int i = 0; i < list->count; i++) {
        std::free(list->dirs[i]);
        std::free(list->names[i]);
    }
    std::free(list->dirs);
    std::free(list->names);
    *list = TrackList{};
}

int tracks_find_dir(const TrackList *list, const char *dir)
{
    // A null dir ends the loop at once and gives -1. The match is exact, including case, unlike
    // the sort order.
    for (int i = 0; dir && i < list->count; i++)
        if (std::strcmp(list->dirs[i], dir) == 0)
            return i;
    return -1;
}

int tracks_find_name(const TrackList *list, const char *name)
{
    for (int i = 0; name && i < list->count; i++)
        if (std::strcmp(list->names[i], name) == 0)
            return i;
    return -1;
}

void replays_discover(const char *const *names, ReplayList *out)
{
    std::vector<const char *> found;
    for (const char *const *p = names; p && *p; p++) {
        size_t n = std::strlen(*p);
        if (std::strncmp(*p, "demos/", 6) == 0 && ends_with(*p, n, ".qldemo"))
            found.push_back(*p);
    }
    out->count = (int)found.size();
    out->paths = (char **)mem_alloc(sizeof(char *) * (found.size() + 1));
    out->names = (char **)mem_alloc(sizeof(char *) * (found.size() + 1));
    for (size_t i = 0; i < found.size(); i++) {
        const char *path = found[i];
        // Neither search can fail, because the filter above required "demos/" and ".qldemo". Only
        // the last dot is cut at: "demos/a/x.y.qldemo" becomes "x.y".
        const char *base = std::strrchr(path, '/') + 1;
        const char *dot = std::strrchr(base, '.');
        out->paths[i] = copy_text(path, std::strlen(path));
        out->names[i] = copy_text(base, (size_t)(dot - base));
    }
    out->paths[found.size()] = nullptr;
    out->names[found.size()] = nullptr;
}

void replays_free(ReplayList *list)
{
    for (int i = 0; i < list->count; i++) {
        std::free(list->paths[i]);
        std::free(list->names[i]);
    }
    std::free(list->paths);
    std::free(list->names);
    *list = ReplayList{};
}
