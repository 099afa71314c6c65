// The data builder's main: "databuild --out DIR" runs every step into DIR (with "--times" it
// prints how long each step took; "--no-lines" leaves out the riding lines, the slowest
// step, for a quick build of everything else); "databuild --digest ARCHIVE HEADER" writes
// the digest header.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_bike.h"
#include "tools/databuild/databuild_images.h"
#include "tools/databuild/databuild_models.h"
#include "tools/databuild/databuild_prove.h"
#include "tools/databuild/databuild_scenery.h"
#include "tools/databuild/databuild_series.h"
#include "tools/databuild/databuild_sky.h"
#include "tools/databuild/databuild_skins.h"
#include "tools/databuild/databuild_tracks.h"

static const DbStep steps[] = {
    {"version", db_step_version},
    {"fonts", db_step_fonts},
    {"hud images", db_step_hud_images},
    {"models", db_step_models},
    {"bikes and riders", db_step_bikes},
    {"skins", db_step_skins},
    {"sky", db_step_sky},
    {"scenery", db_step_scenery},
    {"sounds", db_step_sounds},
    // Fonts, images, models, sounds and tracks add their steps here, before the archive.
    {"tracks", db_step_tracks},
    {"series", db_step_series},
    {"global archive", db_step_global_archive},
    // On the finished data bikes ride the tracks' riding lines and robots race to prove them.
    {"riding lines", db_step_prove_lines},
};

static int usage()
{
    fprintf(stderr, "usage: databuild --out DIR [--times] [--no-lines]\n       databuild --digest ARCHIVE HEADER\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "--digest"))
        return db_write_digest_header(argv[2], argv[3]) ? 0 : 1;
    if (argc < 3 || strcmp(argv[1], "--out"))
        return usage();
    int times = 0, lines = 1;
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--times"))
            times = 1;
        else if (!strcmp(argv[i], "--no-lines"))
            lines = 0;
        else
            return usage();
    }
    DbContext ctx;
    ctx.out_dir = std::string(argv[2]) + "/";
    ctx.times = times;
    fs_make_folders(ctx.out_dir.c_str());
    for (const DbStep &step : steps) {
        if (!lines && step.run == db_step_prove_lines)
            continue;
        auto t0 = std::chrono::steady_clock::now();
        int ok = step.run(&ctx);
        if (times)
            fprintf(stderr, "databuild: %-16s %.2f s\n", step.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!ok) {
            fprintf(stderr, "databuild: step '%s' failed\n", step.name);
            return 1;
        }
    }
    return 0;
}
