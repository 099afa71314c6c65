// Opening, hashing and saving the object files of a track folder (terrain-internal).
#pragma once
#include <string>

struct Stream;
struct Ripemd160;

// folder + "/" + name.
std::string track_file_path(const char *folder, const char *name);
// "@" + track_dir, or "" when no track is chosen.
std::string track_folder(void);
// Feeds a file to the digest in 1024-byte pieces; a missing file adds nothing.
void track_hash_file(Ripemd160 *ctx, const char *path);

// 1 when every value is finite; else reports "Skipping a record with a number out of
// range in '<file>'\n" and gives 0, so the reader drops that one record.
int track_record_finite(const float *values, int count, const char *file);

// Saving through a temporary file: open reports "Can't open '<file>'\n" and gives
// NULL; commit closes, renames into place and reports "Can't write '<file>'\n" on
// any failure. 1 or 0.
Stream *track_save_open(const char *folder, const char *file, std::string *temp);
int track_save_commit(Stream *s, int ok, const std::string &temp, const char *folder, const char *file);
