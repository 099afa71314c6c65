// Opening streams by data name or path, and renaming.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/msg.h"

namespace {

// Turns a data name or a path into an open Stream. fs_open sends plain paths and writes to
// fs_open_path; for reads of "@" names it tries the search folders in order and then the index,
// where lower and same_ignoring_case make the match blind to letter case. Gzip files are
// recognised by their name ending and handed to fs_gzip_begin once the stream has started. Writes
// and renames of "@" names go through resolve_home_name, which puts them under the home folder.
int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Compares the first n bytes without regard to letter case; 1 when equal.
bool same_ignoring_case(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower((unsigned char)a[i]) != lower((unsigned char)b[i]))
            return false;
    return true;
}

// Copies an existing file to the first free "path.~N~". True when there is nothing
// to keep or the copy succeeded.
bool keep_backup(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return true;
    // Leaves room in name for the longest suffix, ".~9999~", and the final zero.
    if (strlen(path) > 1000)
        return false;
    int out = -1;
    char name[1024];
    for (int n = 1; n <= 9999 && out < 0; n++) {
        snprintf(name, sizeof name, "%s.~%d~", path, n);
        // O_EXCL makes finding a free number and claiming it one step, so no earlier backup is
        // overwritten.
        out = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (out < 0 && errno != EEXIST)
            return false;
    }
    if (out < 0)
        return false;
    int in = open(path, O_RDONLY);
    bool ok = in >= 0;
    static char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A read error (-1) and a short write both count as failure.
        ok = n > 0 && write(out, buffer, (size_t)n) == n;
    }
    if (in >= 0)
        close(in);
    // close can be the first call to report a failed write.
    if (close(out) != 0)
        ok = false;
    return ok;
}

FILE *open_file(const char *path, const char *mode)
{
    FILE *f = fopen(path, mode);
    struct stat st;
    // fopen can open a folder for reading, which would fail only at the first read.
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        return NULL;
    }
    return f;
}

// "@name" -> home folder + name; other names stay. False when refused.
bool resolve_home_name(const char *name, std::string *out)
{
    if (name[0] != '@') {
        *out = name;
        return true;
    }
    const char *home = fs_home_folder();
    if (!home || !fs_name_is_safe(name + 1) || strlen(home) + strlen(name + 1) > FS_NAME_MAX)
        return false;
    *out = std::string(home) + (name + 1);
    return true;
}

} // namespace

int fs_is_read_mode(const char *mode)
{
    // "r+" counts as writing, so fs_open sends it to the home folder too.
    return strchr(mode, 'r') && !strchr(mode, '+');
}

int fs_open_path(Stream *s, const char *path, const char *mode)
{
    size_t len = strlen(path);
    bool reading = fs_is_read_mode(mode);
    if (!reading && len < 1024)
        fs_make_folders(path);
    const char *m = mode;
    // A leading "~" asks for a backup and is not passed to fopen. The copy comes before the open,
    // because a "w" mode empties the file.
    if (m[0] == '~') {
        m++;
        if (!keep_backup(path))
            return 0;
    }
    FILE *f = open_file(path, m);
    bool compressed = false;
    if (!f && reading && len < 1020) {
        std::string gz = std::string(path) + ".gz";
        f = open_file(gz.c_str(), m);
        compressed = f != NULL;
    }
    if (!f)
        return 0;
    fs_stream_start(s, f, 0, INT32_MAX, path);
    if (compressed && !fs_gzip_begin(s)) {
        msg_printf("Warning: '%.900s.gz' is not a gzip file\n", path);
        // inflateEnd frees what zlib had set up before the start failed.
        if (s->inflate_open)
            inflateEnd(&s->inflate_state);
        fclose(f);
        // No pointer to the closed file may stay in the stream.
        s->file = NULL;
        return 0;
    }
    return 1;
}

int fs_open(Stream *s, const char *name, const char *mode)
{
    if (!fs_index_is_built())
        fs_build_index();
    if (name[0] != '@')
        return fs_open_path(s, name, mode);
    const char *rel = name + 1;
    if (!rel[0] || !fs_name_is_safe(rel)) {
        msg_printf("Warning: data name '%.900s' refused\n", name);
        return 0;
    }
    // Writes go into the home folder only.
    if (!fs_is_read_mode(mode)) {
        std::string path;
        if (!resolve_home_name(name, &path))
            return 0;
        return fs_open_path(s, path.c_str(), mode);
    }
    size_t rel_len = strlen(rel);
    for (int i = 0; const char *folder = fs_search_folder(i); i++) {
        if (strlen(folder) + rel_len > FS_NAME_MAX) {
            msg_printf("Warning: data name '%.900s' too long\n", name);
            continue;
        }
        std::string path = std::string(folder) + rel;
        // The ".gz" form is tried per folder, so "a.gz" in home wins over "a" in the data folder.
        if (fs_open_path(s, path.c_str(), mode))
            return 1;
    }
    // The index is sorted with regard to letter case, so a search without it walks the entries one
    // by one. The first match decides, even if opening it then fails.
    for (int i = 0; i < file_index.count; i++) {
        const FileIndexEntry *e = (const FileIndexEntry *)file_index.items + i;
        size_t n = strlen(e->name);
        bool plain = n == rel_len && same_ignoring_case(e->name, rel, n);
        bool gz = n == rel_len + 3 && same_ignoring_case(e->name, rel, rel_len) &&
                  same_ignoring_case(e->name + rel_len, ".gz", 3);
        if (!plain && !gz)
            continue;
        FILE *f = open_file(e->path, "rb");
        if (!f)
            return 0;
        if (fseeko(f, e->offset, SEEK_SET) != 0) {
            fclose(f);
            return 0;
        }
        fs_stream_start(s, f, e->offset, e->size, name);
        if (gz && !fs_gzip_begin(s)) {
            msg_printf("Warning: '%.900s' in '%.900s' is not a gzip member\n", e->name, e->path);
            if (s->inflate_open)
                inflateEnd(&s->inflate_state);
            fclose(f);
            s->file = NULL;
            return 0;
        }
        return 1;
    }
    return 0;
}

int fs_rename(const char *old_name, const char *new_name)
{
    std::string from, to;
    if (!resolve_home_name(old_name, &from) || !resolve_home_name(new_name, &to))
        return 0;
    if (from.size() > FS_PATH_MAX || to.size() > FS_PATH_MAX)
        return 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    // Other errors, such as an existing target, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return 0;
    // No RENAME_NOREPLACE on this file system: a link fails when the target exists.
    if (link(from.c_str(), to.c_str()) != 0)
        return 0;
    // Until this call the file has both names.
    unlink(from.c_str());
    return 1;
}

int fs_replace(const char *old_name, const char *new_name)
{
    std::string from, to;
    if (!resolve_home_name(old_name, &from) || !resolve_home_name(new_name, &to))
        return 0;
    // rename swaps the target in one step, so a reader finds either the old file or the new one.
    return rename(from.c_str(), to.c_str()) == 0;
}
