/*
 * Builds track paths, feeds files to a digest and saves files so that a failed write does not
 * damage the old one. A save opens a ".tmp" file next to the target, the caller writes to it, and
 * the commit closes it and moves it over the target. The caller passes the same folder, file and
 * temporary name to both steps, and must not commit a NULL stream.
 */
#include "terrain/track_file.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "assets/stream.h"
#include "terrain/track.h"

std::string track_file_path(const char *folder, const char *name)
{
    return std::string(folder) + "/" + name;
}

std::string track_folder(void)
{
    return track_dir ? std::string("@") + track_dir : std::string();
}

void track_hash_file(Ripemd160 *ctx, const char *path)
{
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return;
    unsigned char piece[1024];
    int n;
    while ((n = fs_read(s, piece, sizeof piece)) > 0)
        ripemd160_update(ctx, piece, (size_t)n);
    fs_fclose(s);
}

namespace {

void report(const char *what, const char *file)
{
    char text[1100];
    snprintf(text, sizeof text, "%s '%.950s'\n", what, file);
    msg_print(text);
}

void drop_temp(const std::string &temp)
{
    // Empty when no temporary name was ever made.
    if (temp.empty())
        return;
    if (temp[0] != '@') {
        remove(temp.c_str());
        return;
    }
    // remove() needs a real path, so the '@' is replaced by the folder that fs_search_folder(0)
    // returns.
    const char *home = fs_search_folder(0);
    if (home)
        remove((std::string(home) + temp.substr(1)).c_str());
}

}  // namespace

int track_record_finite(const float *values, int count, const char *file)
{
    for (int k = 0; k < count; k++)
        if (!std::isfinite(values[k])) {
            report("Skipping a record with a number out of range in", file);
            return 0;
        }
    return 1;
}

Stream *track_save_open(const char *folder, const char *file, std::string *temp)
{
    Stream *s = NULL;
    if (folder && *folder) {
        *temp = track_file_path(folder, file) + ".tmp";
        s = fs_fopen(temp->c_str(), "wb");
    }
    if (!s)
        report("Can't open", file);
    return s;
}

int track_save_commit(Stream *s, int ok, const std::string &temp, const char *folder, const char *file)
{
    // Closing comes first, even after a failed write: buffered data may fail only now, and the
    // file must be closed before it is renamed or removed.
    if (fs_fclose(s) != 0)
        ok = 0;
    if (ok && !fs_replace(temp.c_str(), track_file_path(folder, file).c_str()))
        ok = 0;
    if (!ok) {
        drop_temp(temp);
        report("Can't write", file);
    }
    return ok;
}
