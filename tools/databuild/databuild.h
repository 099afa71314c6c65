// The data builder: every step adds its assets to the build's output. The main runs the
// steps in order; each kind of asset has its own file and its own step.
#pragma once
#include <string>

#include "tools/databuild/databuild_archive.h"

// Bumped whenever the data's layout changes.
enum { DB_DATA_VERSION = 1 };

struct DbContext {
    std::string out_dir; // the data folder, ending in "/"
    DbArchive global;    // becomes zzzz.saf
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
