// Data names: the search folders (home, then the data folder), the file index over
// loose files and ".saf" archive members, opening by name, renaming, the home folder
// in the file browser, and the start-up check of the game data.
//
// "@name" is looked up in the search folders, then (for reading) in the index,
// ignoring letter case and also as "name.gz"; any other name is a plain path.
// Writes of "@name" land in the home folder.
#pragma once
#include <cstdint>

#include "assets/stream.h"
#include "platform/kobl_util.h"

enum {
    FS_NAME_MAX = 511,  // "@" names with their folder, and archive member names
    FS_PATH_MAX = 1023, // paths
    FS_SCAN_DEPTH = 32, // folder levels the index descends
    FS_DIGEST_BYTES = 1048576, // the head of the game data that the start-up check hashes
};

struct FileIndexEntry {
    const char *path;  // the loose file, or the archive holding the member
    const char *name;  // data name without "@"
    int32_t offset;    // first byte in the archive (0 for a loose file)
    int32_t size;      // bytes (stored size for a member)
    int32_t source;    // search folder number, or the archive's number after them
};

extern GrowArray file_index; // of FileIndexEntry, sorted by name, then source

// index-th search folder (each ends in "/"), NULL outside the list.
const char *fs_search_folder(int index);
// a + b with "\" turned into "/" and runs of "/" made one; NULL when either is NULL.
// The caller frees the result.
char *fs_path_join(const char *a, const char *b);
// 1 when name (without "@") is a plain data name: no ".." part, no leading "/" or "\",
// no control characters, at most FS_NAME_MAX characters.
int fs_name_is_safe(const char *name);

void fs_build_index(void);
// Unique names of the index, sorted, NULL-terminated; builds the index on first use.
const char **fs_list_names(void);
// Reads one archive's directory into the index under the given source number. 1 when
// the archive was taken, 0 when it was refused (with a message).
int fs_index_archive(const char *path, int32_t file_size, int32_t source);

int fs_open(Stream *stream, const char *name, const char *mode);
int fs_open_path(Stream *stream, const char *path, const char *mode);
// Creates every folder on the way to path (the part after the last "/" is a file).
void fs_make_folders(const char *path);

// Renames; "@" names mean the home folder. Never replaces an existing file. 1 or 0.
int fs_rename(const char *old_name, const char *new_name);
// Renames over an existing file in one step (for saving through a temporary file).
int fs_replace(const char *old_name, const char *new_name);

// Creates the home folder and shows it in the desktop's file browser (xdg-open).
// 1 when the browser was started.
int fs_open_home_in_shell(void);

// RIPEMD-160 of the first FS_DIGEST_BYTES of a file (fewer when it is shorter). 1 or 0.
int fs_data_digest(const char *path, uint8_t digest[20]);
// Names the log file "lastlog.txt" in the home folder and looks for a "zzzz.saf"
// whose head has the expected digest (40 hex digits). 1 when found.
int fs_startup_check(const char *expected_digest);

// Tests: forget the search folders and the index, so the environment is read again.
void fs_reset_for_test(void);
