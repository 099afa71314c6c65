// The search folders, path joining, the data-name check and folder creation.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/fs.h"
#include "assets/fs_internal.h"
#include "assets/mem.h"

namespace {

// Works out the search folders from the environment on first use and keeps them until the test
// reset. Home comes first, then the data folder; without a home the data folder moves up to slot
// 0, which is why have_home is kept apart. Beside this stand text helpers for joining paths,
// checking data names and making folders.
bool folders_built;
char *search_folders[3]; // home, data folder, NULL
bool have_home;

char *copy_text(const std::string &text)
{
    char *p = (char *)mem_alloc(text.size() + 1);
    memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// The local application-data stand-in: $XDG_DATA_HOME, else $HOME/.local/share.
char *home_folder()
{
    const char *xdg = getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute path counts; otherwise HOME decides.
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (const char *home = getenv("HOME"); home && home[0])
        base = std::string(home) + "/.local/share";
    else
        return NULL;
    return fs_path_join(base.c_str(), "/Quellix/");
}

// $QL_HOME, else the folder of the program itself.
char *data_folder()
{
    const char *ql = getenv("QL_HOME");
    if (ql && ql[0])
        return fs_path_join(ql, "/");
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no final zero and cuts silently, so a full buffer may hold a shortened path.
    if (n <= 0 || n >= (ssize_t)sizeof buf)
        return NULL;
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (!slash)
        return NULL;
    // Keeps the slash: "/opt/game/run" becomes "/opt/game/".
    slash[1] = '\0';
    return copy_text(buf);
}

void build_folders()
{
    folders_built = true;
    int n = 0;
    if (char *h = home_folder()) {
        search_folders[n++] = h;
        have_home = true;
    }
    if (char *d = data_folder())
        search_folders[n++] = d;
}

} // namespace

const char *fs_home_folder(void)
{
    if (!folders_built)
        build_folders();
    return have_home ? search_folders[0] : NULL;
}

const char *fs_search_folder(int index)
{
    if (!folders_built)
        build_folders();
    if (index < 0 || index >= 2)
        return NULL;
    return search_folders[index];
}

char *fs_path_join(const char *a, const char *b)
{
    if (!a || !b)
        return NULL;
    std::string joined = std::string(a) + b;
    std::string out;
    out.reserve(joined.size());
    // Backslashes are turned before runs are checked, so "a\" and "/b" give "a/b".
    for (char c : joined) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return copy_text(out);
}

int fs_name_is_safe(const char *name)
{
    // An empty name passes here; fs_open turns it away itself.
    if (!name || name[0] == '/' || name[0] == '\\' || strlen(name) > FS_NAME_MAX)
        return 0;
    const char *part = name;
    for (const char *p = name;; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '/' || c == '\\' || c == 0) {
            // Only a part that is exactly ".." is refused: "a/../b" fails, "a/..b" passes. The
            // final zero ends a part too, so "a/.." is caught.
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return 0;
            if (c == 0)
                return 1;
            part = p + 1;
        } else if (c < 0x20 || c == 0x7f) {
            return 0;
        }
    }
}

void fs_make_folders(const char *path)
{
    size_t len = strlen(path);
    if (len > FS_PATH_MAX)
        return;
    char buf[FS_PATH_MAX + 1];
    memcpy(buf, path, len + 1);
    // Starting at 1 skips a leading "/"; for "/a/b/c.txt" the folders are "/a" and "/a/b".
    for (size_t i = 1; i < len; i++) {
        if (buf[i] != '/' || buf[i - 1] == '/')
            continue;
        buf[i] = '\0';
        mkdir(buf, 0777); // existing folders and failures are ignored
        buf[i] = '/';
    }
}

void fs_reset_folders_for_test()
{
    for (char *&f : search_folders) {
        free(f);
        f = NULL;
    }
    folders_built = false;
    have_home = false;
}
