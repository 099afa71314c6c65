// Shows the home folder in the desktop's file browser, without a shell in between.
#include <spawn.h>
#include <string>

#include "assets/fs.h"
#include "assets/fs_internal.h"

extern char **environ;

int fs_open_home_in_shell(void)
{
    const char *home = fs_home_folder();
    if (!home)
        return 0;
    fs_make_folders(home);
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    char program[] = "xdg-open";
    char *argv[] = {program, folder.data(), NULL};
    pid_t pid;
    return posix_spawnp(&pid, program, NULL, NULL, argv, environ) == 0;
}
