// The file index: every loose file of the search folders and every member of their
// ".saf" archives, sorted by name and source; and the list of unique names.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/sort.h"

// Collects loose files and archive members into one array, sorted so that equal names stand with
// the lowest source number first. The build scans the search folders, sorts, reads the archives
// among the loose files, sorts again and then draws up the list of unique names. Entries and that
// list only point at texts held by owned_texts, so they stay valid until the test reset. fs_open
// and fs_list_names start the build on first use and check index_built, since a second run would
// append the same entries again.
GrowArray file_index;

namespace {

bool index_built;
const char **unique_names;
std::vector<char *> owned_texts; // paths and member names, freed only by the test reset

char *keep_text(const char *text)
{
    size_t n = strlen(text);
    char *p = (char *)mem_alloc(n + 1);
    memcpy(p, text, n + 1);
    owned_texts.push_back(p);
    return p;
}

int compare_entries(const void *a, const void *b)
{
    const FileIndexEntry *x = (const FileIndexEntry *)a;
    const FileIndexEntry *y = (const FileIndexEntry *)b;
    int c = strcmp(x->name, y->name);
    if (c)
        return c;
    return (x->source > y->source) - (x->source < y->source);
}

void add_entry(const char *path, const char *name, int32_t offset, int32_t size, int32_t source)
{
    FileIndexEntry e = {path, name, offset, size, source};
    kobl_array_append(&file_index, &e); // out of memory drops just this entry
}

// dir must end in "/", and root_len is the length of the search folder, so that the rest of a path
// is its data name: "/d/" and "/d/a/b.txt" give "a/b.txt".
void fs_scan_folder(const std::string &dir, size_t root_len, int depth, int32_t source)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *de = readdir(d)) {
        if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, ".."))
            continue;
        std::string full = dir + de->d_name;
        struct stat st;
        // lstat does not follow links, so a link back to a parent folder can't make the recursion
        // loop.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < FS_SCAN_DEPTH)
                fs_scan_folder(full + "/", root_len, depth + 1, source);
            continue;
        }
        // A link counts only when it leads to a file; linked folders are not entered.
        if (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_size > INT32_MAX)
            continue;
        if (!fs_name_is_safe(full.c_str() + root_len) || full.size() > FS_PATH_MAX)
            continue;
        // One copy serves both texts; the name points into the path.
        char *path = keep_text(full.c_str());
        add_entry(path, path + root_len, 0, (int32_t)st.st_size, source);
    }
    closedir(d);
}

void sort_index()
{
    sort_heap(file_index.items, file_index.count, file_index.elem_size, compare_entries);
}

FileIndexEntry *entry_at(int i)
{
    return (FileIndexEntry *)file_index.items + i;
}

bool ends_with(const char *text, const char *suffix)
{
    size_t n = strlen(text), k = strlen(suffix);
    return n >= k && !memcmp(text + n - k, suffix, k);
}

void refuse_archive(const char *path, int line, const char *why)
{
    msg_printf("Warning: archive '%.900s' ignored: %s (line %d)\n", path, why, line);
}

} // namespace

// An archive starts with text lines of size and name, closed by a "-" line, and the member bytes
// follow in the same order without gaps. For "5 a.txt\n-\n" the directory is 10 bytes long, so
// a.txt covers bytes 10 to 14. Entries are added only after the whole directory has passed, so a
// refused archive leaves nothing in the index.
int fs_index_archive(const char *path, int32_t file_size, int32_t source)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        refuse_archive(path, 0, "can't open it");
        return 0;
    }
    struct Member {
        char *name; // NULL when refused
        int32_t size;
    };
    std::vector<Member> members;
    auto drop = [&](int line, const char *why) {
        refuse_archive(path, line, why);
        for (Member &m : members)
            free(m.name);
        fclose(f);
        return 0;
    };
    char line[FS_PATH_MAX + 1];
    int64_t dir_len = 0;
    int lineno = 0;
    for (;;) {
        if (!fgets(line, sizeof line, f))
            return drop(lineno + 1, "directory has no \"-\" line");
        lineno++;
        size_t len = strlen(line);
        // A length of 0 means that the line begins with a zero byte.
        if (len == 0 || line[len - 1] != '\n')
            return drop(lineno, "directory line too long or cut");
        // Counted before the line end is cut off, as offsets are in file bytes.
        dir_len += (int64_t)len;
        line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\r')
            return drop(lineno, "directory has CRLF line ends");
        if (!strcmp(line, "-"))
            break;
        char *end;
        // strtol sets errno only on failure, so an old value must be cleared.
        errno = 0;
        long size = strtol(line, &end, 10);
        if (end == line)
            return drop(lineno, "directory line has no size");
        if (errno == ERANGE || size < 0 || size > INT32_MAX)
            return drop(lineno, "member size out of range");
        if (*end == '\0' || end[1] == '\0')
            return drop(lineno, "member has no name");
        // One separator character, then the name; runs of "/" count as one.
        std::string name;
        for (const char *p = end + 1; *p; p++)
            if (!(*p == '/' && !name.empty() && name.back() == '/'))
                name += *p;
        // A refused member still keeps its size, or the offsets of those after it would shift.
        Member m = {NULL, (int32_t)size};
        if (fs_name_is_safe(name.c_str())) {
            m.name = (char *)mem_alloc(name.size() + 1);
            memcpy(m.name, name.c_str(), name.size() + 1);
        } else {
            for (char &ch : name)
                if ((unsigned char)ch < 0x20 || ch == 0x7f)
                    ch = '?';
            msg_printf("Warning: archive '%.900s': member name '%.100s' refused (line %d)\n", path,
                       name.c_str(), lineno);
        }
        members.push_back(m);
    }
    // 64 bits hold the running sum of sizes; once it is within file_size, the offsets fit int32_t
    // again.
    int64_t offset = dir_len;
    for (size_t i = 0; i < members.size(); i++) {
        if (offset + members[i].size > file_size)
            return drop((int)i + 1, "member runs past the end of the archive");
        offset += members[i].size;
    }
    fclose(f);
    const char *kept_path = keep_text(path);
    offset = dir_len;
    for (Member &m : members) {
        if (m.name) {
            owned_texts.push_back(m.name);
            add_entry(kept_path, m.name, (int32_t)offset, m.size, source);
        }
        offset += m.size;
    }
    return 1;
}

void fs_build_index(void)
{
    // Set first, so that an fs_open during the build does not start another one.
    index_built = true;
    if (!file_index.items) {
        file_index.capacity = 16;
        file_index.count = 0;
        file_index.elem_size = sizeof(FileIndexEntry);
        file_index.items = mem_alloc(16 * sizeof(FileIndexEntry));
    }
    int32_t folder_count = 0;
    for (const char *folder; (folder = fs_search_folder(folder_count)); folder_count++)
        fs_scan_folder(folder, strlen(folder), 0, folder_count);
    // readdir gives no fixed order; sorting here makes the archive numbers follow the names, with
    // home before the data folder for equal ones.
    sort_index();

    // Taken before members are added, so an archive inside an archive is not opened.
    int loose = file_index.count;
    int32_t source = folder_count;
    for (int i = 0; i < loose; i++) {
        FileIndexEntry e = *entry_at(i); // the array may move while members are added
        if (ends_with(e.name, ".saf"))
            fs_index_archive(e.path, e.size, source++);
    }
    sort_index();

    unique_names = (const char **)mem_alloc(((size_t)file_index.count + 1) * sizeof(char *));
    int n = 0;
    // Sorting has put equal names side by side, so comparing with the last one kept is enough.
    for (int i = 0; i < file_index.count; i++) {
        const char *name = entry_at(i)->name;
        if (n == 0 || strcmp(unique_names[n - 1], name) != 0)
            unique_names[n++] = name;
    }
    unique_names[n] = NULL;
}

const char **fs_list_names(void)
{
    if (!index_built)
        fs_build_index();
    return unique_names;
}

int fs_index_is_built(void)
{
    return index_built;
}

void fs_reset_index_for_test()
{
    for (char *p : owned_texts)
        free(p);
    owned_texts.clear();
    free(file_index.items);
    file_index = GrowArray{};
    free(unique_names);
    unique_names = NULL;
    index_built = false;
}
