// Fuzz targets: one per reader of outside data. Each feeds its bytes through the game's
// own file layer (a loose file in a temporary data folder, or a datagram on loopback)
// and resets what the reader keeps, so no state leaks from one input to the next.
//
// The same targets run under libFuzzer (the fuzz_<name> programs of a fuzzing build)
// and as an ordinary test that replays the seeds and the kept regression inputs.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char *name;
    // Runs one input; always returns 0.
    int (*run)(const uint8_t *data, size_t size);
    // Seed files: data names (without "@") ending in one of these, '|' separated.
    const char *seed_suffixes;
};

extern const FuzzTarget fuzz_targets[];
extern const int fuzz_target_count;
const FuzzTarget *fuzz_find(const char *name);

// Once per process: temporary data and home folders (removed at exit), the
// recording backends for textures and models, the log into /dev/null.
void fuzz_init(void);
// The temporary data folder, ending in "/".
const char *fuzz_data_dir(void);
// Writes bytes as the loose data file name (without "@") in the data folder.
void fuzz_write(const char *name, const uint8_t *data, size_t size);
// The same into the home folder (where "@" names are written and first looked up).
void fuzz_write_home(const char *name, const uint8_t *data, size_t size);
// Writes a small, whole, valid track folder named to into the data folder (once),
// whose files a target replaces one at a time.
void fuzz_fixture_track(const char *to);
// Caches and messages emptied after an input.
void fuzz_reset_caches(void);
