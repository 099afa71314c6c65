// The data builder: every step adds its assets to the build's output. The main runs the
// steps in order; each kind of asset has its own file and its own step.
#pragma once
#include <cstdint>
#include <string>

#include "tools/databuild/databuild_archive.h"

// Deterministic noise of the builder's steps: a hash of two coordinates and a seed,
// and its low 24 bits as a number in [0, 1].
inline uint32_t db_hash3(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}
inline double db_noise_unit(uint32_t h) { return (h & 0xffffff) / 16777215.0; }

// Bumped whenever the data's layout changes.
enum { DB_DATA_VERSION = 1 };

struct DbContext {
    std::string out_dir; // the data folder, ending in "/"
    DbArchive global;    // becomes zzzz.saf
    int times = 0;       // "--times": how long each step took, and what it took
};

struct DbStep {
    const char *name;
    int (*run)(DbContext *ctx); // 1 or 0 (with a message on standard error)
};

// The steps, in the order the main runs them.
int db_step_version(DbContext *ctx);
int db_step_sounds(DbContext *ctx);         // engine sounds
int db_step_global_archive(DbContext *ctx); // writes zzzz.saf; runs last

// Writes a C header defining QL_DATA_DIGEST, the digest of the archive's head, unless
// the header already says exactly that. 1 or 0.
int db_write_digest_header(const char *archive, const char *header);
