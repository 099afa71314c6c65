// Shared between the fs_*.cpp files only.
#pragma once

// The home folder (ends in "/"), or NULL when there is none.
const char *fs_home_folder(void);
int fs_index_is_built(void);
int fs_is_read_mode(const char *mode);
void fs_reset_folders_for_test(void);
void fs_reset_index_for_test(void);
