/*
 * Keeps one discovered track list and lends its arrays to the globals and to the "Track" choice
 * without copying them. Pointers taken from any of these last until the next track_list_build or
 * track_list_free.
 */
#include "frontend/track_list.h"

#include "assets/fs.h"
#include "assets/stream.h"
#include "frontend/discovery.h"
#include "ui/options.h"

#include <cstdio>

char **track_dirs = nullptr;
char **track_names = nullptr;
int track_count = 0;

namespace {

TrackList tracks;

int read_track_desc(void *, const char *folder, char *out, int size)
{
    char name[FS_NAME_MAX + 2];
    int n = std::snprintf(name, sizeof name, "@%s/desc", folder);
    // A path that doesn't fit is refused, since a cut one could name another file.
    if (n < 0 || n >= (int)sizeof name)
        return 0;
    Stream *s = fs_fopen(name, "rb");
    if (!s)
        return 0;
    char text[1024];
    int got = fs_read(s, text, (int)sizeof text);
    fs_fclose(s);
    desc_first_line(text, got > 0 ? got : 0, out, size);
    return 1;
}

} // namespace

int track_list_build(const char *const *names)
{
    track_list_free();
    tracks_discover(names, read_track_desc, nullptr, &tracks);
    track_dirs = tracks.dirs;
    track_names = tracks.names;
    track_count = tracks.count;
    opt_track.values = (const char **)tracks.names;
    opt_track.count = tracks.count;
    return tracks.count;
}

void track_list_free(void)
{
    // The choice is cleared only while it still shows this list, and before tracks_free releases
    // the array it points to.
    if (opt_track.values == (const char **)tracks.names) {
        opt_track.values = nullptr;
        opt_track.count = 0;
    }
    tracks_free(&tracks);
    track_dirs = track_names = nullptr;
    track_count = 0;
}

int track_list_index(const char *dir)
{
    if (!track_dirs)
        return -1;
    // Wraps the global pointers for the search; nothing is copied or owned.
    TrackList listed{track_dirs, track_names, track_count};
    return tracks_find_dir(&listed, dir);
}

const char *track_list_display_name(const char *dir)
{
    int i = track_list_index(dir);
    return i >= 0 && track_names ? track_names[i] : nullptr;
}
