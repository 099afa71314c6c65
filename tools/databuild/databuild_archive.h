// ".saf" archives and gzip members, written the same on every run and machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DbMember {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct DbArchive {
    std::vector<DbMember> members; // in directory order
};

// gzip data: header with mtime 0 and no name, deflate level 9, CRC-32 and length.
int db_gzip(const void *bytes, size_t size, std::vector<uint8_t> *out);
// Adds a member stored as it is. 0 for a name the game would refuse or a duplicate.
int db_archive_add(DbArchive *archive, const std::string &name, const void *bytes, size_t size);
// Adds the member name + ".gz" holding the bytes as gzip data.
int db_archive_add_gzip(DbArchive *archive, const std::string &name, const void *bytes, size_t size);
// Adds a file written earlier (by the game's own writers), stored or as gzip.
int db_archive_add_file(DbArchive *archive, const std::string &name, const std::string &path, bool gzip);
// Writes the archive to a temporary file beside path, then renames it into place.
int db_archive_write(const DbArchive *archive, const std::string &path);
