// The data version: the first member of the game data.
#include <cstdio>

#include "tools/databuild/databuild.h"

int db_step_version(DbContext *ctx)
{
    char text[64];
    int n = snprintf(text, sizeof text, "Quellix data %d\n", DB_DATA_VERSION);
    return db_archive_add_gzip(&ctx->global, "dataversion", text, (size_t)n);
}

int db_step_global_archive(DbContext *ctx)
{
    return db_archive_write(&ctx->global, ctx->out_dir + "zzzz.saf");
}
