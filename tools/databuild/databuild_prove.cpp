// Riding and proving the sample tracks' riding lines, one child process per track and
// level.
#include "tools/databuild/databuild_prove.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_lines.h"
#include "tools/databuild/databuild_trackline.h"
#include "tools/ride/ride.h"

namespace {

// Races at most per level; a race has this many robots over this many laps.
const int PROVE_RACES = 6, PROVE_RIDERS = 8, PROVE_LAPS = 3;

// An unset variable and one set to an empty string both give an empty value here, so set tells
// restore_env whether to put the variable back or remove it.
struct SavedEnv {
    std::string name, value;
    bool set;
};

SavedEnv save_env(const char *name)
{
    // The text is copied into a string because a later setenv may overwrite or free what getenv
    // points to.
    const char *v = getenv(name);
    return {name, v ? v : "", v != nullptr};
}

void restore_env(const SavedEnv &e)
{
    if (e.set)
        setenv(e.name.c_str(), e.value.c_str(), 1);
    else
        unsetenv(e.name.c_str());
}

}  // namespace

int databuild_prove_track_lines(const char *data_dir, const TrackDesign *d, int level, const char *out_folder,
                                int *proven, int *races, char *err, size_t err_size)
{
    if (proven)
        *proven = 0;
    if (races)
        *races = 0;
    std::error_code ec;
    // mkdtemp writes the folder's real name over the six X's, so this has to be a writable array
    // and not a pointer to a literal.
    char home[] = "/tmp/quellix-prove-XXXXXX";
    if (!mkdtemp(home)) {
        std::snprintf(err, err_size, "can't make a home folder for proving");
        return 0;
    }
    // Both are saved before the first setenv. There is no return between here and the end, so
    // success and failure alike pass through the restoring steps below.
    SavedEnv data_env = save_env("QL_HOME"), home_env = save_env("XDG_DATA_HOME");
    setenv("QL_HOME", data_dir, 1);
    setenv("XDG_DATA_HOME", home, 1);
    fs_reset_for_test();
    const TexBackend *saved_tex = tex_get_backend();
    const ModelBackend *saved_model = model_get_backend();
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);

    RideProveSpec plan;
    plan.track = d->folder;
    plan.level = level;
    plan.races = PROVE_RACES;
    plan.riders = PROVE_RIDERS;
    plan.laps = PROVE_LAPS;
    RideProveResult result;
    // The lines are made afresh: a file an earlier build left must not be read back.
    std::filesystem::remove(std::filesystem::path(data_dir) / d->folder / lines_file_name(level), ec);
    RideWorld w;
    int ok = ride_race_open(&w, d->folder, err, err_size);
    if (ok) {
        // The steps stop at the first failure. A lap proven only in part still counts as success:
        // its lines are saved and only *proven tells the difference.
        ok = databuild_record_lines(d, level, &w, err, err_size) && ride_prove_races(&w, &plan, &result, err, err_size);
        if (ok && !lines_save_to(out_folder, level)) {
            std::snprintf(err, err_size, "can't write the lines of %s into %s", d->folder, out_folder);
            ok = 0;
        }
        ride_race_close(&w);
    }
    if (proven)
        *proven = result.proven;
    if (races)
        *races = result.races;

    tex_set_backend(saved_tex);
    model_set_backend(saved_model);
    restore_env(data_env);
    restore_env(home_env);
    fs_reset_for_test();
    std::filesystem::remove_all(home, ec);
    return ok;
}

int db_step_prove_lines(DbContext *ctx)
{
    struct Job {
        const TrackDesign *design;
        int level;
        pid_t pid;
    };
    std::vector<Job> jobs;
    // A child inherits a copy of the parent's unflushed stdio buffers and would write them out
    // again with its own fflush, so they are emptied before the first fork.
    std::fflush(nullptr);
    for (const TrackDesign *d : {&track_design_rabbithill, &track_design_oval})
        for (int level = 0; level < 3; level++) {
            pid_t pid = fork();
            if (pid < 0) {
                std::perror("databuild: fork");
                return 0;
            }
            if (pid == 0) {
                std::string folder = ctx->out_dir + d->folder;
                char err[256] = "";
                int proven = 0, races = 0;
                int ok = databuild_prove_track_lines(ctx->out_dir.c_str(), d, level, folder.c_str(), &proven, &races,
                                                     err, sizeof err);
                if (!ok)
                    std::fprintf(stderr, "databuild: proving the lines of %s: %s\n", d->folder, err);
                else if (!proven)
                    std::fprintf(stderr, "databuild: after %d races the lines of %s (level %d) prove only part of the lap\n",
                                 races, d->folder, level);
                else if (ctx->times)
                    std::fprintf(stderr, "databuild: the lines of %s (level %d) proven in %d races\n", d->folder, level,
                                 races);
                // _exit skips the exit handlers and stdio flushing inherited from the parent,
                // hence the flush by hand. The parent reads only the exit code: 1 fails the step,
                // while a partly proven lap still exits with 0.
                std::fflush(nullptr);
                _exit(ok ? 0 : 1);
            }
            jobs.push_back({d, level, pid});
        }
    int ok = 1;
    for (const Job &j : jobs) {
        int status = 0;
        // Children are collected in the order they were started; one that ended earlier keeps its
        // status until its turn. WIFEXITED is tested before WEXITSTATUS because a child killed by
        // a signal has no exit code. The loop goes on after a failure so the remaining children
        // are waited for too.
        if (waitpid(j.pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "databuild: proving the lines of %s (level %d) failed\n", j.design->folder, j.level);
            ok = 0;
        }
    }
    return ok;
}
